#include "acquisition/CodePage.h"

#include "platform/xml/XmlRepair.h"

#include <algorithm>

namespace {

struct Charset {
    std::string_view name;
    UINT codePage;
};

constexpr Charset kCharsets[] = {
    {"utf8", 65001},    {"utf-8", 65001},   {"utf7", 65000},   {"utf-7", 65000},  {"iso-8859-1", 1252},
    {"big5", 950},      {"big-5", 950},     {"gb2312", 936},   {"gbk", 936},      {"euc-kr", 949},
    {"shift-jis", 932}, {"shift_jis", 932}, {"euc-jp", 20932}, {"euc_jp", 20932},
};

struct IconvName {
    UINT codePage;
    const char* charset;
};

constexpr IconvName kIconvNames[] = {
    {CP_ACP, "UTF-8"}, {65001, "UTF-8"}, {65000, "UTF-7"}, {1252, "WINDOWS-1252"}, {950, "CP950"},
    {936, "CP936"},    {949, "CP949"},   {932, "CP932"},   {20932, "EUC-JP"},
};

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of `key` inside `tag` ("key=value", "key = 'value'", "key=\"value\""); npos-free: an
// absent key gives nullopt, an empty value an empty name.
std::optional<std::string_view> AttributeValue(std::string_view tag, std::string_view key) {
    size_t pos = 0;
    while ((pos = tag.find(key, pos)) != std::string_view::npos) {
        size_t at = pos + key.size();
        pos = at;
        while (at < tag.size() && IsSpace(tag[at]))
            ++at;
        if (at >= tag.size() || tag[at] != '=')
            continue;
        ++at;
        while (at < tag.size() && IsSpace(tag[at]))
            ++at;
        if (at < tag.size() && (tag[at] == '"' || tag[at] == '\''))
            ++at;
        const size_t end = tag.find_first_of("\"'; \t\r\n/?>", at);
        return tag.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    }
    return std::nullopt;
}

// The text from `start` up to the next '>' (or the end).
std::string_view TagAt(std::string_view text, size_t start) {
    const size_t end = text.find('>', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

} // namespace

UINT CharsetToCodePage(std::string_view name) {
    const std::string lower = ToLowerAscii(name);
    for (const auto& c : kCharsets)
        if (lower == c.name)
            return c.codePage;
    return 0;
}

namespace {

// The charset names a body declares: its first meta tag's charset, and its XML declaration's
// encoding; each absent when not declared.
struct DeclaredCharsets {
    std::optional<std::string> meta;
    std::optional<std::string> xml;
};

// The first place from `from` on where `lowerNeedle` (lower case) stands in `text` in any case.
size_t FindNoCase(std::string_view text, std::string_view lowerNeedle, size_t from) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t at = text.find(lowerNeedle.front(), from); at != std::string_view::npos;
         at = text.find(lowerNeedle.front(), at + 1)) {
        if (text.size() - at < lowerNeedle.size())
            break;
        size_t i = 1;
        while (i < lowerNeedle.size() && lower(text[at + i]) == lowerNeedle[i])
            ++i;
        if (i == lowerNeedle.size())
            return at;
    }
    return std::string_view::npos;
}

// The value of `key` in the tag at `start`, in lower case as the declarations are compared.
std::optional<std::string> TagAttribute(std::string_view text, size_t start, std::string_view key) {
    const std::string tag = ToLowerAscii(TagAt(text, start));
    if (const auto value = AttributeValue(tag, key))
        return std::string(*value);
    return std::nullopt;
}

// Where browsers look for a meta charset: in the head, near the start.
constexpr size_t kMetaReach = 32 * 1024;

// The first element's name in lower case (after a declaration, comments, a DOCTYPE and blanks);
// empty when the text begins otherwise.
std::string FirstElementName(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size() && at < kMetaReach) {
        if (IsSpace(bytes[at])) {
            ++at;
            continue;
        }
        if (bytes[at] != '<')
            return {};
        const std::string_view rest = bytes.substr(at);
        size_t end = std::string_view::npos;
        if (rest.starts_with("<!--")) {
            end = rest.find("-->", 4);
            if (end != std::string_view::npos)
                end += 2;
        } else if (rest.starts_with("<?")) {
            end = rest.find("?>", 2);
            if (end != std::string_view::npos)
                end += 1;
        } else if (rest.starts_with("<!")) {
            end = MarkupDeclarationEnd(rest);
        } else {
            const size_t stop = rest.find_first_of(" \t\r\n/>", 1);
            return ToLowerAscii(rest.substr(1, stop == std::string_view::npos ? rest.size() - 1 : stop - 1));
        }
        if (end == std::string_view::npos)
            return {};
        at += end + 1;
    }
    return {};
}

// A meta tag names the charset of an HTML page only: in a feed one can stand inside an entry's
// quoted markup, and says nothing of the document.
bool MetaCanDeclare(std::string_view bytes, bool xmlMediaType) {
    if (xmlMediaType)
        return false;
    std::string_view start = bytes;
    if (start.starts_with("\xEF\xBB\xBF"))
        start.remove_prefix(3);
    while (!start.empty() && IsSpace(start.front()))
        start.remove_prefix(1);
    if (start.starts_with("<?xml"))
        return false;
    const std::string root = FirstElementName(start);
    return root != "rss" && root != "feed" && root != "rdf:rdf" && root != "channel";
}

// Bodies run to megabytes: the declarations are looked for in place, only the tags that hold
// them lower-cased.
DeclaredCharsets FindDeclaredCharsets(std::string_view bytes, bool xmlMediaType) {
    DeclaredCharsets out;
    const bool page = MetaCanDeclare(bytes, xmlMediaType);
    if (page) {
        std::string_view head = bytes.substr(0, kMetaReach);
        for (std::string_view end : {"</head", "<body"})
            head = head.substr(0, FindNoCase(head, end, 0));
        for (size_t meta = FindNoCase(head, "<meta", 0); meta != std::string_view::npos && !out.meta;
             meta = FindNoCase(head, "<meta", meta + 5)) {
            // The first declared charset decides; a meta tag without one is skipped.
            out.meta = TagAttribute(bytes, meta, "charset");
        }
    }
    // A document's declaration opens it; further on, one stands in quoted markup (a page may
    // still carry one after its meta tags).
    const size_t xml = FindNoCase(bytes, "<?xml", 0);
    if (xml != std::string_view::npos && (page || bytes.find_first_not_of("\xEF\xBB\xBF \t\r\n") == xml))
        out.xml = TagAttribute(bytes, xml, "encoding");
    return out;
}

const char* IconvNameOf(UINT codePage) {
    for (const auto& n : kIconvNames)
        if (n.codePage == codePage)
            return n.charset;
    return "UTF-8";
}

// A charset that iconv knows and that writes ASCII as ASCII. The declaration was found as ASCII
// text, so a body declaring a wider charset ("utf-16" without its byte-order mark) is not in it.
bool IsAsciiCharset(const std::string& name) {
    if (name.empty() || name.size() > 40 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.:()") != std::string::npos)
        return false;
    static constexpr std::string_view kProbe = "<?xml encoding=\"'>aZ09";
    std::u16string decoded;
    return MultiByteToWide(kProbe, name.c_str(), decoded) && decoded == u"<?xml encoding=\"'>aZ09";
}

// A body in UTF-16 or UTF-32 without a byte-order mark still begins with its XML declaration, in
// its own width and byte order: the charset those first bytes are in; null when they are none of
// the four. With `labelledWide` (its server named UTF-16 or UTF-32) its first tag tells as well,
// after blanks perhaps: the label may not say the byte order, and a body without a declaration
// has nothing else to tell it by.
const char* WideDeclarationCharset(std::string_view bytes, bool labelledWide) {
    struct Wide {
        const char* charset;
        size_t width;
        size_t at; // where the ASCII byte stands in each character
    };
    static constexpr Wide kWide[] = {
        {"UTF-32BE", 4, 3}, {"UTF-32LE", 4, 0}, {"UTF-16BE", 2, 1}, {"UTF-16LE", 2, 0}};
    for (const Wide& wide : kWide) {
        const auto widen = [&wide](std::string_view ascii) {
            std::string pattern(ascii.size() * wide.width, '\0');
            for (size_t i = 0; i < ascii.size(); ++i)
                pattern[i * wide.width + wide.at] = ascii[i];
            return pattern;
        };
        if (bytes.starts_with(widen("<?xml")))
            return wide.charset;
        if (!labelledWide)
            continue;
        std::string_view rest = bytes;
        const auto blank = [&](std::string_view text) {
            for (char c : std::string_view(" \t\r\n"))
                if (text.starts_with(widen(std::string_view(&c, 1))))
                    return true;
            return false;
        };
        for (size_t blanks = 0; blanks < 256 && blank(rest); ++blanks)
            rest.remove_prefix(wide.width);
        if (rest.starts_with(widen("<")))
            return wide.charset;
    }
    return nullptr;
}

// A charset in which every byte is a character of its own (or none). Each high byte is given
// doubled: a double-byte charset reads some of those pairs as one character.
bool IsSingleByteCharset(const std::string& name) {
    std::string probe;
    for (int b = 0x80; b <= 0xFF; ++b)
        probe.append(2, static_cast<char>(b));
    std::u16string decoded;
    return MultiByteToWide(probe, name.c_str(), decoded) && decoded.size() == probe.size();
}

bool HasNonAscii(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

// Servers label what they do not know with a default single-byte charset ("iso-8859-1"): a body
// that is well-formed UTF-8 with non-ASCII bytes in it is UTF-8 whatever that label says, since
// text meant in such a charset is hardly ever also well-formed UTF-8.
std::string TransportCharset(std::string_view bytes, const std::string& name) {
    if (name != "UTF-8" && HasNonAscii(bytes) && IsWellFormedUtf8(bytes) && IsSingleByteCharset(name))
        return "UTF-8";
    return name;
}

} // namespace

UINT DetectTextCodePage(std::string_view bytes) {
    const DeclaredCharsets declared = FindDeclaredCharsets(bytes, false);
    for (const auto& name : {declared.meta, declared.xml})
        if (name)
            if (const UINT cp = CharsetToCodePage(*name))
                return cp;
    return CP_UTF8;
}

std::string CharsetOfContentType(std::string_view contentType) {
    const std::string lower = ToLowerAscii(contentType);
    const size_t semicolon = lower.find(';');
    if (semicolon == std::string::npos)
        return {};
    // Parameters only: "charset" in the media type itself names nothing.
    const auto name = AttributeValue(std::string_view(lower).substr(semicolon), "charset");
    return name ? std::string(*name) : std::string();
}

bool IsXmlMediaType(std::string_view contentType) {
    std::string type = ToLowerAscii(contentType.substr(0, contentType.find(';')));
    type.erase(0, type.find_first_not_of(" \t"));
    type.erase(type.find_last_not_of(" \t") + 1);
    return type == "text/xml" || type == "application/xml" || type.ends_with("+xml");
}

namespace {

// The charset a name stands for, as an iconv name, by the rules for a server's label; none when
// the name is of no use.
std::optional<std::string> LabelledCharset(std::string_view bytes, std::string_view label) {
    const std::string name = ToLowerAscii(label);
    if (const UINT cp = CharsetToCodePage(name))
        return TransportCharset(bytes, IconvNameOf(cp));
    if (IsAsciiCharset(name))
        return TransportCharset(bytes, name);
    return std::nullopt;
}

// A charset with no character above 0x7F ("us-ascii", "ansi_x3.4-1968"): each such byte decodes
// alone, to U+FFFD (UTF-8 turns each into U+FFFD too, but only as a byte of no sequence).
bool IsSevenBitCharset(const std::string& name) {
    std::string probe;
    for (int b = 0x80; b <= 0xFF; ++b)
        probe += static_cast<char>(b);
    std::u16string decoded;
    return name != "UTF-8" && MultiByteToWide(probe, name.c_str(), decoded) && decoded.size() == probe.size() &&
           std::all_of(decoded.begin(), decoded.end(), [](char16_t c) { return c == u'\xFFFD'; });
}

// The charset a server's label gives the body in. An ASCII label on a body with bytes above 0x7F
// (not UTF-8, which its label already gave way to) stands for windows-1252, as browsers read it:
// those bytes are that text's characters, not U+FFFD.
std::string TransportReading(std::string_view bytes, const std::string& transport) {
    return HasNonAscii(bytes) && IsSevenBitCharset(transport) ? "WINDOWS-1252" : transport;
}

// Whether the body can be in the charset a server's label gave: a UTF-8 label needs well-formed
// UTF-8, a single-byte one a character for every byte ("us-ascii" none above 0x7F). Other
// labels are taken at their word.
bool BodyFitsLabel(std::string_view bytes, const std::string& charset) {
    if (charset == "UTF-8")
        return IsWellFormedUtf8(bytes);
    if (!HasNonAscii(bytes) || !IsSingleByteCharset(charset))
        return true;
    std::u16string decoded;
    return MultiByteToWide(bytes, charset.c_str(), decoded) && decoded.find(u'\xFFFD') == std::u16string::npos;
}

// The charset a declaration names, as an iconv name; none when it is of no use.
std::optional<std::string> DeclaredCharset(const std::optional<std::string>& name) {
    if (!name)
        return std::nullopt;
    if (const UINT cp = CharsetToCodePage(*name))
        return IconvNameOf(cp);
    if (IsAsciiCharset(*name))
        return *name;
    return std::nullopt;
}

} // namespace

std::string DetectTextCharset(std::string_view bytes, std::string_view transportCharset, bool xmlMediaType) {
    // A byte-order mark says it all (UTF-32's marks begin like UTF-16's, so they go first).
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        return "UTF-32LE";
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return "UTF-32BE";
    if (bytes.starts_with("\xFF\xFE"))
        return "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF"))
        return "UTF-16BE";
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return "UTF-8";
    const std::string label = ToLowerAscii(transportCharset);
    if (const char* wide =
            WideDeclarationCharset(bytes, label.starts_with("utf-16") || label.starts_with("utf-32")))
        return wide;
    const DeclaredCharsets declared = FindDeclaredCharsets(bytes, xmlMediaType);
    const std::optional<std::string> transport = LabelledCharset(bytes, transportCharset);
    // An XML document's server has the last word on its charset; only a label that the body
    // cannot be in (UTF-8 or a single-byte charset) gives way to what the document declares.
    if (xmlMediaType && transport && !(DeclaredCharset(declared.xml) && !BodyFitsLabel(bytes, *transport)))
        return TransportReading(bytes, *transport);
    for (const auto& name : {declared.meta, declared.xml})
        if (const auto charset = DeclaredCharset(name))
            return *charset;
    // Neither a mark nor a declaration: what the server said the body is in.
    return transport ? TransportReading(bytes, *transport) : "UTF-8";
}

std::optional<std::u16string> DecodeText(std::string_view bytes, std::string_view transportCharset,
                                         bool xmlMediaType) {
    std::u16string out;
    if (!MultiByteToWide(bytes, DetectTextCharset(bytes, transportCharset, xmlMediaType).c_str(), out))
        return std::nullopt;
    return out;
}

std::optional<std::u16string> DecodeBody(std::string_view bytes, std::string_view contentType) {
    std::optional<std::u16string> text =
        DecodeText(bytes, CharsetOfContentType(contentType), IsXmlMediaType(contentType));
    if (text && bytes.size() > 2 && text->size() >= 2 && (*text)[0] == u'\xFEFF' && (*text)[1] == u'<')
        text->erase(0, 1);
    return text;
}

std::optional<size_t> Utf8BodyStart(std::string_view bytes, std::string_view contentType) {
    if (!bytes.empty() &&
        DetectTextCharset(bytes, CharsetOfContentType(contentType), IsXmlMediaType(contentType)) == "UTF-8" &&
        IsWellFormedUtf8(bytes))
        return bytes.starts_with("\xEF\xBB\xBF<") ? 3 : 0;
    return std::nullopt;
}

std::string BodyAsUtf8(std::string_view bytes, std::string_view contentType) {
    if (const std::optional<size_t> start = Utf8BodyStart(bytes, contentType))
        return std::string(bytes.substr(*start));
    const std::optional<std::u16string> text = DecodeBody(bytes, contentType);
    return text ? WideToUtf8(*text) : std::string();
}

std::string ListAsUtf8(std::string_view bytes, std::string_view contentType) {
    static constexpr std::string_view kUnlabelled = "application/xml; charset=us-ascii";
    return BodyAsUtf8(bytes, CharsetOfContentType(contentType).empty() ? kUnlabelled : contentType);
}

size_t FindBytes(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle);
}

std::optional<std::u16string> AnsiToWide(std::string_view bytes, UINT codePage) {
    for (const auto& n : kIconvNames) {
        if (n.codePage == codePage) {
            std::u16string out;
            if (!MultiByteToWide(bytes, n.charset, out))
                return std::nullopt;
            return out;
        }
    }
    return std::nullopt;
}
