// Bounds on what one page may cost the HTML control. A page is text from any server, and the
// layout library recurses once per level of nesting and spends time without bound on many
// elements, attributes, style rules, cells and nested tables. One linear pass over the source,
// before the library sees it, keeps each of these within bounds: deeper elements are flattened
// into their parent at the depth limit (their content stays), table spans are clamped as browsers
// clamp them, and where anything else had to go a short note at the end of the page says so.
// A page within every bound passes through byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace html {

struct HtmlBounds {
    int maxDepth = 64;                // open elements at once
    int maxElements = 10000;          // start tags in the page
    int maxListItems = 5000;          // in the page (numbering an ordered list costs the square)
    int maxWords = 200000;            // of text in the page; each whitespace character after
                                      // the first of a run, and each piece of a long word the
                                      // layout breaks off (maxWordPiece), counts as one
    int maxWordPiece = 30;            // characters
    long long maxWordWork = 12000000; // the words as counted above, each weighed by the layout's
                                      // work for it: 40 for its box, and for each element
                                      // around it 1, or 5 for an inline box (the layout looks
                                      // the word's styles up through each, and walks the inline
                                      // boxes again to place it)
    int maxAttributes = 1000;         // on one element (the parser checks each against the others)
    int maxPageAttributes = 100000;   // in the page
    int maxStyleRules = 20000;        // in all the page's style elements
    long long maxStyleWork = 5000000; // style rules times elements: each rule is tried on each
    int maxCombinators = 12;          // in one selector: matching backtracks over each
    int maxStyleNesting = 4;          // blocks inside blocks (at-rules around a rule)
    int maxSelectorNesting = 3;       // brackets inside brackets in a selector (":not(:not(a))"
                                      // is two): the library reads each level anew at each try
    int maxFontFamilies = 16;         // names in a font list of a style rule: each element the
                                      // rule matches takes a copy
    int maxCells = 10000;             // table columns of every cell in the page, spans included
    long long maxTableSlots = 1000000; // slots of the grids of the page's tables: each table's
                                       // rows, empty ones too, times the columns of its widest
                                       // row (with the row spans from above reaching into it)
    int maxTableNesting = 6;          // tables inside tables
    int maxColspan = 1000;            // as browsers clamp them
    int maxRowspan = 65534;
};

// Units of the layout's work for a word or space it makes a box of, and for each element around it
// that it looks the word's styles up through: a block, or an inline box, which placing the word
// walks again (about five times the time here).
inline constexpr long long kWordBoxWork = 40;
inline constexpr long long kBlockAncestorWork = 1;
inline constexpr long long kInlineAncestorWork = 5;

// Whether the parser reads an element of this name (lower case) as void: it takes no content and
// has no end tag.
bool IsVoidElement(std::string_view name);

// The note that ends a page that had to be cut.
inline constexpr char kPageCutNote[] = "The rest of this entry is too large to show here.";

// `source` (UTF-8) within `bounds`; `cut` tells whether anything other than a span was changed.
// Characters HTML forbids in a page (NUL and the other controls but whitespace) are dropped: the
// text after them stays.
std::string BoundPage(std::string_view source, const HtmlBounds& bounds = {}, bool* cut = nullptr);

} // namespace html
