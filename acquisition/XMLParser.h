// Base of the XML readers: loading, and the node readers that the OPML, service-locator and
// desktop-sync readers use. Nothing here shows a message: loads answer false, readers answer
// empty strings.
#pragma once

#include "acquisition/DOMModule.h"
#include "platform/kernel/OleAuto.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// A failure inside an XML reader: thrown with its text and caught by the reader's own operation,
// which then answers 0, null or an empty string.
struct XmlReadError {
    std::u16string text;
};
[[noreturn]] inline void ThrowReadError(std::u16string_view text) {
    throw XmlReadError{std::u16string(text)};
}

class CXMLParser : public CDOMModule {
public:
    CXMLParser() = default;
    ~CXMLParser() override = default;

    // A local file (device path); its declared encoding is honoured.
    bool LoadXmlFile(const std::u16string& path);
    // Downloaded text, already decoded.
    bool LoadXmlDoc(const std::u16string& text);
    // Downloaded text, already decoded to UTF-8.
    bool LoadXmlUtf8(std::string_view text);

    // The qualified name as written ("itunes:image"); empty for a null node.
    static std::u16string GetNodeName(const XMLDOMNode& node);
    // The attribute's value; empty when the node has no such attribute.
    static std::u16string GetAttribute(const XMLDOMNode& node, std::u16string_view name);
    // The value of the node's first child (an element's first text); empty when there is none.
    static std::u16string GetFirstChildValue(const XMLDOMNode& node);

protected:
    // How much a recovered document gives its reader: its entries, then their fields.
    using RecoveredYield = std::pair<size_t, size_t>;
    using YieldOf = std::function<RecoveredYield(const XMLDOMNode& root)>;
    // A document that is whole but not well-formed, read by the parser's recovery once its text is
    // put right (XmlRepair::Repair, `unnested` as there), unless the parser's recovery of the text
    // as it stands yields more: recovery never reads less than the parser's own did. Kept only
    // when its root element has one of the names `roots`. False for a document cut short or of
    // another kind.
    bool LoadRecoveringUtf8(std::string_view text, std::span<const std::u16string_view> roots,
                            std::span<const std::string_view> unnested, const YieldOf& yieldOf);

    // The loaded document's root element when it has this name. Throws XmlReadError: "failed to get
    // root dom!!" when there is none, `wrongRootText` when it is named otherwise.
    XMLDOMNode GetRootNamed(std::u16string_view name, std::u16string_view wrongRootText) const;
};

// A failed COM-style conversion.
struct ComError {
    HRESULT hr;
};

// Any variant value as text; throws ComError when it has no text form.
std::u16string VariantToString(const VARIANT& value);
// Lower-cases a COM string in place (a null string stays null).
void LowerBstr(BSTR text);
// 8-bit text in the ANSI code page as a new COM string; null gives null. Throws ComError
// (E_OUTOFMEMORY) when the string cannot be made.
BSTR AnsiToBstr(const char* text);
