/*
 * Builds the web service host from the settings' server domain, then asks the locator on that host
 * for the service address and falls back to the host when it gives none.
 */
#include "runtime/ServiceLocator.h"

#include "acquisition/HttpRequest.h"
#include "acquisition/ServiceParser.h"
#include "platform/text/Text.h"
#include "runtime/RegData.h"

namespace {

bool HasWebScheme(std::u16string_view address) {
    const std::u16string lower = MakeLower(address);
    return lower.starts_with(u"http://") || lower.starts_with(u"https://");
}

void DropFinalSlashes(std::u16string& address) {
    while (address.ends_with(u'/'))
        address.pop_back();
}

// The locator's answer; empty when it failed or named no usable web address.
std::u16string AskLocator(const std::u16string& serviceHost) {
    CHttpRequest request;
    request.SetUrl(serviceHost + std::u16string(SERVICE_LOCATOR_PATH));
    request.SetUserAgent(u"Nuvra");
    request.SetShowErrors(false);
    if (request.Execute() != 200)
        return {};
    const std::u16string answer = request.GetResponseText();
    CServiceParser parser;
    if (answer.empty() || !parser.LoadXmlDoc(answer))
        return {};
    parser.SetMode(SVCPARSE_SERVICE_URL);
    // Blanks around the parser's address are trimmed before the scheme check, so a padded answer
    // still counts.
    std::u16string address(TrimBlanks(std::u16string_view(parser.GetResultUrl())));
    if (!HasWebScheme(address))
        return {};
    DropFinalSlashes(address);
    return address;
}

} // namespace

std::u16string GetWebServiceHost() {
    std::u16string host = CRegData::GetInstance().GetServerDomain();
    if (!HasWebScheme(host))
        host = u"http://" + host;
    DropFinalSlashes(host);
    return host;
}

std::u16string FindServiceAddress() {
    const std::u16string host = GetWebServiceHost();
    std::u16string address = AskLocator(host);
    return address.empty() ? host : address;
}
