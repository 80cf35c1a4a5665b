// An entry's markup cleaned before it goes into the page around it. The entry is parsed once as a
// fragment with the parser the HTML control uses, within a budget of memory while the parser runs,
// and written back from the tree the parser built: what reaches the page is well-formed, holds no
// style sheet, script, frame, form control or page-level element, keeps only style declarations
// that carry content (with their lengths and font sizes clamped, and none that makes a box reach
// over what is before it: the page's header stays the page's), and stays within a budget of
// elements and depth however the parser repaired the source. Text, pictures, links, lists, tables,
// quotes and code pass.
#pragma once

#include <string>
#include <string_view>

namespace html {

struct CleanBounds {
    size_t maxSourceBytes = 1 << 20; // of the entry, before it is parsed
    int maxElements = 9900;          // written; the page's own elements fit besides them
    int maxDepth = 48;               // deeper elements are flattened into their parent
    size_t maxAttributeBytes = 2048; // of one attribute value
    size_t maxAddressBytes = 8192;   // of a link's or a picture's address
    size_t maxStyleBytes = 1024;     // kept of one style attribute
    size_t maxEntryStyleBytes = 64 * 1024;
    // What is written, so many bytes per byte of source besides a fixed part: the parser makes
    // the formatting elements left open anew, attributes and all, in every block after them.
    size_t writtenBytesPerSourceByte = 3;
    size_t writtenFixedBytes = 64 * 1024;
    // The parser's memory: so many bytes per byte of source, besides a fixed part.
    size_t parseBytesPerSourceByte = 64;
    size_t parseFixedBytes = 1 << 20;
};

// The most and least a font may grow or shrink from the page's base size along an entry's tree.
inline constexpr double kMaxFontFactor = 4.0;
inline constexpr double kMinFontFactor = 0.5;
// Lengths in an entry's style and presentational attributes: a few widths of the screen.
inline constexpr double kMaxLengthPx = 4 * 480;

// `markup` (UTF-8) cleaned, to be put into a page's element; `cut` tells whether content had to go
// (the cleaned markup then ends with html::kPageCutNote).
std::string CleanEntry(std::string_view markup, const CleanBounds& bounds = {}, bool* cut = nullptr);

// One style attribute's declarations as CleanEntry keeps them (without the font-size bound, which
// depends on the element's place in the tree).
std::string CleanStyle(std::string_view style);

} // namespace html
