// The sync task on the real engine and stores: applying a data file to the service it names,
// marking and announcing the channels, and what happens to a copy that cannot be used.
#include "runtime/SyncTask.h"

#include "ServiceTestSupport.h"

#include "runtime/ServiceAgent.h"
#include "runtime/SyncManager.h"

using namespace servicetest;
using namespace tasktest;

namespace {

// The one-second pauses between steps add nothing to what is checked.
class QuickSyncTask : public SyncTask {
public:
    void Pause() override {}
};

// Builds on ServiceTest: root_, Host, WriteFile, Subscribe, Feed, StoredLinks and recorder_ are
// used here but come from that base or the servicetest helpers.
class SyncTaskTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Both services must exist before any test runs; a fatal failure inside SetUp stops the
        // test before its body.
        news_ = ServiceAgent::GetInstance().GetService(KIND_RSS);
        podcasts_ = ServiceAgent::GetInstance().GetService(KIND_PODCAST);
        ASSERT_NE(news_, nullptr);
        ASSERT_NE(podcasts_, nullptr);
    }
    void TearDown() override {
        // Empties both services' listed channels before the base tears down, so the next test
        // starts with no listed handles.
        news_->GetListHandleManager().SetChannels({});
        podcasts_->GetListHandleManager().SetChannels({});
        ServiceTest::TearDown();
    }

    // Writes the file and runs one task on it; returns the task's end state.
    int Apply(const std::string& xml, const std::string& name = "syncData1.xml") {
        // The same file is named two ways: copy_ is the device path the task reads, and Host(name)
        // is where the test writes it.
        copy_ = root_ + Utf8ToWide(name);
        WriteFile(Host(name), xml);
        auto task = std::make_unique<QuickSyncTask>();
        task->SetFilePath(copy_);
        // SubmitAndWait blocks this thread until the task has ended and returns its end state.
        const int state = task->SubmitAndWait(INFINITE);
        // The finished task is handed back through Release rather than deleted, as the scheduler
        // frees released tasks on a later tick.
        task.release()->Release();
        return state;
    }
    LONG StoredChannels(Service& service) {
        // Starting at -1 makes a count that was never written stand out beside the failed
        // expectation.
        LONG n = -1;
        EXPECT_TRUE(service.CountChannels(n));
        return n;
    }
    uint32_t Listed(Service& service, const std::u16string& title) {
        // Searches the listed handles rather than the store; 0 means no listed channel has that
        // title, which tests use as "not listed".
        HandleList channels;
        service.GetListHandleManager().GetChannelHandles(channels);
        for (uint32_t h : channels)
            if (As<Data>(h)->GetTitle() == title)
                return h;
        return 0;
    }

    Service* news_ = nullptr;
    Service* podcasts_ = nullptr;
    std::u16string copy_;
};

TEST_F(SyncTaskTest, AddsAndUpdatesChannelsMarksThemSyncedAndDeletesTheCopy) {
    // Known starts out stored with one item, link 1. Clearing the recorder drops the
    // subscription's notes, so only the task's announcements are compared.
    const uint32_t known =
        Subscribe(*news_, Feed(u"Known", u"http://known.test/rss", 0, {{u"http://known.test/1", 10}}));
    ASSERT_NE(known, 0u);
    recorder_.Clear();

    // Fresh is new and Known already stored, each with one item: Known ends up with links 1 and 2,
    // so items are merged rather than replaced.
    EXPECT_EQ(Apply(R"(<?xml version="1.0" encoding="utf-8"?><opml><body>
        <outline type="rss" text="Fresh" xmlUrl="http://fresh.test/rss">
          <item><title>f1</title><link>http://fresh.test/1</link><pubDate>1200000000</pubDate></item></outline>
        <outline type="rss" text="Known" xmlUrl="http://known.test/rss">
          <item><title>k2</title><link>http://known.test/2</link><pubDate>1200000000</pubDate></item></outline>
      </body></opml>)"),
              TASK_STATE_DONE);

    const uint32_t fresh = Listed(*news_, u"Fresh");
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(As<Channel>(fresh)->GetState(), DATA_STATE_SYNCED);
    EXPECT_EQ(As<Channel>(known)->GetState(), DATA_STATE_SYNCED);
    EXPECT_EQ(StoredChannels(*news_), 2);
    EXPECT_EQ(StoredLinks(*news_, known),
              (std::vector<std::u16string>{u"http://known.test/1", u"http://known.test/2"}));
    EXPECT_EQ(StoredLinks(*news_, fresh), (std::vector<std::u16string>{u"http://fresh.test/1"}));
    // One announcement per channel, in handle order, with the news service's id.
    std::vector<Note> expected = {{NOTIFY_OBJECT_STATE, KIND_RSS, known, 0},
                                  {NOTIFY_OBJECT_ADDED, KIND_RSS, fresh, 0}};
    // The test does not fix which handle is smaller, so the expected order follows the handles.
    if (fresh < known)
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(recorder_.Flush(), expected);
    // After a successful apply the numbered copy is gone.
    EXPECT_FALSE(fs::exists(Host("syncData1.xml")));
}

TEST_F(SyncTaskTest, NewsAndPodcastChannelsAreTrimmedToTheConfiguredLimit) {
    // With a limit of 2 and items dated ...001, ...002 and ...003, the two newest remain and item
    // 1 is dropped.
    CRegData::GetInstance().SetChannelLimit(2);
    EXPECT_EQ(Apply(R"(<opml><body><outline type="podcast" text="Pod" xmlUrl="http://pod.test/rss">
        <item><title>1</title><link>http://pod.test/1</link><lastUpdateTime>1200000001</lastUpdateTime></item>
        <item><title>2</title><link>http://pod.test/2</link><lastUpdateTime>1200000002</lastUpdateTime></item>
        <item><title>3</title><link>http://pod.test/3</link><lastUpdateTime>1200000003</lastUpdateTime></item>
      </outline></body></opml>)"),
              TASK_STATE_DONE);
    const uint32_t pod = Listed(*podcasts_, u"Pod");
    ASSERT_NE(pod, 0u);
    EXPECT_EQ(StoredLinks(*podcasts_, pod),
              (std::vector<std::u16string>{u"http://pod.test/2", u"http://pod.test/3"}));
    EXPECT_EQ(As<Channel>(pod)->GetState(), DATA_STATE_SYNCED);
}

// A copy that cannot be used applies nothing, leaves no object behind, and is deleted.
TEST_F(SyncTaskTest, AnUnusableCopyFailsCleanly) {
    const struct {
        const char* what;
        const char* xml; // nullptr: no copy at all
    } cases[] = {
        {"missing copy", nullptr},
        {"not XML", "syncData that is not XML <"},
        {"no sync list", "<rss><channel><title>x</title></channel></rss>"},
        {"no body", "<opml><head/></opml>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting pooled objects before each case shows any object that reading created and did
        // not free.
        const size_t objects = ResourcePool::GetInstance().GetCount();
        int state = 0;
        if (c.xml) {
            state = Apply(c.xml);
        } else {
            // With no file at all, the task is built here rather than through Apply, which would
            // write one.
            auto task = std::make_unique<QuickSyncTask>();
            task->SetFilePath(root_ + u"absent.xml");
            state = task->SubmitAndWait(INFINITE);
            task.release()->Release();
        }
        EXPECT_EQ(state, TASK_STATE_FAILED);
        EXPECT_EQ(StoredChannels(*news_), 0);
        EXPECT_EQ(news_->GetListHandleManager().GetChannelCount(), 0);
        EXPECT_EQ(ResourcePool::GetInstance().GetCount(), objects);
        // A failed copy is deleted just as a used one is.
        EXPECT_FALSE(fs::exists(Host("syncData1.xml")));
    }
    // None of the failing cases announced anything.
    EXPECT_TRUE(recorder_.Flush().empty());
}

TEST_F(SyncTaskTest, ChannelsOfAnotherKindThanTheFilesServiceAreDropped) {
    const size_t objects = ResourcePool::GetInstance().GetCount();
    // The last channel read names the service: podcasts; the news channel cannot go there.
    EXPECT_EQ(Apply(R"(<opml><body><outline type="rss" text="Stray" xmlUrl="http://stray.test/"/>
        <outline type="podcast" text="Pod" xmlUrl="http://pod.test/rss"/></body></opml>)"),
              TASK_STATE_DONE);
    EXPECT_EQ(StoredChannels(*podcasts_), 1);
    EXPECT_EQ(StoredChannels(*news_), 0);
    EXPECT_NE(Listed(*podcasts_, u"Pod"), 0u);
    EXPECT_EQ(Listed(*podcasts_, u"Stray"), 0u);
    // Only Pod adds an object; the dropped Stray leaves nothing in the pool.
    EXPECT_EQ(ResourcePool::GetInstance().GetCount(), objects + 1); // the listed podcast channel

    // The other way round: a news file, whose podcast outline the news store would take.
    EXPECT_EQ(Apply(R"(<opml><body><outline type="podcast" text="Stray" xmlUrl="http://stray.test/pod"/>
        <outline type="rss" text="News" xmlUrl="http://news.test/rss"/></body></opml>)"),
              TASK_STATE_DONE);
    EXPECT_EQ(StoredChannels(*news_), 1);
    EXPECT_NE(Listed(*news_, u"News"), 0u);
    EXPECT_EQ(Listed(*news_, u"Stray"), 0u);
    // The news file leaves the podcast store as the first file left it.
    EXPECT_EQ(StoredChannels(*podcasts_), 1);
    // Two objects in all: Pod from the first file and News from the second.
    EXPECT_EQ(ResourcePool::GetInstance().GetCount(), objects + 2);
}

TEST_F(SyncTaskTest, ACancelledTaskKeepsItsCopyAndNothingItRead) {
    const size_t objects = ResourcePool::GetInstance().GetCount();
    WriteFile(Host("syncData1.xml"),
              R"(<opml><body><outline type="rss" text="A" xmlUrl="http://a/"/></body></opml>)");
    // Run directly on this thread and never submitted, so the stack object needs no Release.
    QuickSyncTask task;
    task.SetFilePath(root_ + u"syncData1.xml");
    // Cancelling before Execute makes it return at once as cancelled. Unlike a failure, the copy
    // stays and nothing is read into the pool or the store.
    task.Cancel();
    EXPECT_EQ(task.Execute(), TASK_STATE_CANCELLED);
    EXPECT_TRUE(fs::exists(Host("syncData1.xml")));
    EXPECT_EQ(ResourcePool::GetInstance().GetCount(), objects);
    EXPECT_EQ(StoredChannels(*news_), 0);
}

// The whole way: the desktop's file, the manager's numbered copy, the task on the sync worker.
TEST_F(SyncTaskTest, ADataCommandAppliesTheDesktopsFile) {
    CRegData& settings = CRegData::GetInstance();
    const std::u16string savedTemp = settings.GetTempPath();
    // Points the temp path under root_ so the manager reads root_/Temp/syncData.xml.
    settings.SetTempPath(root_ + u"Temp\\");
    // A local manager, not the shared instance.
    SyncManager manager;
    ASSERT_EQ(manager.Dispatch(WM_SYNC_START, u""), SYNC_OK);
    WriteFile(Host("Temp/syncData.xml"),
              R"(<opml><body><outline type="rss" text="Desk" xmlUrl="http://desk.test/"/></body></opml>)");
    ASSERT_EQ(manager.Dispatch(WM_SYNC_DATA, u""), SYNC_OK);
    // Waits until the sync worker has finished the queued task; only then must the check answer
    // ready.
    EXPECT_TRUE(WaitUntil([&] { return CountTasks(TASK_CAT_SYNC) == 0; }));
    EXPECT_EQ(manager.Dispatch(WM_SYNC_CHECK, u""), SYNC_CHECK_READY);
    EXPECT_NE(Listed(*news_, u"Desk"), 0u);
    // The task deletes the manager's numbered copy under syncTemp once it has applied it.
    EXPECT_FALSE(fs::exists(Host("Temp/syncTemp/syncData1.xml")));
    settings.SetTempPath(savedTemp);
}

} // namespace
