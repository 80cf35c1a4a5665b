/*
 * Checks that the OPML parser turns outline lists into channel objects in the shared resource pool
 * and writes channels back out as a list. Each import goes through Import(), which loads the
 * UTF-16 text, sets the channel class and whether folders become entries, and then calls the
 * parser's Import. TakeRows copies the resulting channels into plain rows and releases every
 * handle, so the pool ends each test as it began. The round-trip test exports pool channels to a
 * device path and reads the file back. The corpus test runs each real-world list and checks that
 * the pool count returns to its starting value.
 */
#include "acquisition/OpmlParser.h"

#include "FeedTestSupport.h"
#include "TestSupport.h"
#include "platform/text/Text.h"
#include "storage/PodChannel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A plain copy of the fields an import sets; the defaulted equality lets whole vectors of rows be
// compared in one EXPECT_EQ.
struct Row {
    std::u16string title, xmlUrl, htmlUrl;
    uint32_t kind;
    friend bool operator==(const Row&, const Row&) = default;
};

// Reads the channels of the handles into rows and releases them.
std::vector<Row> TakeRows(HandleList& handles) {
    std::vector<Row> rows;
    for (uint32_t h : handles) {
        // A handle whose object is not a Channel gives no row, but it is still released below.
        auto* channel = dynamic_cast<Channel*>(ResourcePool::GetInstance().GetDataByHandle(h));
        if (channel)
            rows.push_back(
                {channel->GetTitle(), channel->GetXmlUrl(), channel->GetHtmlUrl(), channel->GetKind()});
    }
    // Releasing here keeps the pool count steady from one test to the next.
    ResourcePool::GetInstance().ReleaseHandles(handles);
    return rows;
}

// With the defaults, class 1 gives KIND_RSS_CHANNEL channels in the tests below, and folders give
// no entry of their own. The settings are applied after the load and before Import.
int Import(const std::string& doc, std::vector<Row>& rows, int32_t channelClass = 1,
           uint8_t folderEntries = 0) {
    COpmlParser parser;
    EXPECT_TRUE(parser.LoadXmlDoc(Utf8ToWide(doc)));
    parser.SetChannelClass(channelClass);
    parser.SetFolderEntries(folderEntries);
    HandleList handles;
    const int result = parser.Import(handles);
    rows = TakeRows(handles);
    return result;
}

// Holds a plain channel, a titled folder that also has an xmlUrl, a folder nested two deep, a
// repeat of the first channel, a channel with no address, and an outline with no text.
const char kNested[] = R"(<opml version="1.1"><head><title>x</title></head><body>
  <outline text="Top" xmlUrl="http://t/rss" htmlUrl="http://t/"/>
  <outline title="Folder" text="Folder" xmlUrl="http://ignored/">
    <outline text="Inner" type="rss" xmlUrl="http://i/rss"/>
    <outline title="Deeper"><outline text="Deep" type="rss" xmlUrl="http://d/rss"/></outline>
  </outline>
  <outline text="Top" xmlUrl="http://t/rss" htmlUrl="http://t/"/>
  <outline text="No address" type="rss"/>
  <outline type="rss" xmlUrl="http://untitled/"/>
</body></opml>)";

TEST(OpmlParserTest, ImportsNestedFoldersDuplicatesAndChannelsWithoutAddress) {
    std::vector<Row> rows;
    // A result of 1 means the list was read; 0 means it was refused, as
    // NotAnOpmlListImportsNothing shows.
    ASSERT_EQ(Import(kNested, rows), 1);
    // A titled outline without type is a folder even with an xmlUrl; duplicates stay for the
    // service to match; an outline without "text" is skipped; one without address is kept.
    const std::vector<Row> expected = {
        {u"Top", u"http://t/rss", u"http://t/", KIND_RSS_CHANNEL},
        {u"Inner", u"http://i/rss", u"", KIND_RSS_CHANNEL},
        {u"Deep", u"http://d/rss", u"", KIND_RSS_CHANNEL},
        {u"Top", u"http://t/rss", u"http://t/", KIND_RSS_CHANNEL},
        {u"No address", u"", u"", KIND_RSS_CHANNEL},
    };
    EXPECT_EQ(rows, expected);
}

TEST(OpmlParserTest, FolderEntriesAndPodcastClass) {
    const char doc[] = R"(<opml><body><outline title="F"><outline text="A/B: c" xmlUrl="http://a/"/>
        <outline text="B" xmlUrl="http://b/"/></outline></body></opml>)";
    std::vector<Row> rows;
    // Class 0 gives KIND_POD_CHANNEL. Folder entries 1 adds the folder itself as a row with no
    // addresses, placed before its children.
    ASSERT_EQ(Import(doc, rows, 0, 1), 1);
    const std::vector<Row> expected = {
        {u"F", u"", u"", KIND_POD_CHANNEL},
        {u"A/B: c", u"http://a/", u"", KIND_POD_CHANNEL},
        {u"B", u"http://b/", u"", KIND_POD_CHANNEL},
    };
    EXPECT_EQ(rows, expected);

    COpmlParser parser;
    ASSERT_TRUE(parser.LoadXmlDoc(Utf8ToWide(doc)));
    // A fresh parser with class 4 and no SetFolderEntries call yields only the two channels, and
    // the first of them is a PodChannel.
    parser.SetChannelClass(4);
    HandleList handles;
    ASSERT_EQ(parser.Import(handles), 1);
    ASSERT_EQ(handles.size(), 2u);
    auto* pod = dynamic_cast<PodChannel*>(ResourcePool::GetInstance().GetDataByHandle(handles[0]));
    ASSERT_NE(pod, nullptr);
    EXPECT_FALSE(pod->GetFilePath().empty());
    // The title "A/B: c" holds both '/' and ':', yet the derived file path is non-empty and holds
    // neither.
    EXPECT_EQ(pod->GetFilePath().find_first_of(u"/:"), std::u16string::npos);
    ResourcePool::GetInstance().ReleaseHandles(handles);
}

TEST(OpmlParserTest, NotAnOpmlListImportsNothing) {
    std::vector<Row> rows;
    EXPECT_EQ(Import("<rss><body><outline text=\"a\" xmlUrl=\"http://a/\"/></body></rss>", rows), 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(Import("<opml><head/></opml>", rows), 1); // no body: nothing, no failure
    EXPECT_TRUE(rows.empty());
    // A parser that never loaded a document also returns 0.
    COpmlParser unloaded;
    HandleList handles;
    EXPECT_EQ(unloaded.Import(handles), 0);
}

TEST(OpmlParserTest, ExportImportsBackEqual) {
    // These titles hold XML special characters and non-ASCII text, one URL holds '&', and one
    // channel has no xmlUrl. All of them must survive escaping on export and unescaping on import.
    const std::vector<Row> channels = {
        {u"News & \"Views\"", u"http://n/rss?a=1&b=2", u"http://n/", KIND_RSS_CHANNEL},
        {u"Caf\u00e9 <\u4e2d\u6587>", u"http://c/feed", u"", KIND_RSS_CHANNEL},
        {u"No address", u"", u"http://x/", KIND_RSS_CHANNEL},
    };
    HandleList handles;
    for (const Row& row : channels) {
        auto channel = std::make_unique<Channel>();
        channel->SetTitle(row.title);
        channel->SetXmlUrl(row.xmlUrl);
        channel->SetHtmlUrl(row.htmlUrl);
        // No kind is set here; the expected KIND_RSS_CHANNEL comes from the importer's default
        // class.
        handles.push_back(channel.release()->GetHandle());
    }
    COpmlParser exporter;
    exporter.Export(u"\\export.opml", handles);
    // The channels are released before the file is read back, so the import has to rebuild every
    // field from the file alone.
    ResourcePool::GetInstance().ReleaseHandles(handles);

    // The device path "\\export.opml" is read back as export.opml under nztest::DeviceRoot().
    const std::string written = nztest::ReadFileBytes(nztest::DeviceRoot() / "export.opml");
    EXPECT_NE(written.find("xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\""), std::string::npos);
    EXPECT_NE(written.find("<title>My Subscribed Channels</title>"), std::string::npos);
    COpmlParser importer;
    ASSERT_TRUE(importer.LoadXmlFile(u"\\export.opml"));
    ASSERT_EQ(importer.Import(handles), 1);
    EXPECT_EQ(TakeRows(handles), channels);
}

TEST(OpmlParserTest, ExportToAnUnwritablePathLeavesNoFile) {
    HandleList none;
    COpmlParser exporter;
    // The folder does not exist; the export must fail without creating it.
    exporter.Export(u"\\no such folder\\x.opml", none);
    EXPECT_FALSE(std::filesystem::exists(nztest::DeviceRoot() / "no such folder"));
}

TEST(OpmlParserTest, CorpusListsImportOrFailCleanly) {
    const std::filesystem::path root = nztest::CorpusDir() / "feeds" / "feedvalidator" / "opml";
    int clean = 0, channels = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().string());
        // This count is taken before each file and compared after its handles are released. Any
        // object an import creates without handing it back makes the two differ.
        const size_t before = ResourcePool::GetInstance().GetCount();
        COpmlParser parser;
        // With folder entries on, folders also add handles, and those pass through the same
        // release check.
        parser.SetFolderEntries(1);
        HandleList handles;
        // The raw file bytes are loaded with no UTF-16 conversion; a file that does not parse
        // counts as result 0 with no import.
        const bool loaded = parser.GetDocument()->loadBytes(nztest::ReadFileBytes(entry.path()));
        const int result = loaded ? parser.Import(handles) : 0;
        if (entry.path().parent_path().filename() == "clean") {
            // every valid list imports; the obsolete root "outlineDocument" is no OPML list here
            const bool opml = parser.GetDocument()->documentElement().nodeName() == u"opml";
            EXPECT_EQ(result, opml ? 1 : 0);
            ++clean;
        }
        channels += static_cast<int>(handles.size());
        ResourcePool::GetInstance().ReleaseHandles(handles);
        EXPECT_EQ(ResourcePool::GetInstance().GetCount(), before);
    }
    // These lower bounds confirm that the corpus was found and that the loop really ran.
    EXPECT_GT(clean, 5);
    EXPECT_GT(channels, 20);
}

} // namespace
