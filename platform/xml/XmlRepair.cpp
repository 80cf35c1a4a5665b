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
// element. Only text that ends before its root element closes cannot be put right.

constexpr size_t kMaxRepairDepth = 256; // libxml2's own nesting limit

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

class Repairer {
public:
    Repairer(std::string_view in, std::span<const std::string_view> unnested) : in_(in), unnested_(unnested) {
        out_.reserve(in.size() + in.size() / 16);
    }

    // The text put right; false when it ends before its root element closes.
    bool Repair(std::string& out) {
        while (at_ < in_.size() && !rootClosed_) {
            const size_t special = in_.find_first_of("<&>", at_);
            const size_t end = special == std::string_view::npos ? in_.size() : special;
            out_.append(in_.substr(at_, end - at_));
            at_ = end;
            if (at_ == in_.size())
                break;
            if (in_[at_] == '&')
                Reference(false, in_.size());
            else if (in_[at_] == '>')
                GreaterThan();
            else if (!Markup())
                return false;
        }
        out = std::move(out_);
        return rootClosed_;
    }

private:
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
    // one that does not close before the element's end tag (never, or only where a later one of its
    // kind closes) ends there: it costs its element's text at most, not the entries after it.
    // Elsewhere one that never closes ends the text.
    bool CopySection(const Section& section) {
        const size_t from = at_ + section.open.size();
        const size_t end = FindClose(section.close, from);
        if (!open_.empty()) {
            const size_t elementEnd = FindEndTag(open_.back(), from, end);
            if (elementEnd != std::string_view::npos &&
                (end == std::string_view::npos ||
                 in_.substr(elementEnd, end - elementEnd).find(section.open) != std::string_view::npos)) {
                if (section.keepsText)
                    out_.append(section.open)
                        .append(in_.substr(from, elementEnd - from))
                        .append(section.close);
                at_ = elementEnd;
                return true;
            }
        }
        if (end == std::string_view::npos)
            return false;
        out_.append(in_.substr(at_, end + section.close.size() - at_));
        at_ = end + section.close.size();
        return true;
    }

    // The first `close` at or after `from`; sections left open before one close find it once.
    size_t FindClose(std::string_view close, size_t from) {
        if (const auto last = closes_.find(close); last != closes_.end()) {
            const auto [searchedFrom, found] = last->second;
            if (from >= searchedFrom && (found == std::string_view::npos || from <= found))
                return found;
        }
        const size_t found = in_.find(close, from);
        closes_[close] = {from, found};
        return found;
    }

    // The first end tag of `name` ("</name>", "</name >") from `from` on and before `before`.
    size_t FindEndTag(const std::string& name, size_t from, size_t before) const {
        const std::string tag = "</" + name;
        const std::string_view within = in_.substr(0, before == std::string_view::npos ? in_.size() : before);
        for (size_t at = within.find(tag, from); at != std::string_view::npos; at = within.find(tag, at + 1))
            if (at + tag.size() < in_.size() && !IsNameChar(in_[at + tag.size()]))
                return at;
        return std::string_view::npos;
    }

    size_t NameEnd(size_t from) const {
        while (from < in_.size() && IsNameChar(in_[from]))
            ++from;
        return from;
    }

    static bool ValidName(const std::string& name) {
        return !name.empty() && xmlValidateName(XChars(name), 0) == 0;
    }

    // Copied as it stands; the entities its internal subset gives as plain text are noted, as they
    // are spelled out in the document like any other reference.
    bool Doctype() {
        const std::string_view rest = in_.substr(at_);
        const size_t end = MarkupDeclarationEnd(rest, [&](size_t i) {
            if (rest.substr(i).starts_with("<!ENTITY"))
                NoteEntity(at_ + i + 8);
        });
        if (end == std::string_view::npos)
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
                close == std::string_view::npos ? std::string_view() : in_.substr(i + 1, close - i - 1);
            if (close != std::string_view::npos && value.find_first_of("<&%") == std::string_view::npos)
                text = std::string(value);
        }
        if (!name.empty())
            declared_.emplace(std::move(name), std::move(text)); // the first declaration holds
    }

    // Closes what is open down to and with its element; one that closes nothing is left out.
    bool EndTag() {
        const size_t nameEnd = NameEnd(at_ + 2);
        const std::string name(in_.substr(at_ + 2, nameEnd - at_ - 2));
        if (!ValidName(name)) {
            out_ += "&#60;";
            ++at_;
            return true;
        }
        size_t close = in_.find('>', nameEnd);
        if (close == std::string_view::npos) {
            // The root's end tag that lacks only its '>' at the very end still closes it: all of the
            // document came.
            if (open_.empty() || name != open_.front() ||
                in_.find_first_not_of(" \t\r\n", nameEnd) != std::string_view::npos)
                return false;
            close = in_.size() - 1;
        }
        at_ = close + 1;
        const auto open = std::find(open_.rbegin(), open_.rend(), name);
        if (open == open_.rend())
            return true;
        // The root's end tag before another of its own (a footer written twice, entries after it)
        // closes only what is open inside the root: what follows is the document's still.
        const size_t depth = static_cast<size_t>(open_.rend() - open) - 1;
        const bool rootEndsLater =
            depth == 0 && FindEndTag(name, at_, std::string_view::npos) != std::string_view::npos;
        CloseDownTo(rootEndsLater ? 1 : depth);
        return true;
    }

    void CloseDownTo(size_t depth) {
        while (open_.size() > depth) {
            out_.append("</").append(open_.back()).append(">");
            open_.pop_back();
        }
        rootClosed_ = open_.empty();
    }

    // Written as libxml2 reads it: attributes quoted, without repeats, and with a value each.
    bool StartTag() {
        const size_t nameEnd = NameEnd(at_ + 1);
        std::string name(in_.substr(at_ + 1, nameEnd - at_ - 1));
        if (!ValidName(name)) {
            out_ += "&#60;";
            ++at_;
            return true;
        }
        // An element that never nests in its own kind (a feed's entry) closes an open one first.
        if (std::find(unnested_.begin(), unnested_.end(), name) != unnested_.end()) {
            const auto open = std::find(open_.rbegin(), open_.rend(), name);
            if (open != open_.rend() && open != open_.rend() - 1)
                CloseDownTo(static_cast<size_t>(open_.rend() - open) - 1);
        }
        out_.append("<").append(name);
        std::unordered_set<std::string> seen;
        bool empty = false;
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
            // A value ends at its closing quote, else (unquoted) at a blank or '>'; a '<', which no
            // value may hold, ends it and its tag.
            size_t valueEnd;
            size_t next;
            if (in_[at_] == '"' || in_[at_] == '\'') {
                const char quote[] = {in_[at_], '<', '\0'};
                valueEnd = in_.find_first_of(quote, at_ + 1);
                if (valueEnd == std::string_view::npos)
                    return false;
                ++at_;
                next = in_[valueEnd] == '<' ? valueEnd : valueEnd + 1;
            } else {
                valueEnd = at_;
                while (valueEnd < in_.size() && !IsSpace(in_[valueEnd]) && in_[valueEnd] != '>' &&
                       in_[valueEnd] != '<')
                    ++valueEnd;
                next = valueEnd;
            }
            const bool keep = ValidName(attribute) && seen.insert(attribute).second;
            if (keep) {
                out_.append(" ").append(attribute).append("=\"");
                AttributeValue(valueEnd);
                out_ += '"';
            }
            at_ = next;
        }
        rootSeen_ = true;
        if (empty) {
            out_ += "/>";
            rootClosed_ = open_.empty();
            return true;
        }
        out_ += '>';
        open_.push_back(std::move(name));
        return open_.size() <= kMaxRepairDepth;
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
    std::vector<std::string> open_;
    std::unordered_map<std::string, std::optional<std::string>> declared_; // plain text, or none
    // Per section end ("]]>"): where it was last looked for, and where it was found from there.
    std::unordered_map<std::string_view, std::pair<size_t, size_t>> closes_;
    size_t spelled_ = 0; // bytes of declared entities spelled out so far
    bool rootSeen_ = false;
    bool rootClosed_ = false;
};

} // namespace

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
