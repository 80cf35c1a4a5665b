// Helpers of the feed reader tests: parse a feed text and own the channel it gives.
#pragma once

#include "acquisition/FeedParser.h"
#include "platform/text/Text.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"

#include <memory>
#include <string>

namespace nztest {

struct PoolRelease {
    void operator()(Data* data) const { ResourcePool::GetInstance().ReleaseData(data); }
};
using ParsedChannel = std::unique_ptr<Channel, PoolRelease>;

// The channel, or null when the text does not load or the feed does not parse. `feedUrl` is the
// address the feed was read from.
inline ParsedChannel ParseFeed(const std::string& utf8, uint8_t mode, const std::u16string& feedUrl = {}) {
    CFeedParser parser;
    if (!parser.LoadXmlDoc(Utf8ToWide(utf8)))
        return nullptr;
    parser.SetMode(mode);
    parser.SetFeedUrl(feedUrl);
    return ParsedChannel(parser.Parse());
}

// `text` in UTF-16 or UTF-32 of either byte order, without a byte-order mark.
inline std::string EncodeWide(std::u16string_view text, size_t width, bool bigEndian) {
    std::u32string points;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        points.push_back(c);
    }
    std::string out;
    const auto put = [&](uint32_t unit) {
        for (size_t b = 0; b < width; ++b)
            out += static_cast<char>(unit >> (8 * (bigEndian ? width - 1 - b : b)));
    };
    for (char32_t c : points) {
        if (width == 2 && c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

} // namespace nztest
