#include "platform/xml/XmlRepair.h"

#include <algorithm>
#include <cctype>
#include <libxml/HTMLparser.h>
#include <libxml/valid.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const xmlChar* XChars(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

// ---- What recovery is given ----
//
// libxml2's recovery drops every named reference once a document has had an error, reads a '<'
// that opens no tag as a broken one, makes an empty element of a start tag it cannot read and
// lets any end tag close whatever element is open. So the text is put right before it reads it:
// references are spelled as character references, stray '<' and '&' as the characters they are,
// start tags are written as libxml2 reads them, and end tags close what is open up to their own
// element. Where the writer's meaning is plain it is read so: an end tag names its element in any
// case, an element empty by nature is empty, a field of text ends where a tag that cannot stand in
// it starts, and an entry's start closes whatever the previous one left open. Only text that ends
// before its root element closes cannot be put right.

constexpr size_t kMaxRepairDepth = 256; // libxml2's own nesting limit
constexpr size_t npos = std::string_view::npos;

// Fields of text that feeds and their entries hold (lower case): one left open ends at the start
// of anything a field of a feed or entry is (kEndsField).
constexpr std::string_view kTextFields[] = {"title",
                                            "link",
                                            "guid",
                                            "pubdate",
                                            "lastbuilddate",
                                            "description",
                                            "comments",
                                            "category",
                                            "author",
                                            "dc:date",
                                            "dc:creator",
                                            "dc:subject",
                                            "dc:title",
                                            "dc:description",
                                            "updated",
                                            "published",
                                            "id",
                                            "content:encoded",
                                            "itunes:duration",
                                            "itunes:author",
                                            "itunes:subtitle",
                                            "itunes:summary",
                                            "itunes:explicit",
                                            "itunes:keywords",
                                            "itunes:episode",
                                            "itunes:season",
                                            "itunes:episodetype",
                                            "itunes:title",
                                            "media:title",
                                            "media:description"};
// What else starts a field of a feed or entry, besides the fields of text and every name under the
// feeds' own prefixes; none of them is HTML, which a description may hold written out.
constexpr std::string_view kOtherFields[] = {
    "item",      "entry",     "enclosure", "content", "rights",    "subtitle",       "language",
    "copyright", "generator", "docs",      "ttl",     "textinput", "managingeditor", "webmaster",
    "skiphours", "skipdays",  "logo",      "icon",    "rating"};
constexpr std::string_view kFieldPrefixes[] = {
    "dc:",    "itunes:", "media:",      "atom:",   "atom10:",  "content:",
    "slash:", "wfw:",    "feedburner:", "georss:", "podcast:", "googleplay:"};
// Elements that never hold anything, in feeds and in the HTML that descriptions carry: one written
// without its '/' is empty still.
constexpr std::string_view kEmptyByNature[] = {
    "enclosure",       "br",           "img", "hr",    "meta", "input", "cloud", "media:content",
    "media:thumbnail", "itunes:image", "wbr", "param", "col",  "area",  "base",  "embed"};

template <size_t N> bool OneOf(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string Lower(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsTextField(std::string_view lower) {
    return OneOf(lower, kTextFields);
}

bool EndsField(std::string_view lower) {
    if (IsTextField(lower) || OneOf(lower, kOtherFields))
        return true;
    return std::any_of(std::begin(kFieldPrefixes), std::end(kFieldPrefixes),
                       [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

// Whether `written` is `meant` misspelt: at most one letter in three wrong (one added, dropped,
// changed or two swapped), and never more than two.
bool Misspelt(std::string_view written, std::string_view meant) {
    constexpr size_t kLongest = 24; // past any field's name
    const size_t a = written.size(), b = meant.size();
    const size_t longest = std::max(a, b);
    if (longest > kLongest || (a > b ? a - b : b - a) > 2)
        return false;
    // Optimal string alignment distance.
    size_t d[kLongest + 1][kLongest + 1];
    for (size_t i = 0; i <= a; ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b; ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a; ++i)
        for (size_t j = 1; j <= b; ++j) {
            const size_t cost = written[i - 1] == meant[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && written[i - 1] == meant[j - 2] && written[i - 2] == meant[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    const size_t distance = d[a][b];
    return distance > 0 && distance <= 2 && distance * 3 <= longest;
}

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Length of the reference at `at` ("&amp;", "&#38;", "&#x26;"); 0 when the '&' there opens none.
size_t ReferenceLength(std::string_view text, size_t at) {
    size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && text[i] == 'x';
        i += hex ? 1 : 0;
        const size_t digits = i;
        while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0
                                       : text[i] >= '0' && text[i] <= '9'))
            ++i;
        return i > digits && i < text.size() && text[i] == ';' ? i + 1 - at : 0;
    }
    if (i >= text.size() || !IsNameStart(text[i]))
        return 0;
    while (i < text.size() && IsNameChar(text[i]))
        ++i;
    return i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

// Whether a character reference ("&#38;", "&#x26;") stands for a character XML 1.0 carries.
bool IsXmlCharacter(std::string_view reference) {
    const bool hex = reference[2] == 'x';
    const std::string_view digits = reference.substr(hex ? 3 : 2, reference.size() - (hex ? 4 : 3));
    unsigned long code = 0;
    for (char c : digits) {
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(c))
                                                                       ? c - '0'
                                                                       : std::tolower(c) - 'a' + 10);
        if (code > 0x10FFFF)
            return false;
    }
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
}

std::string CharacterReference(unsigned code) {
    return "&#" + std::to_string(code) + ";";
}

// A comment's text as libxml2 reads it without complaint: a "--" inside it is an error that the
// parser's recovery answers by copying all of the comment read so far, at each one.
void AppendCommentText(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        out += text[i] == '-' && (i + 1 == text.size() || text[i + 1] == '-') ? ' ' : text[i];
}

class Repairer {
public:
    Repairer(std::string_view in, std::span<const std::string_view> unnested) : in_(in), unnested_(unnested) {
        out_.reserve(in.size() + in.size() / 16);
    }

    // The text put right; false when it ends before its root element closes.
    bool Repair(std::string& out) {
        while (at_ < in_.size() && !rootClosed_) {
            const size_t special = in_.find_first_of("<&>", at_);
            const size_t end = special == npos ? in_.size() : special;
            out_.append(in_.substr(at_, end - at_));
            at_ = end;
            if (at_ == in_.size())
                break;
            if (in_[at_] == '&')
                Reference(false, in_.size());
            else if (in_[at_] == '>')
                GreaterThan();
            else if (!Markup()) {
                if (held_ == npos)
                    return false;
                // Entries written past the feed's end that end inside markup: the feed as it
                // stood at its end.
                out_.resize(held_);
                out_ += heldClose_;
                open_.clear();
                rootClosed_ = true;
            }
        }
        if (held_ != npos)
            CloseDownTo(0);
        out = std::move(out_);
        return rootClosed_;
    }

private:
    struct Open {
        std::string name;  // as written
        std::string lower; // compared in any case
    };

    // "]]>" may not stand in text.
    void GreaterThan() {
        out_ += at_ >= 2 && in_[at_ - 1] == ']' && in_[at_ - 2] == ']' ? "&#62;" : ">";
        ++at_;
    }

    // The reference at '&' as a character reference, or the '&' as a character; in an attribute
    // value quotes are spelled out too.
    void Reference(bool inAttribute, size_t limit) {
        const size_t length = ReferenceLength(in_.substr(0, limit), at_);
        if (length == 0) {
            out_ += "&#38;";
            ++at_;
            return;
        }
        const std::string_view reference = in_.substr(at_, length);
        at_ += length;
        if (reference[1] == '#') {
            // One to a character XML cannot carry (NUL, a surrogate, past U+10FFFF) would be
            // dropped without a trace: it stands as U+FFFD, as such a character in the text does.
            out_ += IsXmlCharacter(reference) ? std::string(reference) : CharacterReference(0xFFFD);
            return;
        }
        const std::string name(reference.substr(1, length - 2));
        static constexpr std::pair<std::string_view, unsigned> kPredefined[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [predefined, code] : kPredefined)
            if (name == predefined) {
                out_ += CharacterReference(code);
                return;
            }
        if (const auto declared = declared_.find(name); declared != declared_.end()) {
            // Spelled out no further than the document's own size, so that no small document
            // grows huge; past that, and when it holds markup, libxml2 reads it as declared.
            if (!declared->second || spelled_ + declared->second->size() > in_.size()) {
                out_ += reference;
                return;
            }
            spelled_ += declared->second->size();
            for (char c : *declared->second)
                out_ += c == '"' || (inAttribute && c == '\'') ? CharacterReference(c) : std::string(1, c);
            return;
        }
        if (const htmlEntityDesc* html = htmlEntityLookup(XChars(name))) {
            out_ += CharacterReference(html->value);
            return;
        }
        out_ += "&#38;"; // a name nobody knows stays as written
        out_ += reference.substr(1);
    }

    // At '<': false when the text ends inside what it opens.
    bool Markup() {
        const std::string_view rest = in_.substr(at_);
        for (const Section& section : kSections)
            if (rest.starts_with(section.open))
                return CopySection(section);
        if (rest.starts_with("<!DOCTYPE") && !rootSeen_)
            return Doctype();
        if (rest.starts_with("</"))
            return EndTag();
        if (rest.size() > 1 && IsNameStart(rest[1]))
            return StartTag();
        out_ += "&#60;"; // opens nothing: text
        ++at_;
        return true;
    }

    struct Section {
        std::string_view open;
        std::string_view close;
        bool keepsText; // what a section left open holds is kept as its element's text
    };
    static constexpr Section kSections[] = {
        {"<!--", "-->", false}, {"<![CDATA[", "]]>", true}, {"<?", "?>", false}};

    // A CDATA section, comment or processing instruction copied as it stands. Inside an element,
    // one that does not close before the end tag of an element open in its entry (never, only
    // where a later one of its kind closes, or, for a comment or instruction, only past its
    // entry's end) ends there, or where a CDATA section starts after a comment or instruction: it
    // costs that element's text at most, not the entries after it. Elsewhere one that never
    // closes ends the text.
    bool CopySection(const Section& section) {
        const size_t from = at_ + section.open.size();
        const size_t end = FindCached(section.close, from);
        if (!open_.empty()) {
            const bool holdsNoText = !section.keepsText;
            const size_t elementEnd = NearestEndOfOpen(from, end, holdsNoText);
            const auto pastEntry = [&] {
                return holdsNoText && entry_ != npos && FindTag("</", open_[entry_].name, from) < end;
            };
            if (elementEnd != npos &&
                (end == npos || in_.substr(elementEnd, end - elementEnd).find(section.open) != npos ||
                 pastEntry())) {
                if (section.keepsText)
                    out_.append(section.open)
                        .append(in_.substr(from, elementEnd - from))
                        .append(section.close);
                at_ = elementEnd;
                return true;
            }
        }
        if (end == npos)
            return false;
        if (section.open == "<!--") {
            out_.append(section.open);
            AppendCommentText(out_, in_.substr(from, end - from));
            out_.append(section.close);
        } else {
            out_.append(in_.substr(at_, end + section.close.size() - at_));
        }
        at_ = end + section.close.size();
        return true;
    }

    // The first `what` at or after `from`; searches that a previous one covers are answered
    // from it, so that looking ahead from each of many places costs one pass.
    size_t FindCached(std::string_view what, size_t from) {
        if (const auto last = found_.find(std::string(what)); last != found_.end()) {
            const auto [searchedFrom, found] = last->second;
            if (from >= searchedFrom && (found == npos || from <= found))
                return found;
        }
        const size_t found = in_.find(what, from);
        found_[std::string(what)] = {from, found};
        return found;
    }

    // Where the first end tag of an element open in the current entry (of any open element when
    // no entry is open, or the start of an entry) stands from `from` on and before `before`; with
    // `cdata`, the start of a CDATA section too.
    size_t NearestEndOfOpen(size_t from, size_t before, bool cdata) const {
        const size_t limit = std::min(before, in_.size());
        const size_t lowest = entry_ == npos ? 0 : entry_;
        for (size_t at = in_.find('<', from); at < limit; at = in_.find('<', at + 1)) {
            if (cdata && in_.substr(at).starts_with("<![CDATA["))
                return at;
            const bool end = at + 1 < in_.size() && in_[at + 1] == '/';
            size_t nameStart = at + (end ? 2 : 1);
            while (end && nameStart < in_.size() && IsSpace(in_[nameStart]))
                ++nameStart;
            const size_t nameEnd = NameEnd(nameStart);
            if (nameEnd == nameStart)
                continue;
            const std::string lower = Lower(in_.substr(nameStart, nameEnd - nameStart));
            if (!end) {
                if (entry_ == npos && IsUnnested(in_.substr(nameStart, nameEnd - nameStart)))
                    return at;
                continue;
            }
            for (size_t i = open_.size(); i-- > lowest;)
                if (open_[i].lower == lower)
                    return at;
        }
        return npos;
    }

    size_t NameEnd(size_t from) const {
        while (from < in_.size() && IsNameChar(in_[from]))
            ++from;
        return from;
    }

    static bool ValidName(const std::string& name) {
        return !name.empty() && xmlValidateName(XChars(name), 0) == 0;
    }

    bool IsUnnested(std::string_view name) const {
        return std::find(unnested_.begin(), unnested_.end(), name) != unnested_.end();
    }

    // Copied as it stands; the entities its internal subset gives as plain text are noted, as they
    // are spelled out in the document like any other reference.
    bool Doctype() {
        const std::string_view rest = in_.substr(at_);
        const size_t end = MarkupDeclarationEnd(rest, [&](size_t i) {
            if (rest.substr(i).starts_with("<!ENTITY"))
                NoteEntity(at_ + i + 8);
        });
        if (end == npos)
            return false;
        out_.append(rest.substr(0, end + 1));
        at_ += end + 1;
        return true;
    }

    void NoteEntity(size_t i) {
        while (i < in_.size() && IsSpace(in_[i]))
            ++i;
        if (i >= in_.size() || in_[i] == '%')
            return; // parameter entities stay in the subset
        const size_t nameEnd = NameEnd(i);
        std::string name(in_.substr(i, nameEnd - i));
        i = nameEnd;
        while (i < in_.size() && IsSpace(in_[i]))
            ++i;
        std::optional<std::string> text;
        if (i < in_.size() && (in_[i] == '"' || in_[i] == '\'')) {
            const size_t close = in_.find(in_[i], i + 1);
            const std::string_view value =
                close == npos ? std::string_view() : in_.substr(i + 1, close - i - 1);
            if (close != npos && value.find_first_of("<&%") == npos)
                text = std::string(value);
        }
        if (!name.empty())
            declared_.emplace(std::move(name), std::move(text)); // the first declaration holds
    }

    // The open element an end tag of `name` closes: the nearest of that name as written, else in
    // any case; npos when none is open.
    size_t OpenNamed(const std::string& name) const {
        for (size_t i = open_.size(); i-- > 0;)
            if (open_[i].name == name)
                return i;
        const std::string lower = Lower(name);
        for (size_t i = open_.size(); i-- > 0;)
            if (open_[i].lower == lower)
                return i;
        return npos;
    }

    // The element an end tag naming no open element ends, in the current entry: the innermost
    // field of text when the name is its own misspelt, else the innermost element when the end tag
    // names a field of a feed that its start tag misspelt ("<descroption>…</description>").
    size_t FieldMisspelt(const std::string& name) const {
        const std::string lower = Lower(name);
        const auto inEntry = [&](size_t depth) { return entry_ == npos || depth > entry_; };
        if (!fields_.empty() && inEntry(fields_.back()) && Misspelt(lower, open_[fields_.back()].lower))
            return fields_.back();
        const size_t innermost = open_.size() - 1;
        if (open_.size() > 1 && inEntry(innermost) && EndsField(lower) &&
            Misspelt(lower, open_[innermost].lower))
            return innermost;
        return npos;
    }

    // Closes what is open down to and with its element; one that closes nothing is left out.
    bool EndTag() {
        size_t nameStart = at_ + 2;
        while (nameStart < in_.size() && IsSpace(in_[nameStart]))
            ++nameStart; // "</ title>"
        const size_t nameEnd = NameEnd(nameStart);
        const std::string name(in_.substr(nameStart, nameEnd - nameStart));
        if (!ValidName(name)) {
            out_ += "&#60;";
            ++at_;
            return true;
        }
        size_t close = in_.find('>', nameEnd);
        size_t depth = OpenNamed(name);
        if (close == npos) {
            // The root's end tag that lacks only its '>' at the very end still closes it: all of the
            // document came.
            if (depth != 0 || in_.find_first_not_of(" \t\r\n", nameEnd) != npos)
                return false;
            close = in_.size() - 1;
        }
        at_ = close + 1;
        if (depth == npos)
            depth = FieldMisspelt(name);
        if (depth == npos)
            return true;
        if (depth <= EntryParent() && EntryFollows()) {
            // The end of the feed or its channel before more entries and before the start of
            // another document (entries written after "</rss>"): those entries are the feed's
            // still, so only what is open in the channel closes. The feed as it stood at that end
            // is kept, should the text after it end inside markup.
            if (held_ == npos) {
                held_ = out_.size();
                for (size_t i = open_.size(); i-- > 0;)
                    heldClose_.append("</").append(open_[i].name).append(">");
            }
            depth = std::min(open_.size(), EntryParent() + 1);
        } else if (depth == 0) {
            // The root's end tag before another of its own (a footer written twice, entries after
            // it) closes only what is open inside the root: what follows is the document's still.
            // Before the start of another root, it ends the document: one written twice is read
            // once.
            const std::string& root = open_.front().name;
            const size_t laterEnd = FindTag("</", root, at_);
            const size_t laterRoot = FindTag("<", root, at_);
            if (laterEnd != npos && (laterRoot == npos || laterEnd < laterRoot))
                depth = 1;
        }
        CloseDownTo(depth);
        return true;
    }

    // The first tag that `opening` ("<", "</") and `name` start ("<name ", "</name>") from `from` on.
    size_t FindTag(std::string_view opening, const std::string& name, size_t from) {
        const std::string tag = std::string(opening) + name;
        for (size_t at = FindCached(tag, from); at != npos; at = FindCached(tag, at + 1))
            if (at + tag.size() < in_.size() && !IsNameChar(in_[at + tag.size()]))
                return at;
        return npos;
    }

    // Whether an entry starts from here on before the start of another root.
    bool EntryFollows() {
        const size_t laterRoot = FindTag("<", open_.front().name, at_);
        return std::any_of(unnested_.begin(), unnested_.end(), [&](std::string_view entry) {
            return FindTag("<", std::string(entry), at_) < laterRoot;
        });
    }

    void CloseDownTo(size_t depth) {
        while (open_.size() > depth) {
            out_.append("</").append(open_.back().name).append(">");
            open_.pop_back();
            if (!fields_.empty() && fields_.back() == open_.size())
                fields_.pop_back();
            if (entry_ == open_.size())
                entry_ = npos;
        }
        rootClosed_ = open_.empty();
    }

    // Where an entry stands: in the channel of an RSS 2.0 feed, else in the root.
    size_t EntryParent() const {
        if (open_.size() > 1 && open_[1].lower == "channel" && open_[0].lower != "rdf:rdf")
            return 1;
        return 0;
    }

    // What the start of `lower` closes first: an entry closes whatever is open below where it
    // stands, a field of a feed or entry closes a field of text left open in the entry, and past
    // the nesting bound the innermost element closes.
    void CloseBeforeStart(const std::string& name, const std::string& lower) {
        if (open_.empty())
            return;
        if (IsUnnested(name)) {
            CloseDownTo(std::min(open_.size(), EntryParent() + 1));
        } else if (!fields_.empty() && EndsField(lower) && (entry_ == npos || fields_.back() > entry_)) {
            size_t outermost = fields_.size() - 1;
            while (outermost > 0 && (entry_ == npos || fields_[outermost - 1] > entry_))
                --outermost;
            CloseDownTo(fields_[outermost]);
        }
        if (open_.size() >= kMaxRepairDepth)
            CloseDownTo(open_.size() - 1);
    }

    // Whether `name`, read after a '<' and ending at `nameEnd`, starts a tag: a name with a prefix
    // and nothing after its colon cannot, nor one followed by what no tag holds after its name, as
    // in an address or a mail address written in angle brackets ("<http://e.com/1",
    // "<a@e.com>"): such a '<' is text.
    bool OpensTag(const std::string& name, size_t nameEnd) const {
        if (name.front() == ':' || name.back() == ':')
            return false;
        if (nameEnd >= in_.size())
            return true;
        const char next = in_[nameEnd];
        if (next == '/')
            return nameEnd + 1 >= in_.size() || in_[nameEnd + 1] != '/';
        return IsSpace(next) || next == '>' || next == '<';
    }

    // Written as libxml2 reads it: attributes quoted, without repeats, and with a value each.
    bool StartTag() {
        const size_t nameEnd = NameEnd(at_ + 1);
        std::string name(in_.substr(at_ + 1, nameEnd - at_ - 1));
        if (!ValidName(name) || !OpensTag(name, nameEnd)) {
            out_ += "&#60;";
            ++at_;
            return true;
        }
        std::string lower = Lower(name);
        CloseBeforeStart(name, lower);
        out_.append("<").append(name);
        std::unordered_set<std::string> seen;
        bool empty = false;
        bool reference = false; // an "href" or "term"
        at_ = nameEnd;
        while (true) {
            while (at_ < in_.size() && IsSpace(in_[at_]))
                ++at_;
            if (at_ >= in_.size())
                return false;
            if (in_[at_] == '>') {
                ++at_;
                break;
            }
            if (in_[at_] == '<')
                break; // a tag left open ends where the next one starts
            if (in_.substr(at_).starts_with("/>")) {
                at_ += 2;
                empty = true;
                break;
            }
            const size_t attributeEnd = NameEnd(at_);
            if (attributeEnd == at_) {
                ++at_; // no attribute starts here
                continue;
            }
            std::string attribute(in_.substr(at_, attributeEnd - at_));
            at_ = attributeEnd;
            while (at_ < in_.size() && IsSpace(in_[at_]))
                ++at_;
            if (at_ >= in_.size() || in_[at_] != '=')
                continue; // without a value
            ++at_;
            while (at_ < in_.size() && IsSpace(in_[at_]))
                ++at_;
            if (at_ >= in_.size())
                return false;
            size_t valueEnd;
            size_t next;
            if (in_[at_] == '"' || in_[at_] == '\'') {
                valueEnd = QuotedValueEnd();
                if (valueEnd == npos)
                    return false;
                ++at_;
                next = in_[valueEnd] == '<' ? valueEnd : valueEnd + 1;
            } else {
                // Unquoted, a value ends at a blank or '>'; a '<' ends it and its tag.
                valueEnd = at_;
                while (valueEnd < in_.size() && !IsSpace(in_[valueEnd]) && in_[valueEnd] != '>' &&
                       in_[valueEnd] != '<')
                    ++valueEnd;
                next = valueEnd;
            }
            const bool keep =
                seen.size() < kMaxTagAttributes && ValidName(attribute) && seen.insert(attribute).second;
            if (keep) {
                reference = reference || attribute == "href" || attribute == "term";
                out_.append(" ").append(attribute).append("=\"");
                AttributeValue(valueEnd);
                out_ += '"';
            }
            at_ = next;
        }
        rootSeen_ = true;
        // An Atom link or category (which carry an "href" or a "term") and elements that never
        // hold anything are empty, written so or not.
        const bool emptyByNature =
            OneOf(lower, kEmptyByNature) ||
            (reference && (lower == "link" || lower.ends_with(":link") || lower == "category"));
        if (empty || (emptyByNature && !open_.empty())) {
            out_ += "/>";
            rootClosed_ = open_.empty();
            return true;
        }
        out_ += '>';
        if (IsUnnested(name))
            entry_ = open_.size();
        if (IsTextField(lower))
            fields_.push_back(open_.size());
        open_.push_back({std::move(name), std::move(lower)});
        return true;
    }

    // Where the quoted value at `at_` ends: its closing quote. A '<' in it is a character, unless
    // the text up to that quote holds markup (an end tag, a tag's end, another attribute's
    // value): the quote was never closed, and the value ends at that '<' with its tag. npos when
    // neither comes.
    size_t QuotedValueEnd() {
        const char quote = in_[at_];
        const size_t close = FindCached(std::string_view(&in_[at_], 1), at_ + 1);
        const size_t lessThan = in_.find('<', at_ + 1);
        if (lessThan == npos || (close != npos && close < lessThan))
            return close;
        if (close != npos) {
            const std::string_view value = in_.substr(at_ + 1, close - at_ - 1);
            const bool markup = value.find("</") != npos || value.find("/>") != npos ||
                                value.find(std::string("=") + quote) != npos;
            if (!markup)
                return close;
        }
        return lessThan;
    }

    void AttributeValue(size_t end) {
        while (at_ < end) {
            const char c = in_[at_];
            if (c == '&') {
                Reference(true, end);
                continue;
            }
            if (c == '<')
                out_ += "&#60;";
            else if (c == '"')
                out_ += "&#34;";
            else
                out_ += c;
            ++at_;
        }
    }

    std::string_view in_;
    std::span<const std::string_view> unnested_;
    size_t at_ = 0;
    std::string out_;
    std::vector<Open> open_;
    std::vector<size_t> fields_; // where fields of text stand in open_, outermost first
    size_t entry_ = npos;        // where the open entry stands in open_
    std::unordered_map<std::string, std::optional<std::string>> declared_; // plain text, or none
    // Per string looked for ("]]>", "</rss"): where it was last looked for, and found from there.
    std::unordered_map<std::string, std::pair<size_t, size_t>> found_;
    size_t spelled_ = 0;    // bytes of declared entities spelled out so far
    size_t held_ = npos;    // where in out_ the feed's end was held open for entries after it
    std::string heldClose_; // the end tags that closed the feed there
    bool rootSeen_ = false;
    bool rootClosed_ = false;
};

} // namespace

std::string XmlRepair::QuietComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    // The next of each from `at` on, looked for again only once passed: one pass in all.
    size_t comment = text.find("<!--");
    size_t cdata = text.find("<![CDATA[");
    while (at < text.size()) {
        if (comment != npos && comment < at)
            comment = text.find("<!--", at);
        if (cdata != npos && cdata < at)
            cdata = text.find("<![CDATA[", at);
        const size_t open = std::min(comment, cdata);
        if (open == npos)
            break;
        // A CDATA section's text stays as it is, comment openings in it included.
        const bool isComment = open == comment;
        const size_t from = open + (isComment ? 4 : 9);
        const size_t close = text.find(isComment ? "-->" : "]]>", from);
        const size_t end = close == npos ? text.size() : close;
        out.append(text.substr(at, from - at));
        if (isComment)
            AppendCommentText(out, text.substr(from, end - from));
        else
            out.append(text.substr(from, end - from));
        at = end;
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

std::optional<std::string> XmlRepair::Repair(std::string_view text,
                                             std::span<const std::string_view> unnested) {
    std::string repaired;
    if (!Repairer(text, unnested).Repair(repaired))
        return std::nullopt;
    return repaired;
}

size_t MarkupDeclarationEnd(std::string_view text, const std::function<void(size_t)>& declaration) {
    constexpr size_t npos = std::string_view::npos;
    bool subset = false;
    for (size_t i = 2; i < text.size(); ++i) {
        const std::string_view at = text.substr(i);
        size_t skip = npos; // the index of the last character of a part stepped over whole
        if (subset && at.starts_with("<!--")) {
            skip = text.find("-->", i + 4);
            skip = skip == npos ? npos : skip + 2;
        } else if (subset && at.starts_with("<?")) {
            skip = text.find("?>", i + 2);
            skip = skip == npos ? npos : skip + 1;
        } else if (at.front() == '"' || at.front() == '\'') {
            skip = text.find(at.front(), i + 1);
        } else if (at.front() == '[' && !subset) {
            subset = true;
            continue;
        } else if (at.front() == ']' && subset) {
            subset = false;
            continue;
        } else if (at.front() == '>' && !subset) {
            return i;
        } else {
            if (subset && declaration && at.starts_with("<!"))
                declaration(i);
            continue;
        }
        if (skip == npos)
            return npos;
        i = skip;
    }
    return npos;
}

bool HoldsSectionLeftOpen(std::string_view text) {
    for (const auto& [open, close] :
         {std::pair<std::string_view, std::string_view>{"<![CDATA[", "]]>"}, {"<?", "?>"}})
        for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at)) {
            const size_t end = text.find(close, at + open.size());
            if (end == std::string_view::npos)
                break;
            if (text.substr(at + open.size(), end - at - open.size()).find(open) != std::string_view::npos)
                return true;
            at = end + close.size();
        }
    return false;
}
