#include "runtime/ShareLink.h"

#include "acquisition/HttpRequest.h"
#include "acquisition/ServiceParser.h"
#include "platform/text/Text.h"
#include "runtime/RegData.h"
#include "runtime/TextUtil.h"

namespace {

constexpr size_t kDescriptionLength = 50;

bool HasWebScheme(std::u16string_view address) {
    const std::u16string lower = MakeLower(address);
    return lower.starts_with(u"http://") || lower.starts_with(u"https://");
}

// The program's web service host as an address without a final slash.
std::u16string WebServiceHost() {
    std::u16string host = CRegData::GetInstance().GetServerDomain();
    if (!HasWebScheme(host))
        host = u"http://" + host;
    while (host.ends_with(u'/'))
        host.pop_back();
    return host;
}

// The locator's answer; empty when it failed or named no usable web address (only http and https
// links may reach the browser).
std::u16string AskShareHost(const std::u16string& serviceHost) {
    CHttpRequest request;
    request.SetUrl(serviceHost + std::u16string(SHARE_LOCATOR_PATH));
    request.SetUserAgent(u"Nuvra");
    request.SetShowErrors(false);
    if (request.Execute() != 200)
        return {};
    const std::u16string answer = request.GetResponseText();
    CServiceParser parser;
    if (answer.empty() || !parser.LoadXmlDoc(answer))
        return {};
    parser.SetMode(SVCPARSE_SERVICE_URL);
    std::u16string host(TrimBlanks(std::u16string_view(parser.GetResultUrl())));
    if (!HasWebScheme(host))
        return {};
    while (host.ends_with(u'/'))
        host.pop_back();
    return host;
}

} // namespace

std::u16string BuildShareLink(std::u16string_view mediaKind, std::u16string_view address,
                              std::u16string_view title, std::u16string_view description) {
    std::u16string shortDescription = StripMarkup(description).substr(0, kDescriptionLength);
    // A character outside the basic plane is kept whole or not at all.
    if (shortDescription.size() == kDescriptionLength && shortDescription.back() >= 0xD800 &&
        shortDescription.back() <= 0xDBFF)
        shortDescription.pop_back();
    const std::u16string serviceHost = WebServiceHost();
    std::u16string host = AskShareHost(serviceHost);
    if (host.empty())
        host = serviceHost;
    return host + u"/share/mshare.jsp?mediaType=" + EscapeUrlValue(mediaKind) + u"&url=" +
           EscapeUrlValue(address) + u"&title=" + EscapeUrlValue(title) + u"&description=" +
           EscapeUrlValue(shortDescription) + u"&language_gui=" + EscapeUrlValue(GetDeviceLanguageIdText());
}
