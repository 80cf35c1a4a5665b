// Download folder and file names of podcast episodes and playlist entries.
#include "storage/PodItem.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"

#include <gtest/gtest.h>

namespace {

TEST(PodItemTest, FolderNamesStayInsideThePodcastFolder) {
    const struct {
        std::u16string title, stored;
    } cases[] = {
        {u"a:b/c?", u"a\uFF1Ab_c_"},
        {u"<My> \"Show\" | *", u"_My_ _Show_ _ _"},
        {u"Plain Show", u"Plain Show"},
        {u"..", u"__"},
        {u".", u"_"},
        {u"", u"_"},
        {u" . ", u"___"},
        {u"..\\..\\Windows", u".._.._Windows"},
        {u"../x", u".._x"},
        {u"line\nbreak", u"line_break"},
        {u"v1.0...", u"v1.0..."},
    };
    for (const auto& c : cases) {
        PodChannel channel;
        channel.SetFilePath(c.title);
        EXPECT_EQ(channel.GetFilePath(), c.stored);
    }
}

// Folder names from titles of any length fit a file name: at most 255 bytes of UTF-8, cut between
// characters, the extension kept.
TEST(PodItemTest, FolderNamesFitTheFileSystem) {
    auto repeat = [](std::u16string_view piece, int n) {
        std::u16string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    const struct {
        std::u16string title, stored;
    } cases[] = {
        {repeat(u"\u20AC", 300), repeat(u"\u20AC", 85)},
        {std::u16string(100000, u'a'), std::u16string(255, u'a')},
        {std::u16string(255, u'b'), std::u16string(255, u'b')},
        {u"x" + repeat(u"\U0001F600", 100), u"x" + repeat(u"\U0001F600", 63)},
        {repeat(u"\u00E9", 200) + u".txt", repeat(u"\u00E9", 125) + u".txt"},
        {std::u16string(300, u'.'), std::u16string(255, u'_')},
        {std::u16string(300, u'c') + u". Radio Show", std::u16string(255, u'c')},
    };
    for (const auto& c : cases) {
        PodChannel channel;
        channel.SetFilePath(c.title);
        EXPECT_EQ(channel.GetFilePath(), c.stored) << c.title.size();
    }
}

TEST(PodItemTest, FileNamesComeFromTheEnclosureLink) {
    const struct {
        std::u16string link, name;
    } cases[] = {
        {u"", u""}, // no enclosure
        {u"http://h/pod/ep1.mp3?session=7&x=/y", u"y"},
        {u"http://h/pod/ep1.mp3?session=7", u"ep1.mp3"},
        {u"ep1.mp3", u"ep1.mp3"},
        {u"http://h/pod/", u"_"},
        {u"http://h/pod/..", u"__"},
        {u"http://h/.?x", u"_"},
        {u"http://h/..\\..\\evil.mp3", u".._.._evil.mp3"},
    };
    for (const auto& c : cases) {
        PodItem item;
        item.SetEnclosureLink(c.link);
        EXPECT_EQ(item.GetFileName(), c.name)
            << testing::PrintToString(std::string(c.link.begin(), c.link.end()));
    }
}

TEST(PodItemTest, LocalFilePaths) {
    PodChannel channel;
    channel.SetFilePath(u"Show");
    auto* episode = new PodItem();
    episode->SetEnclosureLink(u"http://h/a.mp3?x");
    channel.AddItem(episode);
    EXPECT_EQ(episode->GetFolderPath(), u"Show");
    EXPECT_EQ(episode->GetLocalFilePath(), u"Show\\a.mp3");

    PodItem orphan; // no podcast channel above it
    orphan.SetEnclosureLink(u"http://h/a.mp3");
    EXPECT_EQ(orphan.GetLocalFilePath(), u"\\a.mp3");

    PlayItem entry; // its own folder, even under a podcast channel
    entry.SetFolderPath(u"Music\\Jazz");
    entry.SetEnclosureLink(u"http://h/b.wma");
    entry.SetParentHandle(channel.GetHandle());
    EXPECT_EQ(entry.GetLocalFilePath(), u"Music\\Jazz\\b.wma");

    // An episode given a name of its own at download keeps it; a stored name that is no plain
    // file name is not used, and a playlist entry is named by its link alone.
    episode->SetStoredFileName(u"a_1234abcd.mp3");
    EXPECT_EQ(episode->GetLocalFilePath(), u"Show\\a_1234abcd.mp3");
    episode->SetStoredFileName(u"..\\..\\x.mp3");
    EXPECT_EQ(episode->GetLocalFilePath(), u"Show\\a.mp3");
    entry.SetStoredFileName(u"other.wma");
    EXPECT_EQ(entry.GetLocalFilePath(), u"Music\\Jazz\\b.wma");
}

TEST(PodItemTest, TheInstalledFileNameRuleNamesLocalFiles) {
    PodItem::SetFileNameRule(
        [](std::u16string_view link) { return u"saved-" + std::u16string(link.substr(9)); });
    PlayItem entry;
    entry.SetFolderPath(u"Music");
    entry.SetEnclosureLink(u"http://h/b.wma");
    EXPECT_EQ(entry.GetFileName(), u"saved-b.wma");
    EXPECT_EQ(entry.GetLocalFilePath(), u"Music\\saved-b.wma");
    entry.SetEnclosureLink(u"");
    EXPECT_EQ(entry.GetFileName(), u""); // no enclosure, no file
    PodItem::SetFileNameRule(nullptr);
    entry.SetEnclosureLink(u"http://h/b.wma");
    EXPECT_EQ(entry.GetFileName(), u"b.wma");
}

} // namespace
