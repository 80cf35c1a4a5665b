#include "acquisition/XMLParser.h"

#include "platform/text/Text.h"

#include <algorithm>

bool CXMLParser::LoadXmlFile(const std::u16string& path) {
    return document_ && document_->load(path);
}

bool CXMLParser::LoadXmlDoc(const std::u16string& text) {
    return document_ && document_->loadXML(text);
}

bool CXMLParser::LoadXmlUtf8(std::string_view text) {
    return document_ && document_->loadUtf8(text);
}

bool CXMLParser::LoadRecoveringUtf8(std::string_view text, std::span<const std::u16string_view> roots,
                                    std::span<const std::string_view> unnested) {
    if (!document_ || !document_->loadUtf8Recovering(text, unnested))
        return false;
    const std::u16string root = document_->documentElement().nodeName();
    return std::find(roots.begin(), roots.end(), root) != roots.end();
}

std::u16string CXMLParser::GetNodeName(const XMLDOMNode& node) {
    return node ? node.nodeName() : std::u16string();
}

std::u16string CXMLParser::GetAttribute(const XMLDOMNode& node, std::u16string_view name) {
    std::u16string value;
    if (!node.getAttribute(name, value))
        return {};
    return value;
}

std::u16string CXMLParser::GetFirstChildValue(const XMLDOMNode& node) {
    XMLDOMNode child = node.firstChild();
    return child ? child.nodeValue() : std::u16string();
}

XMLDOMNode CXMLParser::GetRootNamed(std::u16string_view name, std::u16string_view wrongRootText) const {
    XMLDOMNode root = document_ ? document_->documentElement() : XMLDOMNode();
    if (!root)
        ThrowReadError(u"failed to get root dom!!");
    if (root.nodeName() != name)
        ThrowReadError(wrongRootText);
    return root;
}

std::u16string VariantToString(const VARIANT& value) {
    CVariant converted;
    HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
    if (hr != S_OK)
        throw ComError{hr};
    return VariantToText(converted);
}

void LowerBstr(BSTR text) {
    UINT n = SysStringLen(text);
    for (UINT i = 0; i < n; ++i)
        text[i] = ToLowerW(text[i]);
}

BSTR AnsiToBstr(const char* text) {
    if (!text)
        return nullptr;
    std::u16string wide = AnsiToWide(std::string_view(text));
    BSTR out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!out)
        throw ComError{E_OUTOFMEMORY};
    return out;
}
