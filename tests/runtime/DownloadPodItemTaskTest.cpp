// Episode downloads from a loopback server on the real task engine, and the file-write task.
#include "runtime/DownloadPodItemTask.h"

#include "BackgroundTestSupport.h"
#include "HttpTestSupport.h"

#include "platform/files/File.h"
#include "runtime/PodService.h"
#include "runtime/ServiceAgent.h"
#include "runtime/SyncIOTask.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"

#include <algorithm>
#include <atomic>

namespace {

using namespace bgtest;

// A body whose bytes differ from place to place, so a misplaced block shows.
std::string MakeBody(size_t size) {
    std::string body(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return body;
}

class DownloadPodItemTaskTest : public BackgroundTest {
protected:
    void SetUp() override {
        BackgroundTest::SetUp();
        server_->Get("/missing.mp3",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        // Held until the test lets it go: before the headers, or after the first block with or
        // without a Content-Length. Stops sending as soon as the client has gone.
        server_->Get("/held/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string how = req.matches[1];
            const bool connecting = how.rfind("connecting", 0) == 0;
            std::shared_ptr<Held> held = CurrentHeld();
            ++held->requests;
            held->reached.Open();
            if (connecting)
                held->gate.Wait();
            auto provider = [this, connecting, held](httplib::DataSink& sink) {
                if (!sink.write(body_.data(), 32768))
                    return false;
                if (!connecting) {
                    held->sentFirst.Open();
                    held->gate.Wait();
                }
                // Enough more that a client still reading is plainly not stopped.
                const std::string block(65536, 'x');
                for (size_t sent = 0; sent < kHeldTail; sent += block.size())
                    if (!sink.write(block.data(), block.size()))
                        return false;
                held->completed = true;
                if (sink.done) // only the chunked provider has an end to mark
                    sink.done();
                return true;
            };
            if (how.rfind("chunked", 0) == 0)
                res.set_chunked_content_provider(
                    "audio/mpeg", [provider](size_t, httplib::DataSink& sink) { return provider(sink); });
            else
                res.set_content_provider(
                    32768 + kHeldTail, "audio/mpeg",
                    [provider](size_t, size_t, httplib::DataSink& sink) { return provider(sink); });
        });
        // A body of its own per query, as a server that serves episodes by their query does.
        server_->Get("/by-query/.*", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("episode " + req.get_param_value("id"), "audio/mpeg");
        });
        server_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body_, "audio/mpeg");
        });
        server_.Start();
    }

    void TearDown() override {
        CurrentHeld()->gate.Open();
        server_.Stop();
        if (channel_)
            ResourcePool::GetInstance().ReleaseHandle(channel_->GetHandle());
        BackgroundTest::TearDown();
    }

    // A channel with one episode of the given link; both owned by the pool.
    PodItem& MakeEpisode(const std::string& link, std::u16string_view folder = u"My Show") {
        channel_ = new PodChannel();
        channel_->SetTitle(u"My Show");
        channel_->SetFilePath(folder);
        auto* episode = new PodItem();
        episode->SetTitle(u"Episode");
        episode->SetEnclosureLink(Utf8ToWide(link));
        channel_->AddChild(episode);
        return *episode;
    }

    // The podcast service queues the download.
    static void Start(PodItem& episode) {
        static_cast<PodService*>(ServiceAgent::GetInstance().GetService(KIND_PODCAST))
            ->DownloadItem(episode.GetHandle());
    }

    // Waits for the end state and for the task's deletion (which unlocks the episode).
    int32_t Finish(const PodItem& episode) {
        EXPECT_TRUE(WaitForEndState(episode.GetHandle(), true));
        EXPECT_TRUE(tasktest::WaitUntil(
            [&] { return !ResourcePool::GetInstance().IsDataLocked(episode.GetHandle()); }));
        return shell_.States(episode.GetHandle()).back();
    }

    // What the main frame's Stop Download sends.
    static void Stop(const PodItem& episode) {
        QueryValue stop;
        stop.value = static_cast<LONG>(episode.GetHandle());
        stop.includeRunning = 1;
        stop.category = TASK_CAT_DOWNLOAD;
        ASSERT_EQ(SendAgentCommand(WM_TASK_CANCEL_BY_KEY, reinterpret_cast<WPARAM>(&stop)), 0);
    }

    std::filesystem::path ChannelFolder() const {
        return HostPath(CRegData::GetInstance().GetPodcastPath() + channel_->GetFilePath());
    }

    // One held transfer: the server's side of a stop.
    struct Held {
        nztest::Gate gate;
        tasktest::Latch reached;
        tasktest::Latch sentFirst;
        std::atomic<bool> completed{false};
        std::atomic<int> requests{0};
    };
    std::shared_ptr<Held> CurrentHeld() {
        std::lock_guard lock(heldMutex_);
        return held_;
    }
    std::shared_ptr<Held> NewHeld() {
        std::lock_guard lock(heldMutex_);
        return held_ = std::make_shared<Held>();
    }

    static constexpr size_t kHeldTail = 16 * 1024 * 1024;
    nztest::LoopbackServer server_;
    std::string body_ = MakeBody(200000);
    std::mutex heldMutex_;
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
    PodChannel* channel_ = nullptr;
};

TEST_F(DownloadPodItemTaskTest, WritesTheEnclosureByteExactUnderItsNameWithoutTheQuery) {
    PodItem& episode = MakeEpisode(server_.Url("/media/show-42.mp3?token=a/b&x=1"));
    Start(episode);

    EXPECT_EQ(Finish(episode), DATA_STATE_DONE);
    EXPECT_TRUE(episode.IsPreloaded());
    EXPECT_EQ(FilesUnder(ChannelFolder()), std::vector<std::string>{"show-42.mp3"});
    EXPECT_EQ(nztest::ReadFileBytes(ChannelFolder() / "show-42.mp3"), body_);
    // The transfer showed its progress before the end state; nothing asked the user anything.
    const auto states = shell_.States(episode.GetHandle());
    EXPECT_GE(states.size(), 2u);
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Enclosures that differ only in their query give one name: each episode still gets a file of
// its own, the first one keeps the plain name, and a second download of an episode keeps its file.
TEST_F(DownloadPodItemTaskTest, EpisodesWhoseLinksDifferOnlyInTheQueryGetFilesOfTheirOwn) {
    PodItem& first = MakeEpisode(server_.Url("/by-query/show.mp3?id=1"));
    auto* second = new PodItem(); // a child of the channel, released with it
    second->SetEnclosureLink(Utf8ToWide(server_.Url("/by-query/show.mp3?id=2")));
    channel_->AddChild(second);
    auto* third = new PodItem();
    third->SetEnclosureLink(Utf8ToWide(server_.Url("/by-query/SHOW.mp3?id=3")));
    channel_->AddChild(third);
    const auto bytesOf = [&](const PodItem& episode) {
        return nztest::ReadFileBytes(
            HostPath(CRegData::GetInstance().GetPodcastPath() + episode.GetLocalFilePath()));
    };
    for (PodItem* episode : {&first, second, third, &first, second}) {
        // What the download question names is the file the download writes.
        const std::u16string announced = DownloadPodItemTask::GetDownloadFileName(*episode, *channel_);
        Start(*episode);
        EXPECT_EQ(Finish(*episode), DATA_STATE_DONE);
        EXPECT_EQ(episode->GetFileName(), announced);
    }
    EXPECT_EQ(first.GetFileName(), u"show.mp3");
    EXPECT_TRUE(first.GetStoredFileName().empty());
    EXPECT_NE(second->GetFileName(), first.GetFileName());
    EXPECT_EQ(second->GetFileName(), second->GetStoredFileName()); // stored with the episode
    EXPECT_NE(third->GetFileName(), first.GetFileName());
    EXPECT_NE(third->GetFileName(), second->GetFileName());
    EXPECT_EQ(bytesOf(first), "episode 1");
    EXPECT_EQ(bytesOf(*second), "episode 2");
    EXPECT_EQ(bytesOf(*third), "episode 3");
    EXPECT_EQ(FilesUnder(ChannelFolder()).size(), 3u);
}

// Two such downloads at once never write one file.
TEST_F(DownloadPodItemTaskTest, RunningDownloadsOfOneNameWriteTwoFiles) {
    const std::shared_ptr<Held> held = NewHeld();
    PodItem& first = MakeEpisode(server_.Url("/held/connecting.mp3?id=1"));
    auto* second = new PodItem();
    second->SetEnclosureLink(Utf8ToWide(server_.Url("/held/connecting.mp3?id=2")));
    channel_->AddChild(second);
    Start(first);
    Start(*second);
    ASSERT_TRUE(tasktest::WaitUntil([&] { return held->requests == 2; }));
    held->gate.Open();
    EXPECT_EQ(Finish(first), DATA_STATE_DONE);
    EXPECT_EQ(Finish(*second), DATA_STATE_DONE);
    EXPECT_NE(first.GetFileName(), second->GetFileName());
    EXPECT_EQ(FilesUnder(ChannelFolder()).size(), 2u);
}

TEST_F(DownloadPodItemTaskTest, NotFoundEndsFailedWithoutAFile) {
    PodItem& episode = MakeEpisode(server_.Url("/missing.mp3"));
    Start(episode);

    EXPECT_EQ(Finish(episode), DATA_STATE_FAILED);
    EXPECT_FALSE(episode.IsPreloaded());
    EXPECT_TRUE(FilesUnder(ChannelFolder()).empty());
}

TEST_F(DownloadPodItemTaskTest, EpisodeWithoutPodcastChannelFailsToIdle) {
    auto* episode = new PodItem(); // no parent; released below
    episode->SetEnclosureLink(Utf8ToWide(server_.Url("/a.mp3")));
    // Earlier tests of this process may have left episodes of their own in the device root: only
    // what appears now counts.
    const auto before = FilesUnder(nztest::DeviceRoot());
    Start(*episode);

    EXPECT_EQ(Finish(*episode), DATA_STATE_IDLE);
    for (const std::string& file : FilesUnder(nztest::DeviceRoot()))
        if (!std::ranges::binary_search(before, file))
            EXPECT_EQ(std::filesystem::path(file).filename().string().find("mp3"), std::string::npos) << file;
    ResourcePool::GetInstance().ReleaseHandle(episode->GetHandle());
}

// A stop aborts the transfer in every phase, the server sees the client go, and no partial file
// is left behind.
TEST_F(DownloadPodItemTaskTest, StopAbortsTheTransferInEveryPhaseAndLeavesNoFile) {
    for (const char* phase : {"length.mp3", "chunked.mp3", "connecting.mp3"}) {
        SCOPED_TRACE(phase);
        const std::shared_ptr<Held> held = NewHeld();
        if (channel_)
            ResourcePool::GetInstance().ReleaseHandle(channel_->GetHandle());
        shell_.Clear();

        PodItem& episode = MakeEpisode(server_.Url(std::string("/held/") + phase));
        Start(episode);
        ASSERT_TRUE(held->reached.Wait());
        if (std::string(phase) != "connecting.mp3") {
            ASSERT_TRUE(held->sentFirst.Wait());
        }

        Stop(episode);
        held->gate.Open();

        EXPECT_EQ(Finish(episode), DATA_STATE_IDLE);
        EXPECT_FALSE(episode.IsPreloaded());
        EXPECT_FALSE(held->completed.load());
        EXPECT_TRUE(FilesUnder(ChannelFolder()).empty());
    }
}

// Two downloads run at a time; a third waits, and stopping it deletes it without a transfer and
// gives the episode back its idle state and its lock.
TEST_F(DownloadPodItemTaskTest, StoppingAQueuedDownloadDeletesItWithoutATransfer) {
    const std::shared_ptr<Held> held = NewHeld();
    PodItem& first = MakeEpisode(server_.Url("/held/connecting-1.mp3"));
    auto* second = new PodItem(); // children of the channel, released with it
    second->SetEnclosureLink(Utf8ToWide(server_.Url("/held/connecting-2.mp3")));
    channel_->AddChild(second);
    auto* third = new PodItem();
    third->SetEnclosureLink(Utf8ToWide(server_.Url("/held/connecting-3.mp3")));
    channel_->AddChild(third);

    Start(first);
    Start(*second);
    ASSERT_TRUE(tasktest::WaitUntil([&] { return held->requests == 2; }));
    Start(*third);
    EXPECT_EQ(third->GetStateField(), DATA_STATE_QUEUED);
    Stop(*third);
    EXPECT_TRUE(
        tasktest::WaitUntil([&] { return !ResourcePool::GetInstance().IsDataLocked(third->GetHandle()); }));
    EXPECT_EQ(third->GetStateField(), DATA_STATE_IDLE);

    Stop(first);
    Stop(*second);
    held->gate.Open();
    EXPECT_EQ(Finish(first), DATA_STATE_IDLE);
    EXPECT_EQ(Finish(*second), DATA_STATE_IDLE);
    EXPECT_EQ(held->requests.load(), 2);
    EXPECT_TRUE(FilesUnder(ChannelFolder()).empty());
}

// Neither the channel's folder name nor the link's last segment can lead out of the channel's
// folder under the podcast folder.
TEST_F(DownloadPodItemTaskTest, TraversalNamesStayInsideTheChannelFolder) {
    struct Case {
        std::u16string folder;
        std::string path;
    };
    const Case cases[] = {
        {u"..", "/dl/ep1.mp3"},
        {u"Show", "/dl/.."},
        {u"Show", "/dl/..%5C..%5Cevil.mp3"},
        {u"../../outside", "/dl/ep2.mp3?name=../../x"},
    };
    const auto podcastFolder = HostPath(CRegData::GetInstance().GetPodcastPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (channel_)
            ResourcePool::GetInstance().ReleaseHandle(channel_->GetHandle());
        std::filesystem::remove_all(nztest::DeviceRoot() / "outside");
        const auto before = FilesUnder(nztest::DeviceRoot());
        PodItem& episode = MakeEpisode(server_.Url(c.path), c.folder);
        Start(episode);
        EXPECT_EQ(Finish(episode), DATA_STATE_DONE);

        // Exactly one new file in the device root, and it lies in the channel's folder.
        auto after = FilesUnder(nztest::DeviceRoot());
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        ASSERT_EQ(added.size(), 1u);
        const auto file = std::filesystem::weakly_canonical(nztest::DeviceRoot() / added[0]);
        EXPECT_EQ(file.parent_path(), std::filesystem::weakly_canonical(ChannelFolder()));
        EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::weakly_canonical(podcastFolder));
        EXPECT_EQ(nztest::ReadFileBytes(file), body_);
        std::filesystem::remove(file);
    }
}

// A title and a link of 300 three-byte characters make a folder and a file name the file system
// takes (at most 255 bytes each, whole characters, the extension kept), so the download lands.
TEST_F(DownloadPodItemTaskTest, OverlongTitlesAndLinksStillMakeUsableNames) {
    std::u16string title, segment;
    for (int i = 0; i < 300; ++i) {
        title += u"\u20AC";
        segment += u"\u20AC";
    }
    PodItem& episode = MakeEpisode(server_.Url("/dl/" + WideToUtf8(segment) + ".mp3"), title);
    Start(episode);
    EXPECT_EQ(Finish(episode), DATA_STATE_DONE);
    EXPECT_EQ(channel_->GetFilePath(), std::u16string(85, u'\u20AC'));
    const std::string name = WideToUtf8(std::u16string(83, u'\u20AC') + u".mp3");
    EXPECT_EQ(FilesUnder(ChannelFolder()), std::vector<std::string>{name});
    EXPECT_EQ(nztest::ReadFileBytes(ChannelFolder() / name), body_);
}

TEST(SyncIOTaskTest, WritesOnlyAWholeRequestAndSaysSo) {
    CFile file;
    const auto path = nztest::DeviceRoot() / "syncio.bin";
    ASSERT_TRUE(file.Open(u"\\syncio.bin", GENERIC_WRITE, CREATE_ALWAYS));
    const BYTE bytes[] = {1, 2, 3, 4};
    struct Case {
        CFile* file;
        const BYTE* buffer;
        DWORD length;
        bool done;
    };
    for (const Case& c : {Case{&file, bytes, 0, false}, Case{nullptr, bytes, 4, false},
                          Case{&file, nullptr, 4, false}, Case{&file, bytes, 4, true}}) {
        SyncIOTask task(c.file, c.buffer, c.length);
        EXPECT_EQ(task.Execute(), TASK_STATE_DONE);
        EXPECT_EQ(task.IsDone(), c.done);
    }
    file.Close();
    EXPECT_EQ(nztest::ReadFileBytes(path), std::string("\x01\x02\x03\x04", 4));
}

TEST(SyncIOTaskTest, RunnerRunsTheWriteOnTheDatabaseWorkerAndReportsItsAnswer) {
    DWORD writer = 0;
    EXPECT_TRUE(SyncIOTask::RunOnDatabaseWorker([&] {
        writer = GetCurrentThreadId();
        return true;
    }));
    EXPECT_NE(writer, 0u);
    EXPECT_NE(writer, GetCurrentThreadId());
    EXPECT_FALSE(SyncIOTask::RunOnDatabaseWorker([] { return false; }));
    EXPECT_FALSE(SyncIOTask::RunOnDatabaseWorker([]() -> bool { throw std::runtime_error("disk gone"); }));
    CTaskAgent::DestroyInstance();
}

} // namespace
