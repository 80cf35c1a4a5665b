#include "platform/html/HtmlCleaner.h"

#include "platform/html/HtmlBounds.h"

#include <gumbo.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace html {

namespace {

// ---- The parser's memory ------------------------------------------------------------------------

// Every byte the parser takes comes from here, within a budget of bytes held at once. When the
// budget is spent the parse is left at once (the parser is C and keeps nothing but what it took
// from here, so leaving it is freeing what is still held).
class ParseArena {
public:
    explicit ParseArena(size_t budget) : budget_(budget) { head_.prev = head_.next = &head_; }
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() {
        for (Header* h = head_.next; h != &head_;) {
            Header* next = h->next;
            std::free(h);
            h = next;
        }
    }

    static void* Allocate(void* self, size_t size) {
        auto* a = static_cast<ParseArena*>(self);
        if (size > a->budget_ - std::min(a->live_, a->budget_))
            std::longjmp(*a->escape_, 1);
        auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (!h)
            std::longjmp(*a->escape_, 1);
        h->size = size;
        h->prev = &a->head_;
        h->next = a->head_.next;
        a->head_.next->prev = h;
        a->head_.next = h;
        a->live_ += size;
        return h + 1;
    }

    static void Free(void* self, void* p) {
        if (!p)
            return;
        auto* a = static_cast<ParseArena*>(self);
        Header* h = static_cast<Header*>(p) - 1;
        h->prev->next = h->next;
        h->next->prev = h->prev;
        a->live_ -= h->size;
        std::free(h);
    }

    // The parse of `source` as the content of a block, or null when it needed more than the budget.
    // Nothing with a destructor lives in the frames the escape leaves.
    [[gnu::noinline]] GumboOutput* Parse(const std::string& source) {
        std::jmp_buf escape;
        escape_ = &escape;
        if (setjmp(escape) != 0)
            return nullptr;
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &ParseArena::Allocate;
        options.deallocator = &ParseArena::Free;
        options.userdata = this;
        options.max_errors = 0; // an error record copies the stack of open elements
        options.fragment_context = GUMBO_TAG_DIV;
        return gumbo_parse_with_options(&options, source.data(), source.size());
    }

private:
    struct alignas(16) Header {
        Header* prev;
        Header* next;
        size_t size;
    };
    Header head_{};
    size_t live_ = 0;
    const size_t budget_;
    std::jmp_buf* escape_ = nullptr;
};

// ---- Characters ---------------------------------------------------------------------------------

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The most bytes one character of text is written as ("&" becomes "&amp;").
constexpr size_t kMaxCharacterBytes = 5;

// `text` (valid UTF-8, as the parser gives it) with what HTML forbids in a page dropped (NUL) or
// replaced (other controls, noncharacters), and what would be markup escaped; `out` stays within
// `limit` bytes, cut after a whole character. False when the text was cut.
bool AppendText(std::string& out, std::string_view text, bool attribute, size_t limit = std::string::npos) {
    for (size_t i = 0; i < text.size();) {
        if (out.size() + kMaxCharacterBytes > limit)
            return false;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            if (c == 0)
                continue;
            if ((c < 0x20 && !IsSpace(static_cast<char>(c))) || c == 0x7F) {
                out += kReplacement;
            } else if (c == '&') {
                out += "&amp;";
            } else if (c == '<') {
                out += "&lt;";
            } else if (c == '>') {
                out += "&gt;";
            } else if (c == '"' && attribute) {
                out += "&quot;";
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + n > text.size() || n == 1) {
            out += kReplacement;
            ++i;
            continue;
        }
        uint32_t cp = c & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const bool forbidden = (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
                               (cp & 0xFFFE) == 0xFFFE || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
        if (forbidden)
            out += kReplacement;
        else
            out.append(text.substr(i, n));
        i += n;
    }
    return true;
}

// The longest start of `s` within `max` bytes that does not split a character.
std::string_view Shorten(std::string_view s, size_t max) {
    if (s.size() <= max)
        return s;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

std::string FormatNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

// ---- Style declarations -------------------------------------------------------------------------

using Names = std::initializer_list<std::string_view>;

bool In(std::string_view name, Names names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Properties that carry content: colours, fonts, text, alignment, spacing, borders, sizes.
// Positioning (and its offsets and stacking) is not among them: a box of the entry never leaves
// the entry's place.
bool IsKeptProperty(std::string_view p) {
    for (std::string_view prefix :
         {"border", "margin", "padding", "text-decoration", "list-style", "background"})
        if (p == prefix || (p.starts_with(prefix) && p[prefix.size()] == '-'))
            return p != "background-attachment";
    return In(p, {"color",        "font",          "font-family",    "font-size",      "font-style",
                  "font-weight",  "font-variant",  "line-height",    "letter-spacing", "word-spacing",
                  "text-align",   "text-indent",   "text-transform", "vertical-align", "white-space",
                  "width",        "height",        "min-width",      "min-height",     "max-width",
                  "max-height",   "float",         "clear",          "display",        "table-layout",
                  "caption-side", "empty-cells",   "direction",      "visibility",     "overflow",
                  "overflow-x",   "overflow-y",    "box-sizing",     "word-wrap",      "overflow-wrap",
                  "word-break",   "border-spacing"});
}

// Functions a kept value may hold: colours, and pictures where a picture belongs.
bool IsKeptFunction(std::string_view f, std::string_view property) {
    if (In(f, {"rgb", "rgba", "hsl", "hsla"}))
        return true;
    return f == "url" && (property.starts_with("background") || property.starts_with("list-style"));
}

struct Declaration {
    std::string property; // lower case
    std::string value;
};

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// What the cleaner knows of the box a style attribute is for.
struct Box {
    bool inlineText = false; // an inline box of text: its padding and borders paint outside its line
    double font = 1;         // its font size, a factor of the page's base size (16 px)
};

// CSS pixels one of `unit` stands for: em of the box's font, percentages and viewport units of the
// screen's width; 0 for what is no length unit.
double PixelsPer(std::string_view unit, double font) {
    const std::string u = Lower(unit);
    if (u.empty() || u == "px")
        return 1;
    if (u == "em")
        return 16 * font;
    if (u == "rem")
        return 16;
    if (u == "ex" || u == "ch")
        return 8 * font;
    if (u == "pt")
        return 4.0 / 3;
    if (u == "pc")
        return 16;
    if (u == "in")
        return 96;
    if (u == "cm")
        return 96 / 2.54;
    if (u == "mm")
        return 96 / 25.4;
    if (u == "q")
        return 96 / 101.6;
    if (u == "%" || u == "vw" || u == "vh" || u == "vmin" || u == "vmax")
        return 4.8;
    return 0;
}

// Margins, paddings, indents and table spacing: no negative length (a box would reach over what
// is before it, up to the page's header) and no three digits.
constexpr double kMaxSpacePx = 99;
// The padding and border of an inline box of text paint above and below its line without making
// the line higher: only what a highlight needs.
constexpr double kInlineVerticalEdgePx = 2;
constexpr double kInlineSidePaddingPx = 16;
constexpr double kInlineSideBorderPx = 4;
// Line heights, as factors of the font: never less than the text's own height (its glyphs would
// reach over the line before, or over the page's header), nor more than a few lines.
constexpr double kMinLineHeight = 1;
constexpr double kMaxLineHeight = 10;

struct Range {
    double min, max; // CSS pixels
};

// What a length of `property` may be; `token` is the place of the length among the value's
// space-separated parts (in "padding:1px 2px" the second is a side's).
Range RangeOf(std::string_view property, const Box& box, int token) {
    auto is = [&](std::string_view prefix) {
        return property == prefix || (property.starts_with(prefix) && property[prefix.size()] == '-');
    };
    if (is("margin") || is("text-indent") || property == "border-spacing")
        return {0, kMaxSpacePx};
    const bool border = is("border") && property != "border-radius" && !property.ends_with("-radius") &&
                        !property.ends_with("-color") && !property.ends_with("-style");
    if (!is("padding") && !border)
        return is("background") || property == "letter-spacing" || property == "word-spacing" ||
                       property == "vertical-align"
                   ? Range{-kMaxLengthPx, kMaxLengthPx}
                   : Range{0, kMaxLengthPx};
    if (!box.inlineText)
        return {0, is("padding") ? kMaxSpacePx : kMaxLengthPx};
    // Of an inline box: the top and bottom ones stay within what the line has to spare.
    bool side =
        property.find("-left") != std::string_view::npos || property.find("-right") != std::string_view::npos;
    if (property == "padding" || property == "border-width")
        side = token % 2 == 1;
    if (side)
        return {0, is("padding") ? kInlineSidePaddingPx : kInlineSideBorderPx};
    return {0, kInlineVerticalEdgePx};
}

// A number at `p` of `s` (sign, digits, fraction, exponent); its length, 0 when none starts there.
size_t NumberLength(std::string_view s, size_t p) {
    size_t q = p;
    if (q < s.size() && (s[q] == '+' || s[q] == '-'))
        ++q;
    const size_t digits = q;
    while (q < s.size() && s[q] >= '0' && s[q] <= '9')
        ++q;
    if (q < s.size() && s[q] == '.' && q + 1 < s.size() && s[q + 1] >= '0' && s[q + 1] <= '9') {
        ++q;
        while (q < s.size() && s[q] >= '0' && s[q] <= '9')
            ++q;
    }
    if (q == digits)
        return 0;
    if (q + 1 < s.size() && (s[q] == 'e' || s[q] == 'E')) {
        size_t r = q + 1;
        if (r < s.size() && (s[r] == '+' || s[r] == '-'))
            ++r;
        if (r < s.size() && s[r] >= '0' && s[r] <= '9') {
            while (r < s.size() && s[r] >= '0' && s[r] <= '9')
                ++r;
            q = r;
        }
    }
    return q - p;
}

double ParseNumber(std::string_view s) {
    const std::string copy(s.substr(0, 64));
    const double v = std::strtod(copy.c_str(), nullptr);
    return std::isfinite(v) ? v : (v < 0 ? -1e300 : 1e300);
}

// A line height (`v` of `unit`) as a factor of the box's font within its bounds; negative when the
// unit is none. A factor is what the box's descendants inherit as it is: a length would stay the
// same for a larger font inside.
double LineHeightFactor(double v, std::string_view unit, const Box& box) {
    double factor = v;
    if (unit == "%") {
        factor = v / 100;
    } else if (!unit.empty()) {
        const double perUnit = PixelsPer(unit, box.font);
        if (perUnit == 0)
            return -1;
        factor = v * perUnit / (16 * box.font);
    }
    return std::clamp(factor, kMinLineHeight, kMaxLineHeight);
}

// The value with each length's number within its bound for `box`; empty when the value holds what
// is not kept (a function other than a colour or a picture, escapes, markup, a length of no unit).
std::string CleanValue(std::string_view value, std::string_view property, const Box& box = {}) {
    if (value.find_first_of("\\<>{}@;") != std::string_view::npos)
        return {};
    std::string out;
    int token = 0;           // of the value's space-separated parts
    bool lineHeight = false; // the next number is a line height ("font:12px/1.5")
    for (size_t p = 0; p < value.size();) {
        const char c = value[p];
        if (IsSpace(c) && p > 0 && !IsSpace(value[p - 1]))
            ++token;
        lineHeight = property == "line-height" || (property == "font" && (c == '/' || lineHeight));
        if (c == '"' || c == '\'') {
            const size_t close = value.find(c, p + 1);
            if (close == std::string_view::npos)
                return {};
            out.append(value.substr(p, close + 1 - p));
            p = close + 1;
            continue;
        }
        const bool wordStart = p == 0 || !IsNameChar(value[p - 1]);
        if (c == '#') { // a colour
            size_t q = p + 1;
            while (q < value.size() && IsNameChar(value[q]))
                ++q;
            out.append(value.substr(p, q - p));
            p = q;
            continue;
        }
        if (const size_t n = wordStart ? NumberLength(value, p) : 0; n > 0) {
            size_t q = p + n;
            if (q < value.size() && value[q] == '%')
                ++q;
            else
                while (q < value.size() && IsNameChar(value[q]))
                    ++q;
            const std::string_view unit = value.substr(p + n, q - p - n);
            const double v = ParseNumber(value.substr(p, n));
            if (lineHeight) {
                const double factor = LineHeightFactor(v, unit, box);
                if (factor < 0)
                    return {};
                out += unit.empty() && factor == v ? std::string(value.substr(p, n)) : FormatNumber(factor);
                lineHeight = false;
                p = q;
                continue;
            }
            // A font's size is bounded along the tree, of its parent's font.
            const double perUnit = PixelsPer(unit, property.starts_with("font") ? 1 : box.font);
            if (perUnit == 0 && property != "font-family")
                return {};
            const Range range = RangeOf(property, box, token);
            if (perUnit > 0 && (v < range.min / perUnit || v > range.max / perUnit))
                out +=
                    FormatNumber(std::clamp(v, range.min / perUnit, range.max / perUnit)) + std::string(unit);
            else
                out.append(value.substr(p, q - p));
            p = q;
            continue;
        }
        if (IsNameChar(c)) {
            size_t q = p;
            while (q < value.size() && IsNameChar(value[q]))
                ++q;
            const std::string word = Lower(value.substr(p, q - p));
            if (q < value.size() && value[q] == '(') {
                if (!IsKeptFunction(word, property))
                    return {};
                const size_t close = value.find(')', q);
                if (close == std::string_view::npos)
                    return {};
                const std::string args = Lower(value.substr(q + 1, close - q - 1));
                if (args.find("script:") != std::string::npos || args.find('(') != std::string::npos)
                    return {};
                out.append(value.substr(p, close + 1 - p));
                p = close + 1;
                continue;
            }
            out.append(value.substr(p, q - p));
            p = q;
            continue;
        }
        if (c == '(' || c == ')')
            return {};
        out += c;
        ++p;
    }
    return out;
}

// A font family list of a few names: the first that exists is used, and each name costs a lookup.
constexpr int kMaxFontFamilies = 8;

std::string_view FirstFamilies(std::string_view value) {
    int names = 0;
    char quote = 0;
    for (size_t p = 0; p < value.size(); ++p) {
        if (quote) {
            quote = value[p] == quote ? 0 : quote;
        } else if (value[p] == '"' || value[p] == '\'') {
            quote = value[p];
        } else if (value[p] == ',' && ++names == kMaxFontFamilies) {
            return value.substr(0, p);
        }
    }
    return value;
}

constexpr size_t kMaxDeclarationBytes = 512;

// The kept declarations of a style attribute, up to `budget` bytes written; comments go.
std::vector<Declaration> ParseStyle(std::string_view style, size_t budget, const Box& box = {}) {
    std::string text; // without comments
    for (size_t p = 0; p < style.size();) {
        if (style.substr(p, 2) == "/*") {
            const size_t e = style.find("*/", p + 2);
            p = e == std::string_view::npos ? style.size() : e + 2;
            text += ' ';
        } else {
            text += style[p++];
        }
    }
    std::vector<Declaration> kept;
    size_t used = 0;
    size_t start = 0;
    char quote = 0;
    int parens = 0;
    for (size_t p = 0; p <= text.size(); ++p) {
        const char c = p < text.size() ? text[p] : ';';
        if (quote) {
            quote = c == quote ? 0 : quote;
            if (p < text.size())
                continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        parens += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c != ';' || (parens > 0 && p < text.size()))
            continue;
        const std::string_view one = Trim(std::string_view(text).substr(start, p - start));
        start = p + 1;
        parens = 0;
        const size_t colon = one.find(':');
        if (colon == std::string_view::npos)
            continue;
        Declaration d{Lower(Trim(one.substr(0, colon))), {}};
        std::string_view value = Trim(one.substr(colon + 1));
        if (!IsKeptProperty(d.property))
            continue;
        if (d.property == "font-family" || d.property == "font")
            value = FirstFamilies(value);
        if (value.empty() || value.size() > kMaxDeclarationBytes)
            continue;
        d.value = CleanValue(value, d.property, box);
        if (d.value.empty())
            continue;
        used += d.property.size() + d.value.size() + 2;
        if (used > budget)
            break;
        kept.push_back(std::move(d));
    }
    return kept;
}

std::string JoinStyle(const std::vector<Declaration>& declarations) {
    std::string out;
    for (const Declaration& d : declarations) {
        if (!out.empty())
            out += ';';
        out += d.property + ':' + d.value;
    }
    return out;
}

// ---- Font sizes ---------------------------------------------------------------------------------

// A font-size value as a factor of the page's base size, for an element whose parent's is
// `parent`; negative when the value is none we can read (it then changes nothing we bound).
double FontFactor(std::string_view value, double parent) {
    const std::string v = Lower(Trim(value));
    struct Keyword {
        const char* name;
        double factor;
    } static const keywords[] = {{"xx-small", 0.6}, {"x-small", 0.75}, {"small", 0.89},   {"medium", 1.0},
                                 {"large", 1.2},    {"x-large", 1.5},  {"xx-large", 2.0}, {"xxx-large", 3.0}};
    for (const Keyword& k : keywords)
        if (v == k.name)
            return k.factor;
    if (v == "larger")
        return parent * 1.2;
    if (v == "smaller")
        return parent / 1.2;
    const size_t n = NumberLength(v, 0);
    if (n == 0)
        return -1;
    const double x = ParseNumber(v.substr(0, n));
    const std::string_view unit = std::string_view(v).substr(n);
    if (unit == "%")
        return parent * x / 100;
    if (unit == "em")
        return parent * x;
    if (unit == "ex" || unit == "ch")
        return parent * x / 2;
    if (unit == "rem")
        return x;
    const double px = unit == "px"                   ? x
                      : unit == "pt"                 ? x * 4 / 3
                      : unit == "pc"                 ? x * 16
                      : unit == "in"                 ? x * 96
                      : unit == "cm"                 ? x * 96 / 2.54
                      : unit == "mm"                 ? x * 96 / 25.4
                      : unit == "vw" || unit == "vh" ? x * 4.8
                                                     : -16;
    return px / 16;
}

// What a tag does to the size of its text, as the default style sheet has it.
double TagFontFactor(GumboTag tag, double parent) {
    switch (tag) {
    case GUMBO_TAG_BIG:
        return parent * 1.2;
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_H5:
        return parent * 0.83;
    case GUMBO_TAG_H1:
        return parent * 2;
    case GUMBO_TAG_H2:
        return parent * 1.5;
    case GUMBO_TAG_H3:
        return parent * 1.17;
    case GUMBO_TAG_H6:
        return parent * 0.67;
    default:
        return parent;
    }
}

// <font size>: 1 to 7, or relative to 3.
double FontSizeAttribute(std::string_view value) {
    static const double sizes[] = {0.63, 0.82, 1.0, 1.13, 1.5, 2.0, 3.0};
    value = Trim(value);
    if (value.empty())
        return -1;
    const bool relative = value[0] == '+' || value[0] == '-';
    const size_t n = NumberLength(value, 0);
    if (n == 0)
        return -1;
    const double x = std::trunc(ParseNumber(value.substr(0, n)));
    const double size = std::clamp(relative ? 3 + x : x, 1.0, 7.0);
    return sizes[static_cast<int>(size) - 1];
}

// ---- Attributes ---------------------------------------------------------------------------------

bool IsAddressAttribute(std::string_view name) {
    return In(name, {"href", "src", "cite", "background", "longdesc", "lowsrc", "dynsrc", "action", "poster",
                     "usemap", "data", "codebase", "formaction", "xlink:href", "srcset"});
}

bool IsLengthAttribute(std::string_view name) {
    return In(name, {"width", "height", "border", "cellpadding", "cellspacing", "hspace", "vspace", "size",
                     "marginwidth", "marginheight", "leftmargin", "topmargin"});
}

// An address that would run a script instead of naming a document.
bool IsScriptAddress(std::string_view value) {
    std::string scheme;
    for (char c : value) {
        if (static_cast<unsigned char>(c) <= ' ')
            continue; // browsers skip spaces and controls inside the scheme
        if (c == ':')
            break;
        scheme += AsciiLower(c);
        if (scheme.size() > 16)
            break;
    }
    return scheme == "javascript" || scheme == "vbscript" || scheme == "livescript";
}

// A presentational length ("300", "50%") within a few screens; the value as it is when it is.
std::string ClampAttributeLength(std::string_view value) {
    const std::string_view v = Trim(value);
    size_t p = 0;
    while (p < v.size() && v[p] >= '0' && v[p] <= '9')
        ++p;
    if (p == 0)
        return std::string(value);
    size_t q = p;
    if (q < v.size() && v[q] == '.')
        for (++q; q < v.size() && v[q] >= '0' && v[q] <= '9';)
            ++q;
    const bool percent = q < v.size() && v[q] == '%';
    const double bound = percent ? 400 : kMaxLengthPx;
    if (ParseNumber(v.substr(0, q)) <= bound)
        return std::string(value);
    return FormatNumber(bound) + (percent ? "%" : "");
}

// A presentational length in plain pixels ("300", "300px"); 0 for any other.
double AttributePixels(std::string_view value) {
    std::string_view v = Trim(value);
    if (v.ends_with("px"))
        v.remove_suffix(2);
    const size_t n = NumberLength(v, 0);
    return n > 0 && n == v.size() && v[0] != '-' ? ParseNumber(v) : 0;
}

// The factor a picture's width and height attributes are both scaled by where either is past the
// length bound: clamped on its own, the picture would be drawn out of shape.
double PictureSizeFactor(const GumboElement& e) {
    const GumboAttribute* width = gumbo_get_attribute(&e.attributes, "width");
    const GumboAttribute* height = gumbo_get_attribute(&e.attributes, "height");
    const double w = width ? AttributePixels(width->value) : 0,
                 h = height ? AttributePixels(height->value) : 0;
    if (e.tag != GUMBO_TAG_IMG || w <= 0 || h <= 0)
        return 1;
    return std::min(1.0, kMaxLengthPx / std::max(w, h));
}

bool IsAttributeName(std::string_view name) {
    if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsNameChar(c) || c == ':' || c == '.'; });
}

constexpr unsigned kMaxAttributes = 64;

// ---- Elements -----------------------------------------------------------------------------------

enum class Action {
    Keep,
    Unwrap, // the element goes, its content stays
    Drop,   // the element goes with its content
    AsPre,  // kept as preformatted text
};

Action ActionFor(GumboTag tag) {
    switch (tag) {
    // Style, script, frames and page-level elements; form controls the reader cannot submit; and
    // text that is no content of the entry (a title, a script's fallback for plug-ins).
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_SVG:
        return Action::Drop;
    // The page's own elements, plug-ins whose fallback is what a person reads, forms, and what
    // only a script-less reader shows.
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_UNKNOWN:
    case GUMBO_TAG_MATH:
        return Action::Unwrap;
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_PLAINTEXT:
        return Action::AsPre;
    default:
        return Action::Keep;
    }
}

bool IsTablePart(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
        return true;
    default:
        return false;
    }
}

bool IsVoid(GumboTag tag) {
    return IsVoidElement(gumbo_normalized_tagname(tag));
}

// Where a style sets the font size, and the size it makes.
struct FontSize {
    double factor;                      // of the page's base size
    Declaration* declaration = nullptr; // the declaration that sets it, if any
    size_t at = 0, length = 0;          // where in its value
};

// The last readable font size of the style decides; a shorthand's size is its first length.
// `font` is the element's size without its style.
FontSize ReadFontSize(std::vector<Declaration>& style, double font, double parentFont) {
    FontSize size{font};
    for (Declaration& d : style) {
        if (d.property == "font-size") {
            if (const double f = FontFactor(d.value, parentFont); f >= 0)
                size = FontSize{f, &d, 0, d.value.size()};
        } else if (d.property == "font") {
            for (size_t p = 0; p < d.value.size();) {
                const size_t end = std::min(d.value.find_first_of(" /", p), d.value.size());
                const std::string_view token = std::string_view(d.value).substr(p, end - p);
                const bool length =
                    !token.empty() && (token.back() == '%' || (token.back() >= 'a' && token.back() <= 'z'));
                if (const double f = FontFactor(token, parentFont);
                    f >= 0 && (length || std::isalpha(static_cast<unsigned char>(token[0])))) {
                    size = FontSize{f, &d, p, token.size()};
                    break;
                }
                p = end + 1;
            }
        }
    }
    return size;
}

// Elements whose box is inline unless their style says otherwise.
bool IsInlineTag(GumboTag tag) {
    return In(gumbo_normalized_tagname(tag),
              {"a",    "abbr",   "acronym", "b",   "bdi",  "bdo",  "big", "cite", "code",
               "data", "del",    "dfn",     "em",  "font", "i",    "ins", "kbd",  "label",
               "mark", "nobr",   "q",       "rp",  "rt",   "ruby", "s",   "samp", "small",
               "span", "strike", "strong",  "sub", "sup",  "time", "tt",  "u",    "var"});
}

// Whether the element's box is an inline box of text.
bool IsInlineText(GumboTag tag, const std::vector<Declaration>& style) {
    auto keyword = [](const std::string& value) {
        const std::string v = Lower(value);
        return v.substr(0, v.find_first_of(" \t\n\r\f!"));
    };
    bool inlineBox = IsInlineTag(tag);
    for (const Declaration& d : style) {
        if (d.property == "display")
            inlineBox = keyword(d.value) == "inline";
        else if (d.property == "float" && keyword(d.value) != "none")
            inlineBox = false;
    }
    return inlineBox;
}

class Writer {
public:
    // `maxBytes`: what may be written, besides the end tags of what is open when it is spent.
    Writer(const CleanBounds& b, size_t maxBytes) : b_(b), maxBytes_(maxBytes) {}

    std::string Run(const GumboNode* root, bool* cut) {
        stack_.push_back(Open{root, 0, {}, 1.0, false, false, 0});
        while (!stack_.empty() && !stop_) {
            Open& top = stack_.back();
            const GumboVector& children = top.node->v.element.children;
            if (top.next >= children.length) {
                out_ += top.endTag;
                stack_.pop_back();
                continue;
            }
            Visit(static_cast<const GumboNode*>(children.data[top.next++]));
        }
        // Cut short: what is open closes.
        for (size_t k = stack_.size(); k-- > 0;)
            out_ += stack_[k].endTag;
        if (cut)
            *cut = cut_;
        return std::move(out_);
    }

private:
    struct Open {
        const GumboNode* node;
        unsigned next;
        std::string endTag; // empty when the element was not written
        double font;        // factor of the base size
        bool link;          // inside a link
        bool table;         // inside a written table, outside its cells
        int depth;          // written elements around the content
    };

    void Visit(const GumboNode* node) {
        const Open parent = stack_.back(); // a copy: the stack grows below
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            WriteText(node->v.text.text);
            return;
        case GUMBO_NODE_ELEMENT:
            break;
        default: // comments, templates
            return;
        }
        const GumboElement& e = node->v.element;
        Action action = ActionFor(e.tag);
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            action = Action::Drop;
        } else if (e.tag_namespace == GUMBO_NAMESPACE_MATHML) {
            // Formulas show as their text; their source for other programs does not.
            const bool annotation = e.tag == GUMBO_TAG_ANNOTATION_XML ||
                                    (e.original_tag.length >= 11 &&
                                     Lower(std::string_view(e.original_tag.data + 1, 10)) == "annotation");
            action = annotation ? Action::Drop : Action::Unwrap;
        } else if (e.tag == GUMBO_TAG_A && parent.link) {
            action = Action::Unwrap; // the parser never nests links: one made so would be split
        } else if (IsTablePart(e.tag) && !parent.table) {
            action = Action::Unwrap; // the parts of a table that was flattened
        }
        if (action == Action::Drop)
            return;
        // Deeper than the bound, an element is flattened into its parent; a table, with its parts.
        const int room = e.tag == GUMBO_TAG_TABLE ? 4 : 1;
        if (action != Action::Unwrap && !IsVoid(e.tag) && parent.depth + room > b_.maxDepth) {
            action = Action::Unwrap;
            cut_ = true;
        }
        if (action == Action::Unwrap) {
            const bool table = parent.table && e.tag != GUMBO_TAG_TABLE;
            stack_.push_back(Open{node, 0, {}, parent.font, parent.link, table, parent.depth});
            return;
        }
        if (elements_ >= b_.maxElements) {
            cut_ = stop_ = true;
            return;
        }
        ++elements_;
        const char* name = action == Action::AsPre ? "pre" : gumbo_normalized_tagname(e.tag);
        const size_t before = out_.size();
        const double font = StartTag(e, name, parent.font);
        if (out_.size() > maxBytes_) {
            out_.resize(before);
            cut_ = stop_ = true;
            return;
        }
        if (IsVoid(e.tag)) {
            cut_ = cut_ || e.children.length > 0; // content that a void element cannot show
            return;
        }
        // The parser drops a newline right after a pre's start tag: one that is content doubles.
        if ((action == Action::AsPre || e.tag == GUMBO_TAG_PRE) && e.children.length > 0) {
            const auto* first = static_cast<const GumboNode*>(e.children.data[0]);
            if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
                first->v.text.text[0] == '\n')
                out_ += '\n';
        }
        const bool table = e.tag == GUMBO_TAG_TABLE || (parent.table && e.tag != GUMBO_TAG_TD &&
                                                        e.tag != GUMBO_TAG_TH && e.tag != GUMBO_TAG_CAPTION);
        stack_.push_back(Open{node, 0, std::string("</") + name + ">", font,
                              parent.link || e.tag == GUMBO_TAG_A, table, parent.depth + 1});
    }

    // At the bound of bytes, the text is cut and nothing after it is written.
    void WriteText(std::string_view text) {
        if (!AppendText(out_, text, false, maxBytes_))
            cut_ = stop_ = true;
    }

    // Writes the start tag with the attributes kept; returns the element's font factor.
    double StartTag(const GumboElement& e, const char* name, double parentFont) {
        double font = TagFontFactor(e.tag, parentFont);
        const GumboAttribute* fontSize = nullptr;
        const GumboAttribute* styleAttribute = nullptr;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            if (std::string_view(a->name) == "style" && !styleAttribute)
                styleAttribute = a;
            else if (e.tag == GUMBO_TAG_FONT && std::string_view(a->name) == "size")
                fontSize = a;
        }
        if (fontSize)
            if (const double f = FontSizeAttribute(fontSize->value); f > 0)
                font = f;
        std::vector<Declaration> style;
        const size_t room = b_.maxEntryStyleBytes - std::min(styleBytes_, b_.maxEntryStyleBytes);
        const size_t budget = std::min(b_.maxStyleBytes, room);
        if (styleAttribute)
            style = ParseStyle(styleAttribute->value, budget);
        FontSize size = ReadFontSize(style, font, parentFont);
        // Lengths that depend on the box: its font, and whether it is an inline box of text.
        const Box box{IsInlineText(e.tag, style), std::clamp(size.factor, kMinFontFactor, kMaxFontFactor)};
        if (styleAttribute && (box.inlineText || box.font != Box{}.font)) {
            style = ParseStyle(styleAttribute->value, budget, box);
            size = ReadFontSize(style, font, parentFont);
        }
        font = size.factor;
        bool dropFontSize = false;
        const double bounded = box.font;
        if (bounded != font) {
            const std::string em = FormatNumber(bounded / parentFont) + "em";
            if (size.declaration) {
                size.declaration->value.replace(size.at, size.length, em);
            } else {
                style.push_back(Declaration{"font-size", em});
                dropFontSize = fontSize != nullptr;
            }
            font = bounded;
        }

        out_ += '<';
        out_ += name;
        const double sizeFactor = PictureSizeFactor(e);
        unsigned written = 0;
        for (unsigned i = 0; i < e.attributes.length && written < kMaxAttributes; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            const std::string_view attr(a->name);
            std::string_view value(a->value);
            std::string clamped;
            if (!IsAttributeName(attr) || attr.starts_with("on") || attr == "style" ||
                (a == fontSize && dropFontSize))
                continue;
            if (IsAddressAttribute(attr)) {
                if (value.size() > b_.maxAddressBytes || IsScriptAddress(value))
                    continue;
            } else if (sizeFactor < 1 && (attr == "width" || attr == "height")) {
                clamped = FormatNumber(AttributePixels(value) * sizeFactor);
                value = clamped;
            } else if (IsLengthAttribute(attr) && e.tag != GUMBO_TAG_FONT) {
                clamped = ClampAttributeLength(value);
                value = clamped;
            } else {
                value = Shorten(value, b_.maxAttributeBytes);
            }
            out_ += ' ';
            out_ += attr;
            out_ += "=\"";
            AppendText(out_, value, true);
            out_ += '"';
            ++written;
        }
        if (!style.empty()) {
            const std::string text = JoinStyle(style);
            styleBytes_ += text.size();
            out_ += " style=\"";
            AppendText(out_, text, true);
            out_ += '"';
        }
        out_ += '>';
        return font;
    }

    const CleanBounds& b_;
    const size_t maxBytes_;
    std::string out_;
    std::vector<Open> stack_;
    int elements_ = 0;
    size_t styleBytes_ = 0;
    bool cut_ = false, stop_ = false;
};

// The text of `source` without its markup: what is left when no parse of it fits the budget.
std::string TextOnly(std::string_view source) {
    std::string out;
    bool inTag = false;
    for (char c : source) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return out;
}

void AppendNote(std::string& out) {
    out += "<div style=\"margin:1em 0;font-style:italic\">";
    out += kPageCutNote;
    out += "</div>";
}

} // namespace

std::string CleanEntry(std::string_view markup, const CleanBounds& bounds, bool* cut) {
    bool wasCut = markup.size() > bounds.maxSourceBytes;
    const std::string_view source = Shorten(markup, bounds.maxSourceBytes);
    // The linear pass first: the parser never sees more elements, depth, words or attributes than
    // a page may have. When even so its repairs take more memory than the budget, shorter starts
    // of the entry are tried, and at last its text alone.
    std::string out;
    bool done = false;
    for (int elements : {HtmlBounds{}.maxElements, 2000, 400, 0}) {
        HtmlBounds pre;
        pre.maxElements = elements;
        bool preCut = false;
        const std::string bounded = elements > 0 ? BoundPage(source, pre, &preCut) : TextOnly(source);
        ParseArena arena(bounds.parseFixedBytes + bounds.parseBytesPerSourceByte * bounded.size());
        if (const GumboOutput* parsed = arena.Parse(bounded)) {
            bool writerCut = false;
            const size_t maxBytes =
                bounds.writtenFixedBytes + bounds.writtenBytesPerSourceByte * source.size();
            out = Writer(bounds, maxBytes).Run(parsed->root, &writerCut);
            wasCut = wasCut || preCut || writerCut || elements != HtmlBounds{}.maxElements;
            done = true;
            break;
        }
    }
    if (!done) {
        out.clear();
        wasCut = true;
    }
    if (wasCut && out.find(kPageCutNote) == std::string::npos)
        AppendNote(out);
    if (cut)
        *cut = wasCut;
    return out;
}

std::string CleanStyle(std::string_view style) {
    return JoinStyle(ParseStyle(style, std::string::npos));
}

} // namespace html
