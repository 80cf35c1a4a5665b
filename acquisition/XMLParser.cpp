/*
 * Loads text into document_, and each load answers false when there is no document.
 * LoadRecoveringUtf8 compares what two recovering loads yield and keeps the one that yields more.
 * The node readers answer empty strings for anything missing, and the free helpers convert COM
 * strings and variants, throwing ComError on failure.
 */
#include "acquisition/XMLParser.h"

#include "platform/text/Text.h"
#include "platform/xml/XmlRepair.h"

#include <algorithm>
#include <optional>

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
                                    std::span<const std::string_view> unnested, const YieldOf& yieldOf) {
    if (!document_)
        return false;
    // Text cut short gives no repair and fails before any load.
    const std::optional<std::string> repaired = XmlRepair::Repair(text, unnested);
    if (!repaired)
        return false; // cut short
    // No yield for a failed load or a root name outside `roots`; otherwise the caller's measure
    // decides.
    const auto yield = [&](bool loaded) -> std::optional<RecoveredYield> {
        const XMLDOMNode root = document_->documentElement();
        if (!loaded || std::find(roots.begin(), roots.end(), root.nodeName()) == roots.end())
            return std::nullopt;
        return yieldOf(root);
    };
    // Both reads are made one after the other, so that only one tree is held at a time; the
    // text as it stands is read again in the rare case that it gives more.
    const std::optional<RecoveredYield> asIs = yield(document_->loadUtf8ByRecovery(text));
    const std::optional<RecoveredYield> put = yield(
        document_->loadUtf8ByRecovery(*repaired, XMLDOMDocument::RepairedExpansionBudget(text, *repaired)));
    // Pairs compare entries first, then fields: for example, as-is (5, 40) beats repaired (5, 38),
    // so the text as it stands is loaded again; on a tie the repaired tree stays loaded.
    if (asIs && (!put || *asIs > *put))
        return yield(document_->loadUtf8ByRecovery(text)).has_value();
    return put.has_value();
}

std::u16string CXMLParser::GetNodeName(const XMLDOMNode& node) {
    return node ? node.nodeName() : std::u16string();
}

std::u16string CXMLParser::GetAttribute(const XMLDOMNode& node, std::u16string_view name) {
    std::u16string value;
    // A missing attribute and an empty one both give an empty string.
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
    // Any result other than S_OK is thrown, including other success codes.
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
    // The length is passed explicitly, so the COM string matches the converted text exactly.
    BSTR out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!out)
        throw ComError{E_OUTOFMEMORY};
    return out;
}
