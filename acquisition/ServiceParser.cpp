/*
 * Reads one address from a loaded service answer by walking result, then opml and url when the
 * mode is SVCPARSE_OPML_URL, or service and memberSvcUrl for any other mode value; any read
 * failure gives an empty string.
 */
#include "acquisition/ServiceParser.h"

std::u16string CServiceParser::GetResultUrl() {
    if (!document_)
        return {};
    try {
        XMLDOMNode root = document_->documentElement();
        if (!root)
            ThrowReadError(u"failed to get root dom!!");
        const bool opml = mode_ == SVCPARSE_OPML_URL;
        XMLDOMNode node = root.selectSingleNode(u"result");
        node = node.selectSingleNode(opml ? u"opml" : u"service");
        node = node.selectSingleNode(opml ? u"url" : u"memberSvcUrl");
        return node ? GetFirstChildValue(node) : std::u16string();
    } catch (...) {
        return {};
    }
}
