/*
 * Tests the ASX playlist writer, which takes a channel handle, writes an XML playlist of that
 * channel's episodes and asks the player starter to open it. The fixture sets a podcast folder and
 * replaces the starter with a lambda that records each program and command line instead of
 * launching anything. TearDown removes that lambda again. The first test checks the order of the
 * file's elements, the entry order and each entry's host path. The second checks that a handle
 * without a channel writes nothing and starts nothing.
 */
#include "runtime/AsxPlaylist.h"

#include "TestSupport.h"
#include "platform/files/Device.h"
#include "platform/text/Text.h"
#include "runtime/RegData.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct StartCall {
    std::u16string program, commandLine;
};

class AsxPlaylistTest : public ::testing::Test {
protected:
    void SetUp() override {
        CRegData::GetInstance().SetPodcastPath(u"\\Nuvra2\\Podcast\\");
        // The recording lambda returns true, so every start reports success and nothing is
        // launched.
        SetPlaylistPlayerStarter([this](std::u16string_view program, std::u16string_view commandLine) {
            calls_.push_back({std::u16string(program), std::u16string(commandLine)});
            return true;
        });
    }
    void TearDown() override { SetPlaylistPlayerStarter(nullptr); }

    std::vector<StartCall> calls_;
};

TEST_F(AsxPlaylistTest, ListsEveryEpisodeInChildOrderAndStartsThePlayer) {
    auto channel = std::make_unique<PodChannel>();
    channel->SetTitle(u"Talk & Music");
    channel->SetFilePath(u"Talk");
    // b is added before a, so the expected entry order follows the children, not the names.
    for (const char16_t* name : {u"b.mp3", u"a.mp3"}) {
        auto episode = std::make_unique<PodItem>();
        episode->SetTitle(std::u16string(u"Episode ") + name);
        episode->SetEnclosureLink(std::u16string(u"http://p/") + name);
        channel->AddChild(episode.release());
    }
    auto news = std::make_unique<Item>(); // not an episode: not listed
    news->SetTitle(u"news");
    channel->AddChild(news.release());

    const std::u16string path = WriteAsxPlaylist(channel->GetHandle());
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].program, u"wmplayer.exe");
    // The path arrives quoted, so a folder with spaces stays a single command-line argument.
    EXPECT_EQ(calls_[0].commandLine, u"\"" + path + u"\"");

    XMLDOMDocument doc;
    ASSERT_TRUE(doc.load(path));
    XMLDOMNode asx = doc.documentElement();
    std::u16string value;
    EXPECT_EQ(asx.nodeName(), u"ASX");
    ASSERT_TRUE(asx.getAttribute(u"Version", value));
    EXPECT_EQ(value, u"3.0");
    std::vector<std::u16string> names;
    for (const XMLDOMNode& child : asx.childNodes())
        names.push_back(child.nodeName());
    // There is one param and one Title, then one Entry for each PodItem child; the plain Item adds
    // no Entry.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"param", u"Title", u"Entry", u"Entry"}));
    XMLDOMNode param = asx.selectSingleNode(u"param");
    ASSERT_TRUE(param.getAttribute(u"value", value));
    EXPECT_EQ(value, u"utf-8");
    EXPECT_EQ(asx.selectSingleNode(u"Title").text(), u"Talk & Music");
    const std::vector<XMLDOMNode> entries = asx.selectNodes(u"Entry");
    const char16_t* const files[] = {u"b.mp3", u"a.mp3"};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].selectSingleNode(u"Title").text(), std::u16string(u"Episode ") + files[i]);
        ASSERT_TRUE(entries[i].selectSingleNode(u"Ref").getAttribute(u"href", value));
        // The host's media player opens the downloaded file where the device keeps it.
        EXPECT_EQ(
            value,
            Utf8ToWide(DevicePathToHost(std::u16string(u"\\Nuvra2\\Podcast\\Talk\\") + files[i]).string()));
    }
    // The channel is released through the resource pool rather than deleted by the unique_ptr.
    ResourcePool::GetInstance().ReleaseData(channel.release());
}

TEST_F(AsxPlaylistTest, NoChannelNoPlaylistNoPlayer) {
    auto episode = std::make_unique<PodItem>();
    EXPECT_TRUE(WriteAsxPlaylist(episode->GetHandle()).empty());
    // A zero handle, like an episode with no parent channel, yields an empty path.
    EXPECT_TRUE(WriteAsxPlaylist(0).empty());
    EXPECT_TRUE(calls_.empty());
}

} // namespace
