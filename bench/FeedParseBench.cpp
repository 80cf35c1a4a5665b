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
#include <functional>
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

// Feeds of `bytes` (10 MB unless said) of one kind of damage or cost each, read as a refresh reads
// them (load, recovery when it is needed, then the channel and entries): each must load in work
// that grows with it. Its entries: "Entry N" with a link, a date and `description`'s text.
std::string FeedOf(size_t bytes, const std::function<std::string(int)>& entry, const std::string& head = {}) {
    std::string feed =
        head + "<rss version=\"2.0\"><channel><title>Costly</title><link>http://c.example/</link>";
    for (int i = 0; i == 0 || feed.size() < bytes; ++i)
        feed += entry(i);
    return feed + "</channel></rss>";
}

std::string EntryOf(int i, const std::string& description, const std::string& title = {}) {
    const std::string n = std::to_string(i);
    return "<item>" + (title.empty() ? "<title>Entry " + n + "</title>" : title) + "<link>http://c.example/" +
           n + "</link><description>" + description +
           "</description><pubDate>Mon, 01 Jun 2026 10:00:00 GMT</pubDate></item>";
}

const std::vector<std::pair<std::string, std::string>>& CostlyFeeds() {
    static const std::vector<std::pair<std::string, std::string>> feeds = [] {
        constexpr size_t k10MB = 10'000'000;
        std::vector<std::pair<std::string, std::string>> out;
        const auto each = [](const std::string& description) {
            return [description](int i) { return EntryOf(i, "Text " + std::to_string(i) + description); };
        };
        out.emplace_back("comment-left-open", FeedOf(k10MB, each(" <!-- note")));
        out.emplace_back("unclosed-tags", FeedOf(k10MB, each(" <b>bold <p>one<br>two <i>it")));
        out.emplace_back("mismatched-case", FeedOf(k10MB, [](int i) {
                             return EntryOf(i, "Text", "<Title>Entry " + std::to_string(i) + "</title>");
                         }));
        out.emplace_back("section-left-open", FeedOf(k10MB, each(" <![CDATA[<p>one")));
        out.emplace_back("stray-lt-amp", FeedOf(k10MB, each(" Q&A: 1 < 2 & 3 <> 4")));
        std::string attributes = "<item><title";
        for (int i = 0; attributes.size() < k10MB; ++i)
            attributes += " a" + std::to_string(i) + "=\"v\"";
        out.emplace_back("many-attributes", FeedOf(0, [&](int) {
                             return attributes + ">Entry 0</title><link>http://c.example/0</link></item>";
                         }));
        std::string declarations = "<!DOCTYPE rss [";
        for (int i = 0; declarations.size() < k10MB; ++i)
            declarations += "<!ENTITY e" + std::to_string(i) + " \"w" + std::to_string(i) + "\">";
        out.emplace_back("many-declarations", FeedOf(0, each(" &e1;"), declarations + "]>"));
        std::string references;
        while (references.size() < k10MB)
            references += "&e;";
        const std::string entity = "<!DOCTYPE rss [<!ENTITY e \"" + std::string(64, 'x') + "\">]>";
        out.emplace_back("many-references", FeedOf(0, each(references), entity));
        out.emplace_back("many-references-damaged", FeedOf(0, each(" & " + references), entity));
        const std::string half = FeedOf(k10MB / 2, each(""));
        out.emplace_back("written-twice", half + half);
        const std::string words = [] {
            std::string w;
            while (w.size() < 2000)
                w += "Words of the entry. ";
            return w;
        }();
        out.emplace_back("no-line-breaks", FeedOf(k10MB, each(" " + words)));
        out.emplace_back("no-line-breaks-60MB", FeedOf(60'000'000, each(" " + words)));
        return out;
    }();
    return feeds;
}

void BM_CostlyFeed(benchmark::State& state) {
    const auto& [kind, feed] = CostlyFeeds()[static_cast<size_t>(state.range(0))];
    state.SetLabel(kind);
    int64_t entries = 0;
    for (auto _ : state) {
        CFeedParser parser;
        parser.SetFeedUrl(u"http://c.example/feed.xml");
        if (!parser.LoadFeedUtf8(feed)) {
            state.SkipWithError(("not loaded: " + kind).c_str());
            break;
        }
        if (Channel* channel = parser.Parse()) {
            entries = channel->GetChildCount();
            ResourcePool::GetInstance().ReleaseData(channel);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(feed.size()));
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["MB"] = static_cast<double>(feed.size()) / 1e6;
}
BENCHMARK(BM_CostlyFeed)->DenseRange(0, 11)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
