/*
 * Picks a directory list path by wizard and category, then posts a request tagged with the UI
 * language on the calling thread, turning a 200 reply into the OPML address that the reply names.
 */
#include "runtime/ChannelDirectory.h"

#include "acquisition/HttpRequest.h"
#include "acquisition/ServiceParser.h"
#include "platform/text/Text.h"
#include "runtime/TextUtil.h"
#include "storage/Data.h"

std::u16string_view ChannelDirectoryPath(bool welcome, uint32_t category) {
    // Any category other than KIND_PODCAST counts as news.
    const bool podcasts = category == KIND_PODCAST;
    if (welcome)
        return podcasts ? DIRECTORY_DEFAULT_PODCASTS : DIRECTORY_DEFAULT_NEWS;
    return podcasts ? DIRECTORY_PODCAST_HIGHLIGHTS : DIRECTORY_NEWS_HIGHLIGHTS;
}

ChannelDirectoryAnswer RequestChannelDirectory(const std::u16string& serviceAddress, bool welcome,
                                               uint32_t category) {
    ChannelDirectoryAnswer answer;
    CHttpRequest request;
    request.SetUrl(serviceAddress + std::u16string(ChannelDirectoryPath(welcome, category)));
    request.SetUserAgent(u"Nuvra");
    request.SetShowErrors(false);
    request.SetFlags(HTTPREQ_FLAG_POST);
    request.AddField(u"localeId", GetUiLanguageIdText());
    // Any other status leaves answered false and the address empty.
    if (request.Execute() != 200)
        return answer;
    answer.answered = true;
    const std::u16string text = request.GetResponseText();
    CServiceParser parser;
    // An empty or unparsable body still counts as answered, with an empty address.
    if (!text.empty() && parser.LoadXmlDoc(text)) {
        parser.SetMode(SVCPARSE_OPML_URL);
        // Blanks around the address are trimmed, so an address made only of blanks ends up empty.
        answer.listAddress = std::u16string(TrimBlanks(std::u16string_view(parser.GetResultUrl())));
    }
    return answer;
}
