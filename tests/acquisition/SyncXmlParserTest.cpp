/*
 * Tests the sync file parser, which reads an OPML body of typed outlines into podcast, watch,
 * playlist, library and plain channel objects, with their items, in the resource pool. SyncFile
 * writes each document to the device, loads it through the device path, and parses it only when
 * loading succeeds. It releases every handle when it goes out of scope. The tests check the fields
 * copied into channels and items, which outlines and items are dropped, the kind the parser
 * reports, and how numbers that do not fit their field are treated.
 */
#include "acquisition/SyncXmlParser.h"

#include "TestSupport.h"
#include "platform/text/Text.h"
#include "storage/LibChannel.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"
#include "storage/ResourcePool.h"
#include "storage/WatchChannel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Parses a sync file written to the device and owns the channels it gives.
class SyncFile {
public:
    // The file is written under nztest::DeviceRoot() and read back through the device path
    // "\\syncData1.xml". Every SyncFile uses the same name, so each one replaces the file left by
    // the last.
    explicit SyncFile(const std::string& xml) {
        std::ofstream(nztest::DeviceRoot() / "syncData1.xml", std::ios::binary) << xml;
        loaded_ = parser_.LoadXmlFile(u"\\syncData1.xml");
        // Parse runs only on a loaded document. Otherwise result_ keeps -1, which tells a failed
        // load apart from a refused file (0).
        if (loaded_)
            result_ = parser_.Parse(handles_);
    }
    ~SyncFile() { ResourcePool::GetInstance().ReleaseHandles(handles_); }

    bool loaded() const { return loaded_; }
    int result() const { return result_; }
    uint32_t kind() const { return parser_.GetKind(); }
    size_t count() const { return handles_.size(); }
    // handles_.at throws on an index past the end, and the cast gives null when the object is not
    // a T, so the tests check for null before use.
    template <class T> T* at(size_t i) const {
        return dynamic_cast<T*>(ResourcePool::GetInstance().GetDataByHandle(handles_.at(i)));
    }

private:
    SyncXmlParser parser_;
    HandleList handles_;
    bool loaded_ = false;
    int result_ = -1;
};

TEST(SyncXmlParserTest, PodcastChannelWithItsDetailsAndEpisodes) {
    SyncFile file(R"(<?xml version="1.0" encoding="utf-8"?><opml><body>
      <outline type="podcast" text="Pod" htmlUrl="http://p/" xmlUrl="http://p/rss">
        <desc>About</desc><channel_filepath>Pod: files</channel_filepath>
        <itunes:author>Au</itunes:author><itunes:subtitle>Sub</itunes:subtitle>
        <itunes:summary>Sum</itunes:summary><itunes:image>http://p/i.png</itunes:image>
        <item><title>One</title><link>http://p/1</link><pubDate>1200000000</pubDate>
          <lastUpdateTime>1200000100</lastUpdateTime><rate>3</rate>
          <enclosure url="http://p/1.mp3" type="audio/mpeg" length="1000"/></item>
        <item><title>Two</title><enclosure url="http://p/2.mp3"/><pubDate></pubDate></item>
        <item><title>No link</title></item>
        <item><link>http://p/untitled</link></item>
      </outline></body></opml>)");
    ASSERT_TRUE(file.loaded());
    ASSERT_EQ(file.result(), 1);
    EXPECT_EQ(file.kind(), KIND_PODCAST);
    // The podcast outline gives exactly one channel.
    ASSERT_EQ(file.count(), 1u);
    auto* pod = file.at<PodChannel>(0);
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(pod->GetTitle(), u"Pod");
    EXPECT_EQ(pod->GetHtmlUrl(), u"http://p/");
    EXPECT_EQ(pod->GetXmlUrl(), u"http://p/rss");
    EXPECT_EQ(pod->GetDescription(), u"About");
    // The ':' in the channel_filepath "Pod: files" does not reach the stored path.
    EXPECT_EQ(pod->GetFilePath().find(u':'), std::u16string::npos);
    EXPECT_EQ(pod->GetITunesAuthor(), u"Au");
    EXPECT_EQ(pod->GetITunesSubtitle(), u"Sub");
    EXPECT_EQ(pod->GetITunesSummary(), u"Sum");
    EXPECT_EQ(pod->GetITunesImage(), u"http://p/i.png");
    // Of the four items, only "One" and "Two", the two with an enclosure, are kept. The title-only
    // item and the link-only item are dropped.
    ASSERT_EQ(pod->GetChildCount(), 2);
    auto* one = dynamic_cast<PodItem*>(pod->GetItemAt(0));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetCreateTime(), 1200000000);
    EXPECT_EQ(one->GetLastUpdateTime(), 1200000100);
    // The item's rate element is stored as its favorite value.
    EXPECT_EQ(one->GetFavorite(), 3);
    EXPECT_EQ(one->GetEnclosureLink(), u"http://p/1.mp3");
    EXPECT_EQ(one->GetEnclosureType(), u"audio/mpeg");
    EXPECT_EQ(one->GetEnclosureLength(), 1000);
    auto* two = dynamic_cast<PodItem*>(pod->GetItemAt(1));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->GetTitle(), u"Two");
    EXPECT_EQ(two->GetCreateTime(), 0); // an empty pubDate leaves the new object's value
}

TEST(SyncXmlParserTest, KindsFoldersAndTheKindReported) {
    SyncFile file(R"(<opml><body>
      <outline title="Folder">
        <outline type="watch" text="W"><item><title>w</title><link>http://w/</link>
          <content>text</content><preload>0</preload></item>
          <item><title>v</title><link>http://v/</link><preload>1</preload></item>
          <item><title>u</title><link>http://u/</link><preload>0</preload></item></outline>
      </outline>
      <outline type="playlist" text="P"><item><title>p</title><enclosure url="file.mp3"/>
        <channel_filepath>\My Music</channel_filepath><sortOrder>4</sortOrder></item></outline>
      <outline type="Podcast" text="Not a podcast type"/>
      <outline type="library" text="">
        <item><title>dropped with its channel</title><link>x</link></item></outline>
      <outline type="library" text="L"><item><title>doc</title><link>x</link><filetype>pdf</filetype>
        <filepath>\Docs</filepath><filename>a.pdf</filename><source>desk</source></item></outline>
    </body></opml>)");
    ASSERT_EQ(file.result(), 1);
    EXPECT_EQ(file.kind(), KIND_LIBRARY); // the last channel outline read
    // There are four channels: the folder gives none, so its watch channel comes first. The
    // library outline with empty text is dropped together with its item.
    ASSERT_EQ(file.count(), 4u);
    auto* watch = file.at<WatchChannel>(0);
    ASSERT_NE(watch, nullptr);
    ASSERT_EQ(watch->GetChildCount(), 3);
    EXPECT_TRUE(watch->GetItemAt(0)->IsPreloaded()); // content wins over "preload" 0
    EXPECT_TRUE(watch->GetItemAt(1)->IsPreloaded());
    // This item has neither content nor a preload of 1, so it is not preloaded.
    EXPECT_FALSE(watch->GetItemAt(2)->IsPreloaded());
    auto* play = file.at<PlayChannel>(1);
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->GetChildCount(), 1);
    auto* song = dynamic_cast<PlayItem*>(play->GetItemAt(0));
    ASSERT_NE(song, nullptr);
    // A playlist item's channel_filepath becomes its folder path.
    EXPECT_EQ(song->GetFolderPath(), u"\\My Music");
    EXPECT_EQ(song->GetSortOrder(), 4);
    EXPECT_EQ(file.at<Channel>(2)->GetKind(), KIND_RSS_CHANNEL); // types compare exactly
    auto* library = file.at<LibChannel>(3);
    ASSERT_NE(library, nullptr);
    auto* doc = dynamic_cast<LibItem*>(library->GetItemAt(0));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetFileType(), u"pdf");
    EXPECT_EQ(doc->GetFilePath(), u"\\Docs");
    EXPECT_EQ(doc->GetFileName(), u"a.pdf");
    EXPECT_EQ(doc->GetSource(), u"desk");
}

// A number the field cannot hold is refused: the field keeps what an earlier element of the same
// name gave it (7 here), never a wrapped value.
TEST(SyncXmlParserTest, NumbersOutOfRangeCountAsMissing) {
    const struct {
        std::string element, text;
        long long expected;
    } rows[] = {
        {"pubDate", "99999999999999999999", 7},
        {"pubDate", "9223372036854775808", 7},
        {"pubDate", "-9223372036854775809", 7},
        {"pubDate", "9223372036854775807", INT64_MAX},
        {"pubDate", "-9223372036854775808", INT64_MIN},
        {"lastUpdateTime", "18446744073709551617", 7},
        {"lastUpdateTime", "1700000000", 1700000000},
        {"rate", "2147483648", 7},
        {"rate", "-2147483649", 7},
        {"rate", "2147483647", INT32_MAX},
        {"rate", "-2147483648", INT32_MIN},
        {"sortOrder", "4294967297", 7},
        {"sortOrder", "  12", 12},
        {"sortOrder", "abc", 0}, // no digits read as 0, as before
    };
    // Every item has a title and an enclosure, so the playlist keeps it. Each item holds its
    // element twice, first 7 and then the text under test, so a refused value shows up as 7.
    std::string xml = R"(<opml><body><outline type="playlist" text="P">)";
    for (const auto& row : rows)
        xml += "<item><title>t</title><enclosure url=\"a.mp3\"/><" + row.element + ">7</" + row.element +
               "><" + row.element + ">" + row.text + "</" + row.element + "></item>";
    xml += "</outline></body></opml>";
    SyncFile file(xml);
    ASSERT_EQ(file.result(), 1);
    auto* play = file.at<PlayChannel>(0);
    ASSERT_NE(play, nullptr);
    // The child count must match the row count, so no item is lost.
    ASSERT_EQ(play->GetChildCount(), static_cast<int>(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.element + " " + row.text);
        auto* item = dynamic_cast<PlayItem*>(play->GetItemAt(static_cast<int>(i)));
        ASSERT_NE(item, nullptr);
        // A long long holds every field's type, so one comparison serves all four elements.
        long long value = row.element == "pubDate"          ? item->GetCreateTime()
                          : row.element == "lastUpdateTime" ? item->GetLastUpdateTime()
                          : row.element == "rate"           ? item->GetFavorite()
                                                            : item->GetSortOrder();
        EXPECT_EQ(value, row.expected);
    }
}

TEST(SyncXmlParserTest, WrongFilesGiveNothing) {
    // Either the root is not opml or the opml has no body. The file loads, but Parse returns 0 and
    // gives no channels.
    const char* const docs[] = {"<rss><body/></rss>", "<opml><head/></opml>"};
    for (const char* doc : docs) {
        SCOPED_TRACE(doc);
        SyncFile file(doc);
        ASSERT_TRUE(file.loaded());
        EXPECT_EQ(file.result(), 0);
        EXPECT_EQ(file.count(), 0u);
    }
    // Truncated XML fails to load, so Parse never runs.
    SyncFile broken("<opml><body><outline");
    EXPECT_FALSE(broken.loaded());
    SyncXmlParser unloaded;
    HandleList handles;
    // A parser with no document returns 0.
    EXPECT_EQ(unloaded.Parse(handles), 0);
}

} // namespace
