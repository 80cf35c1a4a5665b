// Feed reading throughput on the real-world feeds of the shared corpus, from memory: our reader
// (load and parse into channel and entry objects) against the floor of libxml2 alone parsing the
// same bytes into a tree.
#include "acquisition/FeedParser.h"
#include "platform/text/Text.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& Feeds() {
    static const std::vector<std::string> feeds = [] {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(NZ_CORPUS_DIR "/feeds/real")) {
            std::ifstream in(entry.path(), std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }();
    return feeds;
}

int64_t TotalBytes() {
    int64_t total = 0;
    for (const std::string& feed : Feeds())
        total += static_cast<int64_t>(feed.size());
    return total;
}

// The floor: libxml2 builds and frees the tree, with the options our loader uses.
void BM_Libxml2Tree(benchmark::State& state) {
    xmlInitParser();
    for (auto _ : state) {
        for (const std::string& feed : Feeds()) {
            xmlDocPtr doc =
                xmlReadMemory(feed.data(), static_cast<int>(feed.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            benchmark::DoNotOptimize(doc);
            if (doc)
                xmlFreeDoc(doc);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_Libxml2Tree)->Unit(benchmark::kMillisecond);

// The reader as the refresh task uses it: its mode from the pre-pass, then the channel and entries.
void BM_FeedParser(benchmark::State& state) {
    int64_t entries = 0;
    for (auto _ : state) {
        for (const std::string& feed : Feeds()) {
            CFeedParser parser;
            if (!parser.GetDocument()->loadBytes(feed))
                continue;
            parser.GetChannelInfo();
            if (Channel* channel = parser.Parse()) {
                entries += channel->GetChildCount();
                ResourcePool::GetInstance().ReleaseData(channel);
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
    state.counters["entries"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FeedParser)->Unit(benchmark::kMillisecond);

// The same from text already decoded to UTF-16, as a download hands it over.
void BM_FeedParserFromText(benchmark::State& state) {
    std::vector<std::u16string> texts;
    for (const std::string& feed : Feeds())
        texts.push_back(Utf8ToWide(feed));
    for (auto _ : state) {
        for (const std::u16string& text : texts) {
            CFeedParser parser;
            if (!parser.LoadXmlDoc(text))
                continue;
            parser.GetChannelInfo();
            if (Channel* channel = parser.Parse())
                ResourcePool::GetInstance().ReleaseData(channel);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes());
}
BENCHMARK(BM_FeedParserFromText)->Unit(benchmark::kMillisecond);

// A podcast feed whose xml:base is `state.range(1)` KB long (past the longest address kept at 100,
// just under it at 31), over `state.range(0)` episodes with relative links and enclosures: the work
// must grow with the feed, not with the base times the episodes.
void BM_FeedParserLongBase(benchmark::State& state) {
    std::string feed = "<rss version=\"2.0\" xml:base=\"http://pod.example/" +
                       std::string(static_cast<size_t>(state.range(1)) * 1024, 'b') +
                       "/\"><channel><title>Long base</title><link>http://pod.example/</link>";
    for (int64_t i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        feed += "<item><title>Episode " + n + "</title><link>ep/" + n +
                ".html</link><enclosure url=\"media/" + n +
                ".mp3\" length=\"1000\" type=\"audio/mpeg\"/></item>";
    }
    feed += "</channel></rss>";
    int64_t linkBytes = 0;
    for (auto _ : state) {
        CFeedParser parser;
        parser.SetFeedUrl(u"http://pod.example/feed.xml");
        parser.SetMode(FEED_MODE_PODCAST);
        if (!parser.LoadFeedUtf8(feed))
            state.SkipWithError("the feed did not load");
        if (Channel* channel = parser.Parse()) {
            for (int i = 0; i < channel->GetChildCount(); ++i)
                linkBytes += static_cast<int64_t>(channel->GetItemAt(i)->GetLink().size());
            ResourcePool::GetInstance().ReleaseData(channel);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(feed.size()));
    state.counters["link chars"] =
        benchmark::Counter(static_cast<double>(linkBytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FeedParserLongBase)->ArgsProduct({{500, 5000}, {100, 31}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
