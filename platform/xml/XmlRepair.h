// The rules of damaged markup: how a whole document that is not well-formed is put right before
// the parser's recovery reads it (XMLDOMDocument::loadUtf8Recovering), and the scanners of markup
// that those rules and the loaders share.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Attributes kept in one tag, far past any real feed's (under 30): the parser checks each against
// all those before it. The repair and every load keep the same number.
inline constexpr size_t kMaxTagAttributes = 128;

class XmlRepair {
public:
    // `text` (UTF-8) put right: named references are spelled as the characters they stand for
    // (HTML 4 names included; a name nobody declared stays as written), a '<' or '&' that opens
    // nothing is that character, as is a '<' inside a quoted value. An end tag closes what was left
    // open inside the element it names in any case (or, misspelt, the field of text it ends), and
    // one that closes nothing is left out. An element named in `unnested` (a feed's entry) closes
    // whatever is open below where it stands (the channel or the root); a field of text left open
    // ends where a field of a feed starts; an element empty by nature ("enclosure", "br") is
    // empty; a section left open ends at the first end tag of an element open in its entry; nesting
    // past the parser's bound is closed; a document written twice is read once. None when the text
    // ends before its root element closes (a document cut short).
    static std::optional<std::string> Repair(std::string_view text,
                                             std::span<const std::string_view> unnested = {});
    // `text` with nothing changed but the "--" inside its comments, which the parser's recovery
    // answers each by copying all of the comment before it: a comment left open over a long text
    // would cost time with the square of its length. What the text reads as is the same.
    static std::string QuietComments(std::string_view text);
};

// Where the markup declaration that `text` starts with ("<!DOCTYPE rss [ ... ]>") ends: the index
// of its closing '>', stepping over quoted literals and an internal subset with the comments and
// processing instructions in it; npos when the text ends first. `declaration`, when given, is
// called with the index of each other declaration in the subset ("<!ENTITY ...").
size_t MarkupDeclarationEnd(std::string_view text, const std::function<void(size_t)>& declaration = {});

// Whether a CDATA section or processing instruction in `text` holds the opening of another of its
// kind: one left open, which a well-formed document lets run on to where a later one closes, over
// the markup between. loadUtf8Recovering ends such a section at its element's end tag.
bool HoldsSectionLeftOpen(std::string_view text);
