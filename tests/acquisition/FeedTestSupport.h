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

} // namespace nztest
