// The podcast and playlist services on the real engine and stores: episode files follow their
// entries unless another stored entry still uses them, downloads are queued once, and a playlist
// is handed to the player with its entries loaded.
#include "ServiceTestSupport.h"

#include "platform/window/Cursor.h"
#include "platform/files/Device.h"
#include "platform/kernel/Time.h"
#include "runtime/AsxPlaylist.h"
#include "runtime/PlayService.h"
#include "runtime/PodService.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"

using namespace servicetest;
using namespace tasktest;

namespace {

constexpr int64_t kDay = 86400;

struct Episode {
    std::u16string name;    // the enclosure's file name
    bool downloaded = true; // marked downloaded, with a file on disk
    int64_t age = 0;        // days since it was created
};

class PodServiceTest : public ServiceTest {
protected:
    void TearDown() override {
        PodService::SetDownloadTaskMaker(nullptr);
        SetPlaylistPlayerStarter(nullptr);
        pods_.GetListHandleManager().SetChannels({});
        plays_.GetListHandleManager().SetChannels({});
        ServiceTest::TearDown();
    }

    // A podcast channel downloading into `folder`, its downloaded episodes' files written.
    uint32_t Show(const std::u16string& title, const std::u16string& folder,
                  const std::vector<Episode>& episodes) {
        auto* channel = new PodChannel(); // the pool owns it; the service takes it over
        channel->SetTitle(title);
        channel->SetXmlUrl(u"http://shows.test/" + title);
        channel->SetFilePath(folder);
        const int64_t now = GetWallTime();
        for (const Episode& e : episodes) {
            auto* item = new PodItem(); // owned by the channel
            item->SetTitle(e.name);
            item->SetLink(u"http://shows.test/" + e.name);
            item->SetEnclosureLink(u"http://media.test/" + e.name + u"?session=1");
            item->SetCreateTime(now - e.age * kDay);
            item->SetLastUpdateTime(now - e.age * kDay);
            item->SetPreloaded(e.downloaded);
            channel->AddItem(item);
            WriteFile(File(folder, e.name));
        }
        const uint32_t h = Subscribe(pods_, channel->GetHandle());
        EXPECT_NE(h, 0u);
        return h;
    }
    // A playlist whose entries name files in the podcast folder.
    uint32_t Playlist(const std::u16string& title, const std::u16string& folder,
                      const std::vector<std::u16string>& names) {
        auto* playlist = new PlayChannel(); // the pool owns it; the service takes it over
        playlist->SetTitle(title);
        int order = 0;
        for (const auto& name : names) {
            auto* entry = new PlayItem(); // owned by the playlist
            entry->SetTitle(name);
            entry->SetLink(u"http://shows.test/" + name);
            entry->SetEnclosureLink(u"http://media.test/" + name + u"?session=1");
            entry->SetFolderPath(folder);
            entry->SetSortOrder(order++);
            playlist->AddItem(entry);
        }
        const uint32_t h = Subscribe(plays_, playlist->GetHandle());
        EXPECT_NE(h, 0u);
        return h;
    }
    fs::path File(const std::u16string& folder, const std::u16string& name) const {
        return Host("Podcast/" + WideToUtf8(folder) + "/" + WideToUtf8(name));
    }

    PodService pods_;
    PlayService plays_;
};

TEST_F(PodServiceTest, AnEpisodeInAPlaylistKeepsItsFileUntilTheLastEntryGoes) {
    const uint32_t show = Show(u"Show", u"Show", {{u"ep1.mp3"}, {u"ep2.mp3"}});
    const uint32_t mix = Playlist(u"Mix", u"Show", {u"ep1.mp3"});

    Select(pods_, show, u"ep1.mp3");
    pods_.DeleteCurrentItem();
    EXPECT_TRUE(fs::exists(File(u"Show", u"ep1.mp3"))); // the playlist still plays it
    Select(pods_, show, u"ep2.mp3");
    pods_.DeleteCurrentItem();
    EXPECT_FALSE(fs::exists(File(u"Show", u"ep2.mp3")));

    Select(plays_, mix, u"ep1.mp3");
    plays_.DeleteCurrentItem();
    EXPECT_FALSE(fs::exists(File(u"Show", u"ep1.mp3")));
}

TEST_F(PodServiceTest, ChannelsSharingAFolderKeepTheFilesTheOtherStillLists) {
    const uint32_t first = Show(u"First", u"Shared", {{u"common.mp3"}, {u"own.mp3"}});
    Show(u"Second", u"Shared", {{u"common.mp3"}, {u"never.mp3", false}});
    ListHandleManager& lists = pods_.GetListHandleManager();

    lists.SetCurrentChannel(first);
    pods_.DeleteCurrentChannel();
    EXPECT_TRUE(fs::exists(File(u"Shared", u"common.mp3")));
    EXPECT_FALSE(fs::exists(File(u"Shared", u"own.mp3")));

    HandleList left;
    lists.GetChannelHandles(left);
    ASSERT_EQ(left.size(), 1u);
    lists.SetCurrentChannel(left[0]);
    pods_.DeleteCurrentChannel();
    EXPECT_EQ(lists.GetChannelCount(), 0);
    EXPECT_FALSE(fs::exists(File(u"Shared", u"common.mp3")));
    // Never downloaded: its name on disk is not its file.
    EXPECT_TRUE(fs::exists(File(u"Shared", u"never.mp3")));
}

TEST_F(PodServiceTest, PurgeByDaysDeletesTheFilesOfThePurgedEpisodes) {
    const uint32_t show =
        Show(u"Show", u"Show", {{u"old1.mp3", true, 30}, {u"old2.mp3", true, 20}, {u"new.mp3"}});
    pods_.GetListHandleManager().SetCurrentChannel(show);
    LONG removed = 0;
    pods_.PurgeItems(false, 7, 0, removed, 1);
    EXPECT_EQ(removed, 2);
    EXPECT_FALSE(fs::exists(File(u"Show", u"old1.mp3")));
    EXPECT_FALSE(fs::exists(File(u"Show", u"old2.mp3")));
    EXPECT_TRUE(fs::exists(File(u"Show", u"new.mp3")));
    EXPECT_EQ(As<Channel>(show)->GetTotalCount(), 1);
}

// A reference count that fails is no count of zero: the file stays, whichever store failed.
TEST_F(PodServiceTest, AFailedReferenceCountKeepsTheFile) {
    for (uint32_t mask : {KIND_PODCAST, KIND_PLAYLIST}) {
        SCOPED_TRACE(mask);
        const std::u16string folder = mask == KIND_PODCAST ? u"P" : u"L";
        const uint32_t show = Show(u"Show " + folder, folder, {{u"ep.mp3"}});
        faulty_.failWhen = [mask](AccessDB& op) {
            return op.GetOpCode() == DBOP_COUNT_ITEMS_BY_ENCLOSURE && op.GetCategoryMask() == mask;
        };
        Select(pods_, show, u"ep.mp3");
        pods_.DeleteCurrentItem();
        faulty_.failWhen = nullptr;
        EXPECT_TRUE(StoredLinks(pods_, show).empty()); // the row went
        EXPECT_TRUE(fs::exists(File(folder, u"ep.mp3")));
    }
}

TEST_F(PodServiceTest, ADownloadIsQueuedOnceWhileTheEpisodeIsLocked) {
    const uint32_t show = Show(u"Show", u"Show", {{u"ep.mp3", false}});
    Select(pods_, show, u"ep.mp3");
    const uint32_t episode = pods_.GetListHandleManager().GetCurrentItem();
    pods_.DownloadItem(episode); // no download task kind installed: nothing
    EXPECT_FALSE(ResourcePool::GetInstance().IsDataLocked(episode));

    std::atomic<int> made{0};
    auto gate = std::make_shared<Latch>(); // shared: the task may wake after the test is done
    PodService::SetDownloadTaskMaker([&]() -> std::unique_ptr<Operation> {
        ++made;
        class Held : public Operation {
        public:
            explicit Held(std::shared_ptr<Latch> gate) : gate_(std::move(gate)) {
                SetCategory(TASK_CAT_DOWNLOAD);
            }
            int Execute() override {
                gate_->Wait();
                return CTaskItem::Execute();
            }

        private:
            std::shared_ptr<Latch> gate_;
        };
        return std::make_unique<Held>(gate);
    });
    recorder_.Clear();
    pods_.DownloadItem(episode);
    pods_.DownloadItem(episode); // locked now: no second task, no notification
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(As<Data>(episode)->GetState(), DATA_STATE_QUEUED);
    EXPECT_TRUE(ResourcePool::GetInstance().IsDataLocked(episode));
    EXPECT_TRUE(ResourcePool::GetInstance().IsDataLocked(show)); // its channel with it
    EXPECT_EQ(As<Data>(episode)->GetPublishCount(), 2);          // current entry + download
    EXPECT_EQ(recorder_.Flush(), (std::vector<Note>{{NOTIFY_OBJECT_STATE, KIND_PODCAST, episode, 0}}));
    gate->Open();
    // What the download task undoes when it ends.
    ResourcePool::GetInstance().UnlockData(episode);
    ResourcePool::GetInstance().UnpublishData(As<Data>(episode));
}

TEST_F(PodServiceTest, PlayingLoadsThePlaylistFirstAndAnEmptyOneStartsNothing) {
    std::vector<std::u16string> started;
    std::vector<HCURSOR> cursors;
    SetPlaylistPlayerStarter([&](std::u16string_view, std::u16string_view commandLine) {
        started.emplace_back(commandLine);
        cursors.push_back(GetCursor());
        return true;
    });
    const uint32_t mix = Playlist(u"Mix", u"Show", {u"a.mp3", u"b.mp3"});
    Playlist(u"Empty", u"Show", {});
    ListHandleManager& lists = plays_.GetListHandleManager();
    lists.SetCurrentChannel(mix);
    ASSERT_EQ(As<Channel>(mix)->GetChildCount(), 0); // its entries are not loaded
    plays_.PlayCurrentChannel();
    ASSERT_EQ(started.size(), 1u);
    const std::string asx =
        nztest::ReadFileBytes(DevicePathToHost(started[0].substr(1, started[0].size() - 2)));
    EXPECT_NE(asx.find("a.mp3"), std::string::npos);
    EXPECT_NE(asx.find("b.mp3"), std::string::npos);
    EXPECT_EQ(As<Channel>(mix)->GetChildCount(), 0); // a copy was loaded, not the listed playlist
    EXPECT_EQ(cursors, std::vector<HCURSOR>{LoadCursor(nullptr, IDC_WAIT)});
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));

    lists.MoveCurrentChannel(-1); // "Empty" sorts first
    plays_.PlayCurrentChannel();
    EXPECT_EQ(started.size(), 1u);
}

} // namespace
