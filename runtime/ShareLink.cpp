/*
 * Builds the share page link from the located service address and the escaped values.
 */
#include "runtime/ShareLink.h"

#include "runtime/ServiceLocator.h"
#include "runtime/TextUtil.h"

namespace {

constexpr size_t kDescriptionLength = 50;

} // namespace

std::u16string BuildShareLink(std::u16string_view mediaKind, std::u16string_view address,
                              std::u16string_view title, std::u16string_view description) {
    // The cut counts UTF-16 units: a 60-unit description keeps units 0 to 49, or only 49 units
    // when unit 49 is a high surrogate.
    std::u16string shortDescription = StripMarkup(description).substr(0, kDescriptionLength);
    // A character outside the basic plane is kept whole or not at all.
    if (shortDescription.size() == kDescriptionLength && shortDescription.back() >= 0xD800 &&
        shortDescription.back() <= 0xDBFF)
        shortDescription.pop_back();
    // One blocking request on every call; the address is not cached between calls.
    const std::u16string host = FindServiceAddress();
    return host + u"/share/mshare.jsp?mediaType=" + EscapeUrlValue(mediaKind) + u"&url=" +
           EscapeUrlValue(address) + u"&title=" + EscapeUrlValue(title) + u"&description=" +
           EscapeUrlValue(shortDescription) + u"&language_gui=" + EscapeUrlValue(GetDeviceLanguageIdText());
}
