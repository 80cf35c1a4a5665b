#include "platform/html/HtmlBounds.h"

#include "platform/gfx/TextLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <queue>
#include <vector>

namespace html {

namespace {

using Names = std::initializer_list<std::string_view>;

bool In(std::string_view name, Names names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
    return out;
}

// Formatting elements outlive the end tags of what they are misnested with: the parser opens
// them again, so the nesting they make is counted as long as they may be open.
bool IsFormatting(std::string_view n) {
    return In(
        n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

bool IsTablePart(std::string_view n) {
    return In(n, {"tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup", "col"});
}

// Elements whose content the parser reads as text, where it reads them as HTML elements (a page
// has no scripts here, so the parser reads a noscript's content as markup).
bool IsRawText(std::string_view n) {
    return In(n,
              {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title", "plaintext"});
}

// Start tags that end SVG or MathML content: the parser closes its elements and reads the tag as
// HTML.
bool BreaksOutOfForeignContent(std::string_view n) {
    return In(n, {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
                  "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
                  "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
                  "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
                  "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"});
}

// Where the search for an element an end tag closes stops.
bool IsScopeBoundary(std::string_view n) {
    return In(n, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
}

// Elements that put a marker in the parser's list of formatting elements: what was opened
// before them is not reopened or closed from inside them.
bool IsMarker(std::string_view n) {
    return In(n, {"applet", "caption", "marquee", "object", "template", "td", "th"});
}

// A list item closes an open one unless one of these lies between them.
bool StopsItemSearch(std::string_view n) {
    return In(n,
              {"applet", "article",  "aside",    "blockquote", "body",    "button",   "caption",    "center",
               "col",    "colgroup", "details",  "dir",        "dl",      "fieldset", "figcaption", "figure",
               "footer", "form",     "h1",       "h2",         "h3",      "h4",       "h5",         "h6",
               "header", "hgroup",   "html",     "iframe",     "listing", "main",     "marquee",    "menu",
               "nav",    "object",   "ol",       "pre",        "section", "select",   "summary",    "table",
               "tbody",  "td",       "template", "textarea",   "tfoot",   "th",       "thead",      "tr",
               "ul",     "xmp"});
}

// Start tags that end an open paragraph.
bool ClosesParagraph(std::string_view n) {
    return In(n, {"address", "article", "aside",   "blockquote", "center",     "details", "dialog",
                  "dir",     "div",     "dl",      "fieldset",   "figcaption", "figure",  "footer",
                  "form",    "h1",      "h2",      "h3",         "h4",         "h5",      "h6",
                  "header",  "hgroup",  "listing", "main",       "menu",       "nav",     "ol",
                  "p",       "pre",     "section", "summary",    "ul"});
}

struct Attribute {
    size_t begin = 0, end = 0; // the whole attribute in the source
    std::string_view name;
    std::string_view value;
};

struct Tag {
    std::string name; // lower case
    std::string_view rawName;
    std::vector<Attribute> attributes;
    bool selfClosing = false;
    bool complete = false; // a tag the end of the text cuts off is dropped by the parser anyway
};

enum class Space : char { Html, Svg, MathMl };

// Whether the parser reads start tags inside this SVG or MathML element as HTML again.
bool IsIntegrationPoint(Space space, std::string_view n, const std::vector<Attribute>& attributes) {
    if (space == Space::Svg)
        return In(n, {"foreignobject", "desc", "title"});
    if (In(n, {"mi", "mo", "mn", "ms", "mtext"}))
        return true;
    if (n != "annotation-xml")
        return false;
    for (const Attribute& a : attributes) {
        if (Lower(a.name) != "encoding")
            continue;
        const std::string v = Lower(a.value);
        return v == "text/html" || v == "application/xhtml+xml";
    }
    return false;
}

struct Open {
    std::string name;
    bool flattened = false; // a table kept out of the page: its parts are dropped too
    bool reopen = false;    // a formatting element closed by another's end: made anew by text
    bool inlineBox = false; // laid out in the line of its parent: each word under it walks it
    Space space = Space::Html;
    bool integration = false; // an SVG or MathML element whose content the parser reads as HTML
    // A table's grid: its rows, the columns of its current row (its own cells) and of its widest
    // row, and the columns cells of the rows above take in it with their row spans.
    long long rows = 0, columns = 0, widest = 0, spanned = 0;
    // Row spans reaching the current row (by the last row each covers, and their columns), and
    // those of the current row's cells.
    std::priority_queue<std::pair<long long, int>, std::vector<std::pair<long long, int>>, std::greater<>> spans{};
    std::vector<std::pair<long long, int>> spansOfRow{};
};

// Elements laid out as blocks, or as parts of a table: the others are boxes in a line.
bool IsBlock(std::string_view n) {
    return ClosesParagraph(n) || IsTablePart(n) ||
           In(n, {"html", "body", "li", "dd", "dt", "table", "center", "hr", "br", "legend", "optgroup"});
}

// Units of the word budget: a word counts one whole unit, and a sixth more for each inline box it
// lies in beyond the first few (the layout walks them for each word).
constexpr long long kWordUnits = 6;
constexpr int kFreeInlineDepth = 16;

class Pass {
public:
    Pass(std::string_view src, const HtmlBounds& b) : src_(src), b_(b) { out_.reserve(src.size()); }

    std::string Run(bool* cut) {
        size_t i = 0;
        const size_t n = src_.size();
        while (i < n && !stop_) {
            const size_t lt = std::min(src_.find('<', i), n);
            if (!AppendText(i, lt))
                break;
            i = lt;
            if (i == n)
                break;
            const char c1 = i + 1 < n ? src_[i + 1] : '\0';
            if (src_.substr(i, 4) == "<!--") {
                const size_t e = src_.find("-->", i + 4);
                i = Copy(i, e == std::string_view::npos ? n : e + 3);
            } else if (c1 == '!' || c1 == '?' || (c1 == '/' && !(i + 2 < n && IsAsciiAlpha(src_[i + 2])))) {
                const size_t e = src_.find('>', i + 2);
                i = Copy(i, e == std::string_view::npos ? n : e + 1);
            } else if (c1 == '/') {
                Tag t;
                const size_t end = ParseTag(i + 2, t);
                EndTag(t, i, end);
                i = end;
            } else if (IsAsciiAlpha(c1)) {
                Tag t;
                const size_t end = ParseTag(i + 1, t);
                i = StartTag(t, i, end);
            } else {
                out_ += '<';
                ++i;
            }
        }
        if (cut_)
            AppendNote();
        if (cut)
            *cut = cut_;
        return std::move(out_);
    }

    // The work of matching the page's style rules: each rule is tried on each element, and a
    // broad one walks the ancestors of every element it names too.
    long long StyleWork() const {
        return static_cast<long long>(rules_) * elements_ + BroadWork(broadRules_);
    }
    // For a second pass over the same page: the first tells what each rule costs.
    void SetRuleCost(const Pass& first) { first_ = &first; }

private:
    size_t Copy(size_t from, size_t to) {
        out_.append(src_.substr(from, to - from));
        return to;
    }

    // Text up to the word budget; false when it had to stop. The layout makes a box of each
    // word, of each whitespace character (kept or not) and of each piece of a long word.
    bool AppendText(size_t from, size_t to) {
        int piece = 0;
        bool ideograph = false; // the character before was one: a word of its own
        for (size_t p = from; p < to; ++p) {
            const bool space = IsSpace(src_[p]);
            if (reopen_ > 0 && !space)
                Reopen();
            bool counts = false;
            const bool lead = (static_cast<unsigned char>(src_[p]) & 0xC0) != 0x80;
            const bool wasIdeograph = ideograph;
            if (lead)
                ideograph = IsIdeographAt(p);
            if (space) {
                counts = p > from && IsSpace(src_[p - 1]);
                piece = 0;
            } else if (p == from || IsSpace(src_[p - 1]) || (lead && (ideograph || wasIdeograph))) {
                counts = true;
                piece = 1;
            } else if (lead && ++piece > b_.maxWordPiece) {
                counts = true;
                piece = 1;
            }
            if (counts && ((words_ += kWordUnits + std::max(inline_ - kFreeInlineDepth, 0)) >
                               b_.maxWords * kWordUnits ||
                           (wordWork_ += WordWork()) > b_.maxWordWork)) {
                Copy(from, p);
                cut_ = stop_ = true;
                return false;
            }
        }
        Copy(from, to);
        return true;
    }

    long long WordWork() const {
        const long long inlineBoxes = inline_;
        return kWordBoxWork + kBlockAncestorWork * (static_cast<long long>(stack_.size()) - inlineBoxes) +
               kInlineAncestorWork * inlineBoxes;
    }

    // Whether a character of a script written without spaces starts at `p`: the layout makes a
    // word of each.
    bool IsIdeographAt(size_t p) const {
        const auto c = static_cast<unsigned char>(src_[p]);
        if (c < 0xE0 || c >= 0xF0 || p + 2 >= src_.size())
            return false;
        const char32_t cp = (static_cast<char32_t>(c & 0x0F) << 12) |
                            (static_cast<char32_t>(static_cast<unsigned char>(src_[p + 1]) & 0x3F) << 6) |
                            (static_cast<unsigned char>(src_[p + 2]) & 0x3F);
        return TextLayout::IsIdeographic(cp);
    }

    size_t SkipSpace(size_t p) const {
        while (p < src_.size() && IsSpace(src_[p]))
            ++p;
        return p;
    }

    // The tag whose name starts at `p`; returns where the text after it starts.
    size_t ParseTag(size_t p, Tag& t) const {
        const size_t n = src_.size();
        const size_t nameStart = p;
        while (p < n && !IsSpace(src_[p]) && src_[p] != '/' && src_[p] != '>')
            ++p;
        t.rawName = src_.substr(nameStart, p - nameStart);
        t.name.resize(t.rawName.size());
        std::transform(t.rawName.begin(), t.rawName.end(), t.name.begin(), AsciiLower);
        for (;;) {
            while (p < n && (IsSpace(src_[p]) || src_[p] == '/')) {
                t.selfClosing = src_[p] == '/' && p + 1 < n && src_[p + 1] == '>';
                ++p;
            }
            if (p >= n)
                return n;
            if (src_[p] == '>') {
                t.complete = true;
                return p + 1;
            }
            t.selfClosing = false;
            Attribute a;
            a.begin = p;
            if (src_[p] == '=')
                ++p;
            while (p < n && !IsSpace(src_[p]) && src_[p] != '/' && src_[p] != '>' && src_[p] != '=')
                ++p;
            a.name = src_.substr(a.begin, p - a.begin);
            size_t q = SkipSpace(p);
            if (q < n && src_[q] == '=') {
                q = SkipSpace(q + 1);
                if (q < n && (src_[q] == '"' || src_[q] == '\'')) {
                    const size_t close = src_.find(src_[q], q + 1);
                    if (close == std::string_view::npos)
                        return n;
                    a.value = src_.substr(q + 1, close - q - 1);
                    p = close + 1;
                } else {
                    const size_t start = q;
                    while (q < n && !IsSpace(src_[q]) && src_[q] != '>')
                        ++q;
                    a.value = src_.substr(start, q - start);
                    p = q;
                }
            }
            a.end = p;
            t.attributes.push_back(a);
        }
    }

    // A row (no columns) or a cell added to a table's grid; returns the slots it adds. The grid
    // has the table's rows, each as wide as its widest: a row is as wide as its cells and the
    // cells of the rows above whose row spans reach into it.
    static long long GrowGrid(Open& table, int columns, int rows) {
        const long long before = table.rows * table.widest;
        if (columns == 0) {
            const long long row = table.rows++;
            table.columns = 0;
            for (const auto& span : table.spansOfRow) {
                table.spans.push(span);
                table.spanned += span.second;
            }
            table.spansOfRow.clear();
            while (!table.spans.empty() && table.spans.top().first < row) {
                table.spanned -= table.spans.top().second;
                table.spans.pop();
            }
        } else {
            table.rows = std::max(table.rows, 1LL);
            table.columns += columns;
            table.widest = std::max(table.widest, table.spanned + table.columns);
            if (rows > 1)
                table.spansOfRow.emplace_back(table.rows - 1 + rows - 1, columns);
        }
        return table.rows * table.widest - before;
    }

    // Whether the parser reads a start tag here as SVG or MathML.
    bool InForeignContent() const {
        return foreign_ > 0 && !stack_.empty() && stack_.back().space != Space::Html &&
               !stack_.back().integration;
    }

    // A font element with a colour, face or size ends SVG or MathML content.
    bool FontBreaksOut(const Tag& t) const {
        return std::any_of(t.attributes.begin(), t.attributes.end(), [](const Attribute& a) {
            const std::string n = Lower(a.name);
            return n == "color" || n == "face" || n == "size";
        });
    }

    // The select the parser is in, if any.
    int OpenSelect() const {
        for (int k = static_cast<int>(stack_.size()) - 1; k >= 0; --k)
            if (stack_[k].name == "select" && stack_[k].space == Space::Html)
                return k;
        return -1;
    }

    int NearestTable() const {
        for (int k = static_cast<int>(stack_.size()) - 1; k >= 0; --k)
            if (stack_[k].name == "table")
                return k;
        return -1;
    }

    bool InFlattenedTable() const {
        const int k = NearestTable();
        return k >= 0 && stack_[k].flattened;
    }

    void Erase(size_t k) {
        const Open& e = stack_[k];
        if (e.name == "table")
            --(e.flattened ? flattenedTables_ : tables_);
        if (e.name == "svg" || e.name == "math")
            --foreign_;
        if (e.reopen)
            --reopen_;
        if (e.inlineBox)
            --inline_;
        stack_.erase(stack_.begin() + static_cast<ptrdiff_t>(k));
    }

    // Closes entry `k` and what is open above it; formatting elements stay unless `all`: the
    // parser makes them anew where the text goes on (see Reopen).
    void CloseTo(size_t k, bool all) {
        for (size_t j = stack_.size(); j-- > k + 1;) {
            if (all || !IsFormatting(stack_[j].name)) {
                Erase(j);
            } else if (!stack_[j].reopen) {
                stack_[j].reopen = true;
                ++reopen_;
            }
        }
        Erase(k);
    }

    // Text after formatting elements were closed by something else: the parser opens new copies
    // of them at the current place, which count as elements, so one short tag cannot make the
    // parser build many.
    void Reopen() {
        std::stable_partition(stack_.begin(), stack_.end(), [](const Open& e) { return !e.reopen; });
        for (Open& e : stack_)
            e.reopen = false;
        elements_ += reopen_;
        reopen_ = 0;
    }

    // The nearest open element named as one of `names`, searching down to a boundary; -1 if none.
    template <class Stop> int Find(Names names, Stop stop) const {
        for (int k = static_cast<int>(stack_.size()) - 1; k >= 0; --k) {
            if (In(stack_[k].name, names))
                return k;
            if (stop(stack_[k].name))
                return -1;
        }
        return -1;
    }

    // What the parser closes when this start tag comes.
    void ImpliedEnds(const std::string& name) {
        auto noStop = [](std::string_view) { return false; };
        if (ClosesParagraph(name)) {
            const int k = Find({"p"}, [](std::string_view n) { return IsScopeBoundary(n) || n == "button"; });
            if (k >= 0)
                CloseTo(k, false);
            if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && !stack_.empty() &&
                In(stack_.back().name, {"h1", "h2", "h3", "h4", "h5", "h6"}))
                Erase(stack_.size() - 1);
        }
        int k = -1;
        bool all = false;
        if (name == "li") {
            k = Find({"li"}, StopsItemSearch);
        } else if (name == "dd" || name == "dt") {
            k = Find({"dd", "dt"}, StopsItemSearch);
        } else if (name == "a" || name == "nobr") {
            // Only one open since the last cell (or other marker of the formatting list): an
            // outer one stays open around a table's cells.
            k = Find({name}, IsMarker);
        } else if (name == "td" || name == "th") {
            k = Find({"tr", "tbody", "thead", "tfoot", "table"}, noStop);
            all = true;
        } else if (name == "tr") {
            k = Find({"tbody", "thead", "tfoot", "table"}, noStop);
            all = true;
        } else if (In(name, {"tbody", "thead", "tfoot", "caption", "colgroup"})) {
            k = Find({"table"}, noStop);
            all = true;
        } else if (name == "option" || name == "optgroup") {
            if (!stack_.empty() && stack_.back().name == "option")
                Erase(stack_.size() - 1);
            if (name == "optgroup" && !stack_.empty() && stack_.back().name == "optgroup")
                Erase(stack_.size() - 1);
        }
        if (k < 0)
            return;
        if (all) { // the cell, row or section itself stays open; what is inside it closes
            while (stack_.size() > static_cast<size_t>(k) + 1)
                Erase(stack_.size() - 1);
        } else {
            CloseTo(static_cast<size_t>(k), false);
        }
    }

    // A span attribute's value as browsers read it, when it needs clamping; -1 when it does not.
    int ClampedSpan(std::string_view value, int max, bool zeroIsOne) const {
        size_t p = 0;
        while (p < value.size() && IsSpace(value[p]))
            ++p;
        if (p < value.size() && value[p] == '-')
            return 1;
        if (p < value.size() && value[p] == '+')
            ++p;
        long long v = 0;
        bool digits = false;
        for (; p < value.size() && value[p] >= '0' && value[p] <= '9'; ++p) {
            digits = true;
            v = std::min<long long>(v * 10 + (value[p] - '0'), 1LL << 40);
        }
        if (!digits)
            return -1;
        if (v > max)
            return max;
        if (v == 0 && zeroIsOne)
            return 1;
        return -1;
    }

    // Writes the tag, with its attributes within bounds; or, with `measure`, only returns the
    // columns a cell takes (its clamped colspan).
    int EmitStartTag(const Tag& t, size_t begin, size_t end, bool measure, int* rows = nullptr) {
        const bool cell = t.name == "td" || t.name == "th";
        int columns = 1;
        const size_t kept = std::min({t.attributes.size(), static_cast<size_t>(std::max(b_.maxAttributes, 0)),
                                      static_cast<size_t>(std::max(b_.maxPageAttributes - attributes_, 0))});
        std::vector<int> spans(kept, -1);
        bool rewrite = kept < t.attributes.size();
        // The rows or columns a span attribute takes: its clamped value, else what it reads as.
        auto count = [&](size_t a) {
            return spans[a] >= 0 ? std::max(spans[a], 1)
                                 : std::max(1, std::atoi(std::string(t.attributes[a].value).c_str()));
        };
        for (size_t a = 0; cell && a < kept; ++a) {
            std::string name(t.attributes[a].name);
            std::transform(name.begin(), name.end(), name.begin(), AsciiLower);
            if (name == "colspan") {
                spans[a] = ClampedSpan(t.attributes[a].value, b_.maxColspan, true);
                columns = count(a);
            } else if (name == "rowspan") {
                spans[a] = ClampedSpan(t.attributes[a].value, b_.maxRowspan, false);
                if (rows)
                    *rows = count(a);
            }
            rewrite = rewrite || spans[a] >= 0;
        }
        if (measure)
            return columns;
        attributes_ += static_cast<int>(kept);
        if (!rewrite) {
            Copy(begin, end);
            return columns;
        }
        if (kept < t.attributes.size())
            cut_ = true;
        out_ += '<';
        out_ += t.rawName;
        for (size_t a = 0; a < kept; ++a) {
            out_ += ' ';
            const Attribute& at = t.attributes[a];
            if (spans[a] >= 0) {
                out_ += at.name;
                out_ += '=';
                out_ += std::to_string(spans[a]);
            } else {
                out_.append(src_.substr(at.begin, at.end - at.begin));
            }
        }
        out_ += t.selfClosing ? "/>" : ">";
        return columns;
    }

    // The end of a raw text element's content (where its end tag starts), from `p`.
    size_t RawTextEnd(const std::string& name, size_t p) const {
        if (name == "plaintext")
            return src_.size();
        for (;;) {
            p = src_.find("</", p);
            if (p == std::string_view::npos)
                return src_.size();
            size_t q = p + 2, j = 0;
            while (j < name.size() && q < src_.size() && AsciiLower(src_[q]) == name[j])
                ++q, ++j;
            if (j == name.size() &&
                (q == src_.size() || IsSpace(src_[q]) || src_[q] == '/' || src_[q] == '>'))
                return p;
            p += 2;
        }
    }

    // Where the text after a comment or quoted string that starts at `p` goes on; `p` itself
    // when none starts there.
    static size_t SkipCommentOrString(std::string_view css, size_t p) {
        if (css[p] == '/' && p + 1 < css.size() && css[p + 1] == '*') {
            const size_t e = css.find("*/", p + 2);
            return e == std::string_view::npos ? css.size() : e + 2;
        }
        if (css[p] == '"' || css[p] == '\'') {
            for (size_t q = p + 1; q < css.size(); ++q) {
                if (css[q] == '\\')
                    ++q;
                else if (css[q] == css[p] || css[q] == '\n')
                    return q + 1;
            }
            return css.size();
        }
        return p;
    }

    // Where the block that opens at `open` ends (just past its closing brace, or the end).
    static size_t BlockEnd(std::string_view css, size_t open) {
        int depth = 0;
        for (size_t p = open; p < css.size();) {
            if (const size_t q = SkipCommentOrString(css, p); q != p) {
                p = q;
                continue;
            }
            if (css[p] == '{')
                ++depth;
            else if (css[p] == '}' && --depth == 0)
                return p + 1;
            ++p;
        }
        return css.size();
    }

    // The most combinators one selector of the list has ("a b > c" has two): matching walks the
    // ancestors or siblings once more for each, and backtracks over all of them.
    static int MostCombinators(std::string_view selectors) {
        int most = 0, count = 0;
        bool compound = false, pending = false;
        for (size_t p = 0; p < selectors.size(); ++p) {
            if (const size_t q = SkipCommentOrString(selectors, p); q != p) {
                p = q - 1;
                continue;
            }
            const char c = selectors[p];
            if (selectors.substr(p, 4) == "<!--" || selectors.substr(p, 3) == "-->") {
                pending = compound; // markup around the style text, as a space
                p += selectors[p] == '<' ? 3 : 2;
            } else if (c == ',') {
                count = 0;
                compound = pending = false;
            } else if (IsSpace(c) || c == '>' || c == '+' || c == '~') {
                pending = compound;
            } else {
                if (pending)
                    most = std::max(most, ++count);
                compound = true;
                pending = false;
                if (c == '[' || c == '(') { // attribute values and arguments are no combinators
                    const char close = c == '[' ? ']' : ')';
                    int depth = 0;
                    for (; p < selectors.size(); ++p) {
                        if (const size_t q = SkipCommentOrString(selectors, p); q != p)
                            p = q - 1;
                        else if (selectors[p] == c)
                            ++depth;
                        else if (selectors[p] == close && --depth == 0)
                            break;
                    }
                }
            }
        }
        return most;
    }

    // Style text up to the rule budget (every block counts, nested ones too) and, once the page's
    // elements are known, up to the budget of matching work. A rule whose selector costs too much
    // to match, or a block nested too deep, goes whole: never a part of a rule.
    void AppendStyle(std::string_view css) {
        if (rules_ >= b_.maxStyleRules || work_ > b_.maxStyleWork) {
            cut_ = cut_ || css.find('{') != std::string_view::npos;
            return;
        }
        std::string kept;
        size_t copied = 0; // css before this is in `kept`, or was dropped
        int depth = 0;
        size_t selector = 0;
        for (size_t p = 0; p < css.size();) {
            if (const size_t q = SkipCommentOrString(css, p); q != p) {
                p = q;
                continue;
            }
            if (css[p] == '{') {
                const std::string_view prelude = css.substr(selector, p - selector);
                // No selector holds an '@' outside its brackets (a style text may open with markup
                // such as "<!--" before its first at-rule).
                const bool atRule = prelude.find('@') != std::string_view::npos;
                if (depth >= b_.maxStyleNesting ||
                    (!atRule && (MostCombinators(prelude) > b_.maxCombinators ||
                                 BracketNesting(prelude) > b_.maxSelectorNesting))) {
                    kept.append(css.substr(copied, selector - copied));
                    p = copied = selector = BlockEnd(css, p);
                    cut_ = true;
                    continue;
                }
                BroadNames(prelude, broad_);
                selector = p + 1;
                ++depth;
            } else if (css[p] == '}' && depth > 0) {
                --depth;
                selector = p + 1;
                ++rules_;
                broadRules_.insert(broadRules_.end(), broad_.begin(), broad_.end());
                if (first_)
                    work_ += first_->elements_ + first_->BroadWork(broad_);
                broad_.clear();
                if ((rules_ >= b_.maxStyleRules || work_ > b_.maxStyleWork) && p + 1 < css.size()) {
                    kept.append(css.substr(copied, p + 1 - copied));
                    kept.append(static_cast<size_t>(depth), '}');
                    if (css.find('{', p + 1) != std::string_view::npos)
                        cut_ = true;
                    rules_ = b_.maxStyleRules;
                    out_ += BoundFontLists(kept);
                    return;
                }
            } else if (css[p] == ';' && depth == 0) {
                selector = p + 1; // an at-rule without a block
            }
            ++p;
        }
        kept.append(css.substr(copied));
        out_ += BoundFontLists(kept);
    }

    // How deep brackets and parentheses nest in a selector list.
    static int BracketNesting(std::string_view selectors) {
        int depth = 0, most = 0;
        for (size_t p = 0; p < selectors.size(); ++p) {
            if (const size_t q = SkipCommentOrString(selectors, p); q != p) {
                p = q - 1;
                continue;
            }
            if (selectors[p] == '(' || selectors[p] == '[')
                most = std::max(most, ++depth);
            else if ((selectors[p] == ')' || selectors[p] == ']') && depth > 0)
                --depth;
        }
        return most;
    }

    // `css` with the font lists of its declarations ("font-family" and "font") cut after their
    // first names; unchanged when none is longer.
    std::string BoundFontLists(std::string kept) {
        const std::string_view css = kept;
        std::string out;
        size_t copied = 0;
        for (size_t p = 0; p < css.size(); ++p) {
            if (const size_t q = SkipCommentOrString(css, p); q != p) {
                p = q - 1;
                continue;
            }
            if (css[p] != ':')
                continue;
            size_t nameEnd = p;
            while (nameEnd > 0 && IsSpace(css[nameEnd - 1]))
                --nameEnd;
            size_t nameStart = nameEnd;
            while (nameStart > 0 && (IsAsciiAlpha(css[nameStart - 1]) || css[nameStart - 1] == '-'))
                --nameStart;
            std::string name(css.substr(nameStart, nameEnd - nameStart));
            std::transform(name.begin(), name.end(), name.begin(), AsciiLower);
            if (name != "font-family" && name != "font")
                continue;
            int names = 1, parens = 0;
            size_t cutAt = std::string_view::npos, q = p + 1;
            for (; q < css.size(); ++q) {
                if (const size_t r = SkipCommentOrString(css, q); r != q) {
                    q = r - 1;
                    continue;
                }
                const char c = css[q];
                if (c == '(')
                    ++parens;
                else if (c == ')' && parens > 0)
                    --parens;
                else if (parens == 0 && (c == ';' || c == '}' || c == '{'))
                    break;
                else if (parens == 0 && c == ',' && ++names > b_.maxFontFamilies &&
                         cutAt == std::string_view::npos)
                    cutAt = q;
            }
            if (cutAt != std::string_view::npos && (q == css.size() || css[q] != '{')) {
                out.append(css.substr(copied, cutAt - copied));
                copied = q;
                cut_ = true;
            }
            p = q - 1;
        }
        if (copied == 0)
            return kept;
        out.append(css.substr(copied));
        return out;
    }

    // The element names for which a selector list looks through the ancestors ("div p", "ul > *"
    // give "p" and "*"): each element so named walks its ancestors for each such rule.
    static void BroadNames(std::string_view selectors, std::vector<std::string>& names) {
        names.clear();
        size_t start = 0;
        while (start <= selectors.size()) {
            size_t end = selectors.find(',', start);
            if (end == std::string_view::npos)
                end = selectors.size();
            std::string_view one = selectors.substr(start, end - start);
            while (!one.empty() && IsSpace(one.back()))
                one.remove_suffix(1);
            while (!one.empty() && IsSpace(one.front()))
                one.remove_prefix(1);
            const size_t last = one.find_last_of(" \t\n\r\f>+~");
            if (last != std::string_view::npos) {
                const std::string_view compound = one.substr(last + 1);
                if (compound.find_first_of(".#[") == std::string_view::npos) {
                    std::string name;
                    for (char c : compound.substr(0, compound.find(':')))
                        name += AsciiLower(c);
                    names.push_back(name.empty() ? "*" : name);
                }
            }
            start = end + 1;
        }
    }

    long long BroadWork(const std::vector<std::string>& names) const {
        long long work = 0;
        for (const std::string& name : names) {
            if (name == "*") {
                work += depthSum_;
            } else if (auto it = depthByName_.find(name); it != depthByName_.end()) {
                work += it->second;
            }
        }
        return work;
    }

    size_t StartTag(const Tag& t, size_t begin, size_t end) {
        if (!t.complete)
            return end; // the parser would read all of it only to drop it
        const std::string& name = t.name;
        if (InForeignContent() && (BreaksOutOfForeignContent(name) || (name == "font" && FontBreaksOut(t))))
            while (InForeignContent())
                Erase(stack_.size() - 1);
        // In SVG or MathML an element of any name is read as markup: its content is bounded too.
        const Space space = name == "svg"        ? Space::Svg
                            : name == "math"     ? Space::MathMl
                            : InForeignContent() ? stack_.back().space
                                                 : Space::Html;
        // In a select the parser ignores every start tag but a few, and reads their content as
        // markup; some end the select.
        if (const int select = OpenSelect();
            select >= 0 && space == Space::Html &&
            (In(name, {"select", "input", "keygen", "textarea"}) ||
             (In(name, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"}) &&
              NearestTable() >= 0 && NearestTable() < select)))
            CloseTo(static_cast<size_t>(select), true);
        const bool raw = IsRawText(name) && space == Space::Html && (name == "script" || OpenSelect() < 0);
        bool keep = true, push = false;
        if (InFlattenedTable() && IsTablePart(name)) {
            keep = false;
        } else if (!In(name, {"html", "head", "body"})) {
            ImpliedEnds(name);
            if (reopen_ > 0 && !ClosesParagraph(name) && !IsTablePart(name) &&
                !In(name, {"table", "li", "dd", "dt", "hr", "template"}))
                Reopen();
            push = !IsVoidElement(name) && !(foreign_ > 0 && t.selfClosing);
            if (push && static_cast<int>(stack_.size()) >= b_.maxDepth) {
                ++droppedEnds_[name];
                keep = push = false;
            } else if (name == "table" && tables_ >= b_.maxTableNesting) {
                stack_.push_back(Open{.name = name, .flattened = true});
                ++flattenedTables_;
                keep = push = false;
            }
        }
        if (!keep) {
            cut_ = true;
            // Script and style text of a dropped element would show as text: it goes too.
            return raw ? RawTextEnd(name, end) : end;
        }
        int rows = 1;
        const int columns = name == "td" || name == "th" ? EmitStartTag(t, begin, end, true, &rows) : 0;
        // (A page over a bound ends here: what the grid took on does not matter then.)
        const int table = name == "tr" || columns > 0 ? NearestTable() : -1;
        const long long slots = table >= 0 ? slots_ + GrowGrid(stack_[table], columns, rows) : slots_;
        if (elements_ >= b_.maxElements || cells_ + columns > b_.maxCells ||
            (name == "li" && listItems_ >= b_.maxListItems) || slots > b_.maxTableSlots) {
            cut_ = stop_ = true;
            return src_.size();
        }
        slots_ = slots;
        ++elements_;
        depthSum_ += static_cast<long long>(stack_.size());
        depthByName_[name] += static_cast<long long>(stack_.size());
        cells_ += columns;
        listItems_ += name == "li" ? 1 : 0;
        EmitStartTag(t, begin, end, false);
        if (push) {
            stack_.push_back(Open{.name = name});
            stack_.back().inlineBox = !IsBlock(name);
            stack_.back().space = space;
            stack_.back().integration = space != Space::Html && IsIntegrationPoint(space, name, t.attributes);
            inline_ += stack_.back().inlineBox ? 1 : 0;
            tables_ += name == "table" ? 1 : 0;
            foreign_ += name == "svg" || name == "math" ? 1 : 0;
        }
        if (!raw)
            return end;
        const size_t close = RawTextEnd(name, end);
        if (name == "style")
            AppendStyle(src_.substr(end, close - end));
        else
            Copy(end, close);
        return close;
    }

    // An end tag as the parser reads it: its attributes mean nothing, and the parser would check
    // each against the others.
    void EmitEndTag(const Tag& t, size_t begin, size_t end) {
        if (t.attributes.empty()) {
            Copy(begin, end);
        } else {
            out_ += "</";
            out_ += t.rawName;
            out_ += '>';
        }
    }

    void EndTag(const Tag& t, size_t begin, size_t end) {
        const std::string& name = t.name;
        if (!t.complete)
            return; // cut off by the end of the page: the parser drops it
        if (name != "table" && InFlattenedTable() && IsTablePart(name)) {
            cut_ = true;
            return;
        }
        const bool tableish = name == "table" || IsTablePart(name);
        bool (*stop)(std::string_view) =
            tableish ? +[](std::string_view n) { return n == "table"; } : &IsScopeBoundary;
        const int k = Find({name}, stop);
        // The parser makes a line break of a "</br>", and an empty paragraph of a "</p>" that
        // closes none: elements like any other.
        if (name == "br" || (name == "p" && k < 0)) {
            if (elements_ >= b_.maxElements) {
                cut_ = stop_ = true;
                return;
            }
            ++elements_;
        }
        if (k < 0) {
            if (auto it = droppedEnds_.find(name); it != droppedEnds_.end() && it->second > 0) {
                --it->second;
                return;
            }
            EmitEndTag(t, begin, end);
            return;
        }
        const bool flattened = stack_[k].flattened;
        if (IsFormatting(name))
            Erase(static_cast<size_t>(k));
        else
            CloseTo(static_cast<size_t>(k), tableish);
        if (!flattened)
            EmitEndTag(t, begin, end);
    }

    // End tags for what is open; raw text elements are closed too when `raw` (else their text ran
    // to the end of the page).
    void CloseOpen() {
        for (size_t k = stack_.size(); k-- > 0;)
            if (!stack_[k].flattened && (!IsRawText(stack_[k].name) || stack_[k].space != Space::Html))
                out_ += "</" + stack_[k].name + ">";
    }

    void AppendNote() {
        CloseOpen();
        out_ += "<div style=\"margin:1em 0;font-style:italic\">";
        out_ += kPageCutNote;
        out_ += "</div>";
    }

    std::string_view src_;
    const HtmlBounds& b_;
    std::string out_;
    std::vector<Open> stack_;
    std::map<std::string, int> droppedEnds_;
    int elements_ = 0, cells_ = 0, rules_ = 0, listItems_ = 0, attributes_ = 0, inline_ = 0;
    long long words_ = 0; // in kWordUnits
    long long wordWork_ = 0;
    long long slots_ = 0; // of the grids of the page's tables
    long long depthSum_ = 0, work_ = 0;
    std::map<std::string, long long> depthByName_;
    std::vector<std::string> broadRules_, broad_;
    const Pass* first_ = nullptr;
    int tables_ = 0, flattenedTables_ = 0, foreign_ = 0, reopen_ = 0;
    bool cut_ = false, stop_ = false;
};

} // namespace

bool IsVoidElement(std::string_view name) {
    return In(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
                     "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

namespace {

bool Forbidden(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && !IsSpace(c)) || u == 0x7F;
}

} // namespace

std::string BoundPage(std::string_view page, const HtmlBounds& bounds, bool* cut) {
    // Forbidden characters go before anything else looks at the page (no UTF-8 sequence holds
    // these bytes): a NUL would end the page where the library takes it as a C string.
    std::string allowed;
    std::string_view source = page;
    if (std::any_of(page.begin(), page.end(), Forbidden)) {
        allowed.reserve(page.size());
        std::copy_if(page.begin(), page.end(), std::back_inserter(allowed),
                     [](char c) { return !Forbidden(c); });
        source = allowed;
    }
    Pass first(source, bounds);
    std::string out = first.Run(cut);
    if (first.StyleWork() <= bounds.maxStyleWork)
        return out;
    // Matching styles costs rules times elements (and their depth): with many of both, the rules
    // beyond the budget go.
    Pass second(source, bounds);
    second.SetRuleCost(first);
    return second.Run(cut);
}

} // namespace html
