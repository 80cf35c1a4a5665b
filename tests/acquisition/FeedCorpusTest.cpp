// The feed reader on the shared corpus of public feeds: every file loads as a channel or fails
// cleanly, and podcast episodes agree with the expectations that come with the corpus wherever the
// two sets of rules agree.
#include "acquisition/FeedParser.h"

#include "FeedTestSupport.h"
#include "TestSupport.h"
#include "storage/Item.h"
#include "storage/PodItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool IsFeedFile(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext != ".json" && ext != ".md" && path.filename() != "LICENSE";
}

// One load and parse as the refresh task does it, in the given mode; true when a channel came out.
bool ParseBytes(const std::string& bytes, uint8_t mode, int& entries) {
    CFeedParser parser;
    if (!parser.GetDocument()->loadBytes(bytes))
        return false;
    parser.GetChannelInfo();
    parser.SetMode(mode);
    nztest::ParsedChannel channel(parser.Parse());
    entries = channel ? channel->GetChildCount() : 0;
    return channel != nullptr;
}

TEST(FeedCorpusTest, EveryFileLoadsAsAChannelOrFailsCleanly) {
    const fs::path root = nztest::CorpusDir() / "feeds";
    ASSERT_TRUE(fs::is_directory(root));
    const size_t poolBefore = ResourcePool::GetInstance().GetCount();
    std::map<std::string, int> files, channels;
    int entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !IsFeedFile(entry.path()))
            continue;
        const std::string folder = fs::relative(entry.path(), root).begin()->string();
        const std::string bytes = nztest::ReadFileBytes(entry.path());
        ++files[folder];
        int news = 0, podcast = 0;
        const bool asNews = ParseBytes(bytes, FEED_MODE_NEWS, news);
        const bool asPodcast = ParseBytes(bytes, FEED_MODE_PODCAST, podcast);
        // Both modes read the same dialect rules: they succeed or fail together.
        EXPECT_EQ(asNews, asPodcast) << entry.path();
        if (asNews)
            ++channels[folder];
        entries += news;
        // Nothing outlives its channel.
        ASSERT_EQ(ResourcePool::GetInstance().GetCount(), poolBefore) << entry.path();
    }
    // The real-world feeds are nearly all readable; the test suites hold many broken files on purpose.
    ASSERT_GT(files["real"], 50);
    EXPECT_GE(channels["real"] * 10, files["real"] * 9);
    EXPECT_GT(channels["feedparser"], 0);
    EXPECT_GT(channels["feedvalidator"], 0);
    EXPECT_GT(entries, 1000);
}

// The enclosures of the expected episodes: per episode, its (url, file size) pairs.
struct ExpectedEpisode {
    std::vector<std::pair<std::string, long long>> enclosures;
};

// Skips a JSON string starting at its opening quote; returns the index after the closing quote.
size_t SkipString(const std::string& s, size_t i, std::string* out = nullptr) {
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\')
            ++i;
        else if (out)
            *out += s[i];
    }
    return i + 1;
}

// The end of the bracketed value that starts at i ("[" or "{"), strings skipped.
size_t SkipBracketed(const std::string& s, size_t i) {
    int depth = 0;
    while (i < s.size()) {
        if (s[i] == '"') {
            i = SkipString(s, i);
            continue;
        }
        if (s[i] == '[' || s[i] == '{')
            ++depth;
        if ((s[i] == ']' || s[i] == '}') && --depth == 0)
            return i + 1;
        ++i;
    }
    return s.size();
}

// The text of the value of "key" inside s (a string unquoted, a number as written).
std::string ValueOf(const std::string& s, const std::string& key) {
    const size_t k = s.find("\"" + key + "\"");
    if (k == std::string::npos)
        return {};
    size_t i = s.find(':', k) + 1;
    while (i < s.size() && s[i] == ' ')
        ++i;
    std::string value;
    if (i < s.size() && s[i] == '"') {
        SkipString(s, i, &value);
        return value;
    }
    while (i < s.size() && (s[i] == '-' || isdigit(static_cast<unsigned char>(s[i]))))
        value += s[i++];
    return value;
}

// Just enough JSON reading for the corpus expectations: every "enclosures" array and its objects.
std::vector<ExpectedEpisode> ReadExpectedEpisodes(const std::string& json) {
    std::vector<ExpectedEpisode> episodes;
    for (size_t at = json.find("\"enclosures\""); at != std::string::npos;
         at = json.find("\"enclosures\"", at + 1)) {
        ExpectedEpisode episode;
        const size_t open = json.find('[', at);
        const size_t close = SkipBracketed(json, open);
        for (size_t obj = json.find('{', open); obj != std::string::npos && obj < close;) {
            const size_t end = SkipBracketed(json, obj);
            const std::string text = json.substr(obj, end - obj);
            const std::string size = ValueOf(text, "file_size");
            episode.enclosures.emplace_back(ValueOf(text, "url"), size.empty() ? -1 : std::stoll(size));
            obj = json.find('{', end);
        }
        episodes.push_back(std::move(episode));
    }
    return episodes;
}

// True when an entry has neither a title nor a description: we drop it, the other rules keep it.
bool HasBareEntry(const std::string& feed) {
    for (size_t at = feed.find("<item"); at != std::string::npos;) {
        const size_t next = feed.find("<item", at + 1);
        const std::string entry = feed.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (entry.find("<title>") == std::string::npos && entry.find("<description") == std::string::npos &&
            entry.find("<content:encoded") == std::string::npos)
            return true;
        at = next;
    }
    return false;
}

// Where the two sets of rules part: several enclosures per entry (we keep the last, the other rules
// keep all), Media RSS groups and Atom enclosure links (no enclosures for us), relative addresses
// (resolved against the feed's address there, kept as written here), entries with neither title nor
// description, and feeds without a channel (a failure here).
bool RulesAgree(const std::string& feed, const std::vector<ExpectedEpisode>& expected) {
    if (feed.find("<rss") == std::string::npos || feed.find("<channel") == std::string::npos ||
        feed.find("media:content") != std::string::npos || HasBareEntry(feed))
        return false;
    for (const ExpectedEpisode& episode : expected) {
        if (episode.enclosures.size() > 1)
            return false;
        for (const auto& [url, size] : episode.enclosures)
            if (url.rfind("http", 0) != 0)
                return false;
    }
    return true;
}

TEST(FeedCorpusTest, PodcastEpisodesMatchTheCorpusExpectations) {
    const fs::path dir = nztest::CorpusDir() / "feeds" / "podcastparser";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".json")
            continue;
        fs::path feedPath = entry.path();
        feedPath.replace_extension(".rss");
        fs::path paramPath = entry.path();
        paramPath.replace_extension(".param.json");
        // Without its feed the file holds parameters of another test; with parameters (an episode
        // limit) the expectation is not the plain reading.
        if (!fs::exists(feedPath) || fs::exists(paramPath))
            continue;
        const std::string feed = nztest::ReadFileBytes(feedPath);
        const std::vector<ExpectedEpisode> expected =
            ReadExpectedEpisodes(nztest::ReadFileBytes(entry.path()));
        if (!RulesAgree(feed, expected))
            continue;
        SCOPED_TRACE(feedPath.filename().string());
        CFeedParser parser;
        ASSERT_TRUE(parser.GetDocument()->loadBytes(feed));
        parser.SetMode(FEED_MODE_PODCAST);
        nztest::ParsedChannel channel(parser.Parse());
        ASSERT_TRUE(channel);
        // Episodes with an enclosure, as (url, length); order aside, for the other rules sort them.
        std::vector<std::pair<std::string, long long>> ours, theirs;
        for (int i = 0; i < channel->GetChildCount(); ++i) {
            auto* episode = dynamic_cast<PodItem*>(channel->GetItemAt(i));
            ASSERT_NE(episode, nullptr);
            if (!episode->GetEnclosureLink().empty())
                ours.emplace_back(WideToUtf8(episode->GetEnclosureLink()), episode->GetEnclosureLength());
        }
        for (const ExpectedEpisode& episode : expected)
            for (const auto& [url, size] : episode.enclosures)
                theirs.emplace_back(url, size < 0 ? 0 : size); // an unknown length is 0 here
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

// What a read of a feed stores: its entries, and their titles, links and descriptions.
struct Yield {
    int entries = 0;
    std::set<std::u16string> fields[3];
};

Yield YieldOf(Channel* read) {
    nztest::ParsedChannel channel(read);
    Yield yield;
    for (int i = 0; channel && i < channel->GetChildCount(); ++i) {
        const Item& item = *channel->GetItemAt(i);
        ++yield.entries;
        yield.fields[0].insert(item.GetTitle());
        yield.fields[1].insert(item.GetLink());
        yield.fields[2].insert(item.GetDescription());
    }
    return yield;
}

// How many of the fields `read` holds are the feed's own, as its undamaged text gives them (a read
// of damaged text may make up titles from descriptions it garbled).
size_t Kept(const std::set<std::u16string>& read, const std::set<std::u16string>& undamaged) {
    return static_cast<size_t>(std::count_if(read.begin(), read.end(), [&](const std::u16string& field) {
        return !field.empty() && undamaged.contains(field);
    }));
}

// The damage people's feeds come with, made to the first entry of a feed (or its header): each
// gives the damaged text, or none when the feed has no place for it.
std::optional<std::string> Damaged(const std::string& feed, int kind) {
    const size_t entry = std::min(feed.find("<item"), feed.find("<entry"));
    if (entry == std::string::npos)
        return std::nullopt;
    std::string out = feed;
    const auto afterStartTag = [&](const char* name) -> size_t {
        const size_t at = out.find(name, entry);
        return at == std::string::npos ? at : out.find('>', at) + 1;
    };
    size_t at;
    switch (kind) {
    case 0: // the entry's first end tag in upper case
        at = out.find("</", entry);
        for (size_t i = at + 2; i < out.size() && out[i] != '>'; ++i)
            out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
        return out;
    case 1: // its first end tag misspelt
        at = out.find("</", entry);
        if (out.find('>', at) - at < 5)
            return std::nullopt;
        std::swap(out[at + 3], out[at + 4]);
        return out;
    case 2: // its first field of text left open
        at = out.find("</", entry);
        return out.erase(at, out.find('>', at) + 1 - at);
    case 3: // its end left out
        at = std::min(out.find("</item>", entry), out.find("</entry>", entry));
        return at == std::string::npos ? std::nullopt
                                       : std::optional(out.erase(at, out[at + 2] == 'i' ? 7 : 8));
    case 4: // a comment left open in its description
    case 5: // a CDATA section left open there
        at = std::min({afterStartTag("<description"), afterStartTag("<content"), afterStartTag("<summary")});
        return at == std::string::npos ? std::nullopt
                                       : std::optional(out.insert(at, kind == 4 ? "<!-- " : "<![CDATA["));
    case 6: // a stray '<' and '&' in its title
        at = afterStartTag("<title");
        return at == std::string::npos ? std::nullopt : std::optional(out.insert(at, "1 < 2 & "));
    case 7: // an element empty by nature written without its '/'
        at = out.find("/>");
        return at == std::string::npos ? std::nullopt : std::optional(out.erase(at, 1));
    case 8: // the channel's image left open
        at = out.find("</image>");
        return at == std::string::npos ? std::nullopt : std::optional(out.erase(at, 8));
    case 9: // the feed written twice
        return out + "\n" + feed;
    default:
        return std::nullopt;
    }
}

// With damage of each kind made to each real feed, a refresh's read keeps at least what the
// parser's own recovery of the same text keeps: as many entries, and as many of the feed's titles,
// links and descriptions.
TEST(FeedCorpusTest, DamagedFeedsReadNoLessThanTheParsersOwnRecovery) {
    const fs::path root = nztest::CorpusDir() / "feeds" / "real";
    int compared = 0, gained = 0;
    for (const auto& file : fs::directory_iterator(root)) {
        if (!file.is_regular_file() || !IsFeedFile(file.path()))
            continue;
        const std::string feed = nztest::ReadFileBytes(file.path());
        CFeedParser whole;
        const Yield undamaged = whole.LoadFeedUtf8(feed) ? YieldOf(whole.Parse()) : Yield{};
        for (int kind = 0; kind < 10; ++kind) {
            const std::optional<std::string> damaged = Damaged(feed, kind);
            if (!damaged)
                continue;
            SCOPED_TRACE(file.path().filename().string() + " damage " + std::to_string(kind));
            CFeedParser read;
            const Yield repaired = read.LoadFeedUtf8(*damaged) ? YieldOf(read.Parse()) : Yield{};
            CFeedParser own;
            const Yield recovered =
                own.GetDocument()->loadUtf8ByRecovery(*damaged) ? YieldOf(own.Parse()) : Yield{};
            EXPECT_GE(repaired.entries, recovered.entries);
            for (size_t field = 0; field < std::size(undamaged.fields); ++field)
                EXPECT_GE(Kept(repaired.fields[field], undamaged.fields[field]),
                          Kept(recovered.fields[field], undamaged.fields[field]))
                    << "field " << field;
            ++compared;
            gained += repaired.entries > recovered.entries ? 1 : 0;
        }
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(gained, 100); // the repair reads more than the parser alone, often
}

} // namespace
