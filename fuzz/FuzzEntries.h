// The entry points of the reader fuzz targets, shared with the test that replays their seed
// corpus, so that CI runs exactly what the fuzzers run. Each reads raw bytes as a downloaded or
// synchronised file would arrive and releases every object it made.
#pragma once

#include "acquisition/CodePage.h"
#include "acquisition/FeedParser.h"
#include "acquisition/OpmlParser.h"
#include "acquisition/SyncXmlParser.h"
#include "platform/text/Text.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nzfuzz {

inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The feed reader as the refresh uses it and in both modes from raw bytes, its channel pre-pass,
// and the summary of the text as a description.
inline void FeedReader(const uint8_t* data, size_t size) {
    const std::string_view bytes = Bytes(data, size);
    // As the refresh reads a download: decoded by its charset, and a feed that is not well-formed
    // read as far as recovery goes.
    for (const char* contentType : {"application/rss+xml", "text/html; charset=shift_jis"}) {
        CFeedParser parser;
        parser.SetFeedUrl(u"http://feed.example/dir/feed.xml");
        if (parser.LoadFeedUtf8(BodyAsUtf8(bytes, contentType)))
            if (Channel* channel = parser.Parse())
                ResourcePool::GetInstance().ReleaseData(channel);
    }
    for (uint8_t mode : {FEED_MODE_NEWS, FEED_MODE_PODCAST}) {
        CFeedParser parser;
        if (!parser.GetDocument()->loadBytes(bytes))
            return;
        parser.GetChannelInfo();
        parser.SetMode(mode);
        if (Channel* channel = parser.Parse())
            ResourcePool::GetInstance().ReleaseData(channel);
    }
    CFeedParser::BuildSummary(Utf8ToWide(bytes.substr(0, 4096)));
}

// OPML import with and without folder entries, as news and as podcast channels.
inline void OpmlReader(const uint8_t* data, size_t size) {
    for (int32_t channelClass : {1, 4}) {
        COpmlParser parser;
        if (!parser.GetDocument()->loadBytes(Bytes(data, size)))
            return;
        parser.SetChannelClass(channelClass);
        parser.SetFolderEntries(channelClass == 1 ? 0 : 1);
        HandleList handles;
        parser.Import(handles);
        ResourcePool::GetInstance().ReleaseHandles(handles);
    }
}

inline void SyncReader(const uint8_t* data, size_t size) {
    SyncXmlParser parser;
    if (!parser.GetDocument()->loadBytes(Bytes(data, size)))
        return;
    HandleList handles;
    parser.Parse(handles);
    ResourcePool::GetInstance().ReleaseHandles(handles);
}

// A fuzz target's body: the entry, then a trap when any object outlived the reading.
inline int RunChecked(void (*entry)(const uint8_t*, size_t), const uint8_t* data, size_t size) {
    const size_t before = ResourcePool::GetInstance().GetCount();
    entry(data, size);
    if (ResourcePool::GetInstance().GetCount() != before)
        __builtin_trap();
    return 0;
}

} // namespace nzfuzz
