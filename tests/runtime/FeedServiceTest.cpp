// The feed services on the real engine and stores: the merge of a refreshed feed, queuing
// refreshes, the current entry across reloads, locking, and a restart of the engine.
#include "ServiceTestSupport.h"

#include "runtime/RssService.h"

#include <future>

using namespace servicetest;
using namespace tasktest;

namespace {

// Each test gets its own RssService over the real engine and stores; TearDown empties the
// service's channel list first, so the base teardown runs with no channel of this test still
// listed.
class FeedServiceTest : public ServiceTest {
protected:
    void TearDown() override {
        service_.GetListHandleManager().SetChannels({});
        ServiceTest::TearDown();
    }
    // A stored channel with the given dates; its handle is listed by the service.
    uint32_t Stored(const std::u16string& title, const std::u16string& url, int64_t pubDate,
                    int64_t lastEntry, const std::vector<EntrySpec>& entries = {}) {
        // Subscribes, then overwrites the channel's dates and writes them back with UpdateChannel.
        // The last update time of 42 is a marker: a merge that stores nothing must leave it at 42
        // in the store.
        const uint32_t h = Subscribe(service_, Feed(title, url, pubDate, entries));
        EXPECT_NE(h, 0u);
        As<Channel>(h)->SetPubDate(pubDate);
        As<Channel>(h)->SetLastEntryTime(lastEntry);
        As<Channel>(h)->SetLastUpdateTime(42);
        EXPECT_TRUE(service_.UpdateChannel(h));
        return h;
    }
    // The channel as a fresh load from the store reads it.
    std::unique_ptr<Data> Reloaded(uint32_t h) {
        // Loads every channel from the store, keeps a clone of the one whose id matches h, and
        // releases all loaded handles; the clone outlives them, and the result is null when no id
        // matches.
        HandleList loaded;
        EXPECT_TRUE(service_.LoadChannelList(loaded));
        std::unique_ptr<Data> found;
        for (uint32_t l : loaded) {
            if (As<Channel>(l)->GetId() == As<Channel>(h)->GetId())
                found = As<Channel>(l)->Clone();
        }
        ResourcePool::GetInstance().ReleaseHandles(loaded);
        return found;
    }

    RssService service_;
};

// One merge case: the stored channel's pubDate and last-entry time, the refreshed feed's pubDate
// and entries as (link, time), then the links expected in the store, the merge's return value and
// the last-entry time expected after it.
struct MergeCase {
    const char* name;
    int64_t storedPub, storedLast;
    int64_t feedPub;
    std::vector<EntrySpec> entries;
    std::vector<std::u16string> storedAfter; // new links stored, sorted
    int result;
    int64_t lastAfter;
};

TEST_F(FeedServiceTest, MergeStoresOnlyWhatIsNewAndKeepsTheLastEntryTime) {
    // Worked case "newer entries": stored 1000/500, feed 2000 with entries at 500 and 700; only
    // the entry later than 500 is stored, the merge returns 2 and the last-entry time becomes 700.
    // In "first refresh" entries at time 0 or below are never stored. With no pubDate on either
    // side the newer entry is stored, yet the merge returns 0.
    const std::vector<MergeCase> cases = {
        {"equal pubDate stores nothing", 1000, 500, 1000, {{u"n", 600}}, {}, 0, 500},
        {"no pubDate with a last-entry time", 0, 500, 0, {{u"old", 400}, {u"new", 600}}, {u"new"}, 0, 600},
        {"no pubDate against a stored pubDate", 1000, 500, 0, {{u"n", 600}}, {}, 0, 500},
        {"first refresh",
         0,
         0,
         2000,
         {{u"a", 100}, {u"b", 200}, {u"zero", 0}, {u"neg", -5}},
         {u"a", u"b"},
         2,
         200},
        {"newer entries", 1000, 500, 2000, {{u"same", 500}, {u"later", 700}}, {u"later"}, 2, 700},
        {"nothing newer", 1000, 500, 2000, {{u"same", 500}}, {}, 0, 500},
    };
    // Numbering each case gives it its own address and title, so no merge can match a channel from
    // an earlier case.
    int n = 0;
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string url = u"http://feeds.test/" + Utf8ToWide(std::to_string(++n));
        const uint32_t stored =
            Stored(u"News " + Utf8ToWide(std::to_string(n)), url, c.storedPub, c.storedLast);
        // The feed's title differs from the stored one; the merge finds its channel by address
        // alone.
        const int result = service_.MergeRefreshedChannel(Feed(u"Parsed", url, c.feedPub, c.entries));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(StoredLinks(service_, stored), c.storedAfter);
        auto row = Reloaded(stored);
        ASSERT_TRUE(row);
        EXPECT_EQ(static_cast<Channel*>(row.get())->GetLastEntryTime(), c.lastAfter);
        // Each channel starts empty, so its total count equals the number of links the merge
        // stored.
        EXPECT_EQ(static_cast<Channel*>(row.get())->GetTotalCount(), static_cast<int>(c.storedAfter.size()));
        // Nothing stored: the channel was not touched either.
        if (c.storedAfter.empty())
            EXPECT_EQ(static_cast<Channel*>(row.get())->GetLastUpdateTime(), 42);
    }
}

TEST_F(FeedServiceTest, MergeGoesToTheFirstOfTwoChannelsWithTheSameAddress) {
    // Adding refuses a second channel of the same address; one saved and listed directly stands in
    // for such a pair.
    const uint32_t second = Stored(u"Beta", u"http://same.test/rss", 0, 0);
    // This channel is saved and listed after the one made by Stored; the assertions expect the
    // merged entry here and none in the other.
    const uint32_t first = Feed(u"alpha", u"http://same.test/rss", 0);
    ASSERT_TRUE(service_.SaveChannel(first));
    service_.GetListHandleManager().AddChannel(first);
    EXPECT_EQ(service_.MergeRefreshedChannel(Feed(u"P", u"http://same.test/rss", 10, {{u"e", 5}})), 2);
    EXPECT_EQ(StoredLinks(service_, first), (std::vector<std::u16string>{u"e"}));
    EXPECT_TRUE(StoredLinks(service_, second).empty());
    // A feed whose channel is gone is dropped.
    const size_t objects = ResourcePool::GetInstance().GetCount();
    EXPECT_EQ(service_.MergeRefreshedChannel(Feed(u"P", u"http://gone.test/rss", 10, {{u"e", 5}})), 0);
    EXPECT_EQ(ResourcePool::GetInstance().GetCount(), objects);
}

// A refresh task stand-in: records what the service set before submitting it.
struct QueuedRefresh {
    // Execute runs on engine workers while the test thread polls the list, hence the mutex.
    std::mutex mutex;
    std::vector<std::tuple<uint32_t, DWORD, int, bool>> tasks; // target, service, priority, errors
};

// Records the target, service id and priority the service set before submitting, plus the
// show-errors flag the maker got, then returns what the base task's Execute returns.
class RecordingRefresh : public Operation {
public:
    RecordingRefresh(QueuedRefresh* log, bool showErrors) : log_(log), showErrors_(showErrors) {}
    int Execute() override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->tasks.emplace_back(GetTarget(), GetServiceId(), GetPriority(), showErrors_);
        return CTaskItem::Execute();
    }

private:
    QueuedRefresh* log_;
    bool showErrors_;
};

// Two refreshes of b are expected: the one for the current channel comes with normal priority and
// shown errors, though the maker set low; the refresh of all channels keeps the maker's low
// priority and hides errors. It sends one channels-changed note rather than one note per channel.
TEST_F(FeedServiceTest, RefreshesAreQueuedWithTheirChannelState) {
    QueuedRefresh log;
    const uint32_t a = Stored(u"A", u"http://a.test/", 0, 0);
    const uint32_t b = Stored(u"B", u"http://b.test/", 0, 0);

    // With no maker installed the call neither changes state nor sends a note.
    service_.RefreshCurrentChannel(); // no task kind installed: nothing happens
    EXPECT_TRUE(recorder_.Flush().empty());

    FeedService::SetRefreshTaskMaker([&](bool showErrors) {
        auto task = std::make_unique<RecordingRefresh>(&log, showErrors);
        task->SetCategory(TASK_CAT_REFRESH);
        task->SetPriority(TASK_PRIORITY_LOW);
        return task;
    });
    service_.GetListHandleManager().SetCurrentChannel(b);
    service_.RefreshCurrentChannel();
    EXPECT_EQ(As<Channel>(b)->GetState(), DATA_STATE_QUEUED);
    EXPECT_EQ(recorder_.Flush(), (std::vector<Note>{{NOTIFY_OBJECT_STATE, KIND_RSS, b, 0}}));
    recorder_.Clear();
    service_.RefreshAllChannels();
    EXPECT_EQ(As<Channel>(a)->GetState(), DATA_STATE_QUEUED);
    EXPECT_EQ(recorder_.Kinds(), (std::vector<int>{NOTIFY_CHANNELS_CHANGED}));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(log.mutex);
        return log.tasks.size() == 3;
    }));
    // Removed once the three tasks have run, so no later test submits recording tasks.
    FeedService::SetRefreshTaskMaker(nullptr);
    // Workers may run the tasks in any order, so both lists are sorted before comparing.
    std::sort(log.tasks.begin(), log.tasks.end());
    const std::vector<std::tuple<uint32_t, DWORD, int, bool>> expected = {
        {a, KIND_RSS, TASK_PRIORITY_LOW, false},
        {b, KIND_RSS, TASK_PRIORITY_LOW, false},
        {b, KIND_RSS, TASK_PRIORITY_NORMAL, true},
    };
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(log.tasks, sorted);
}

// Opens channel one and moves its current entry, then steps to the next channel and back.
TEST_F(FeedServiceTest, OpenEntryKeepsItsObjectAcrossReloadsAndOnlyItIsPublished) {
    const uint32_t one = Stored(u"One", u"http://one.test/", 0, 0, {{u"x", 1}, {u"y", 2}, {u"z", 3}});
    const uint32_t two = Stored(u"Two", u"http://two.test/", 0, 0, {{u"p", 1}, {u"q", 2}});
    ListHandleManager& lists = service_.GetListHandleManager();
    lists.SetCurrentChannel(one);
    service_.ReloadCurrentItems(0, NOTIFY_ITEMS_RELOADED, 1);
    ASSERT_EQ(lists.GetItemCount(), 3);
    EXPECT_TRUE(lists.MoveCurrentItem(1));
    lists.SetCurrentItem(lists.GetCurrentItem()); // same entry: no second count
    EXPECT_TRUE(service_.MoveToAdjacentChannel(true, 0));
    EXPECT_EQ(lists.GetCurrentChannel(), two);
    EXPECT_FALSE(service_.MoveToAdjacentChannel(true, 0)); // last channel: reloads all the same
    EXPECT_TRUE(service_.MoveToAdjacentChannel(false, 0));
    lists.MoveCurrentItem(2);
    const uint32_t open = lists.GetCurrentItem();
    ASSERT_NE(open, 0u);

    // The store changes under the open entry (marked read through another copy).
    auto copy = As<Item>(open)->Clone();
    static_cast<Item*>(copy.get())->SetRead(true);
    const uint32_t copyHandle = copy.release()->GetHandle();
    service_.UpdateItem(copyHandle);
    ResourcePool::GetInstance().ReleaseHandle(copyHandle);
    EXPECT_FALSE(As<Item>(open)->IsRead());

    // The reload refreshes the current entry in place: the same handle stays current and now reads
    // as read, and only it has a publish count of 1.
    service_.ReloadCurrentItems(0, NOTIFY_ITEMS_CHANGED, 0);
    EXPECT_EQ(lists.GetCurrentItem(), open);
    ASSERT_NE(As<Item>(open), nullptr);
    EXPECT_TRUE(As<Item>(open)->IsRead());
    HandleList rows;
    lists.GetItemHandles(rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), open), rows.end());
    for (uint32_t h : rows)
        EXPECT_EQ(As<Item>(h)->GetPublishCount(), h == open ? 1 : 0);

    // The four reloads noted are the first one and the three channel moves, the failed move
    // included; the changed-items reload adds no kind to this list.
    EXPECT_EQ(recorder_.Kinds(), (std::vector<int>{NOTIFY_ITEMS_RELOADED, NOTIFY_ITEMS_RELOADED,
                                                   NOTIFY_ITEMS_RELOADED, NOTIFY_ITEMS_RELOADED}));
    service_.LeaveChannel();
    // Leaving the channel unpublishes and releases its entries, so the handle no longer resolves.
    EXPECT_EQ(As<Item>(open), nullptr); // unpublished and released with its channel's entries
}

// The article text delivered with a synced entry stays in the store until the reader asks for it.
TEST_F(FeedServiceTest, PreloadingLoadsTheStoredTextIntoTheCurrentEntry) {
    // Only the first entry is marked preloaded and carries text; after subscribing and opening,
    // both entries start with empty content, and PreloadItem fills the current entry only when it
    // is preloaded.
    const uint32_t parsed = Feed(u"Synced", u"http://synced.test/", 0, {{u"full", 5}, {u"plain", 6}});
    As<Channel>(parsed)->GetItemAt(0)->SetPreloaded(true);
    As<Channel>(parsed)->GetItemAt(0)->SetContent(u"<p>whole article</p>");
    const uint32_t stored = Subscribe(service_, parsed);
    ListHandleManager& lists = service_.GetListHandleManager();
    for (uint32_t h : OpenChannel(service_, stored)) {
        SCOPED_TRACE(WideToUtf8(As<Item>(h)->GetLink()));
        lists.SetCurrentItem(h);
        EXPECT_TRUE(As<Item>(h)->GetContent().empty());
        static_cast<IPreloadService&>(service_).PreloadItem();
        EXPECT_EQ(As<Item>(h)->GetContent(), As<Item>(h)->IsPreloaded() ? u"<p>whole article</p>" : u"");
    }
}

// A refresh hands its merge to the database worker, but at most four wait there at once: the worker
// that would hand over a fifth waits until one has ended, so parsed feeds never pile up in memory.
TEST_F(FeedServiceTest, AtMostFourHandedMergesWaitForTheDatabase) {
    // A gated probe occupies the database worker, so every handed merge has to wait. Five database
    // tasks means the probe plus four merges; a sixth must not show up within 200 ms, which means
    // the handing thread is blocked. Once the gate opens, all six are handed and each callback
    // sees a merge result of 2.
    constexpr int kFeeds = 6;
    const auto url = [](int i) { return u"http://hand.test/" + Utf8ToWide(std::to_string(i)); };
    for (int i = 0; i < kFeeds; ++i)
        Stored(u"C", url(i), 0, 0);
    Latch gate;
    auto probe = SubmitProbe({.category = TASK_CAT_DATABASE, .gate = &gate});
    ASSERT_TRUE(probe->started.Wait());
    std::atomic<int> ended{0};
    auto hander = std::async(std::launch::async, [&] {
        int handed = 0;
        for (int i = 0; i < kFeeds; ++i) {
            int result = 0;
            bool trimmed = false;
            const auto done = [&](int merged) { ended += merged == 2 ? 1 : 0; };
            handed +=
                service_.HandRefreshedChannel(Feed(u"P", url(i), 5, {{u"e", 5}}), done, result, trimmed);
        }
        return handed;
    });
    const bool four = WaitUntil([] { return CountTasks(TASK_CAT_DATABASE) >= 5; });
    const bool five = WaitUntil([] { return CountTasks(TASK_CAT_DATABASE) >= 6; }, 200ms);
    gate.Open();
    EXPECT_TRUE(four);
    EXPECT_FALSE(five);
    EXPECT_EQ(hander.get(), kFeeds);
    EXPECT_TRUE(WaitUntil([&] { return ended == kFeeds; }));
}

// A merge waits for the database worker; meanwhile the UI must still read the lists.
TEST_F(FeedServiceTest, ListsStayReadableWhileAMergeWaitsForTheDatabase) {
    // The probe holds the database worker and the merge waits behind it; a second database task
    // means the merge is queued. The reader then takes the list lock and must finish within
    // kLongWait, so the waiting merge cannot be holding that lock. The gate opens only after this
    // is measured.
    const uint32_t stored = Stored(u"Slow", u"http://slow.test/", 0, 0);
    Latch gate;
    auto probe = SubmitProbe({.category = TASK_CAT_DATABASE, .gate = &gate});
    ASSERT_TRUE(probe->started.Wait());
    auto merge = std::async(std::launch::async, [&] {
        return service_.MergeRefreshedChannel(Feed(u"P", u"http://slow.test/", 5, {{u"e", 5}}));
    });
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_DATABASE) >= 2; }));
    auto read = std::async(std::launch::async, [&] {
        CSingleLock guard(service_.GetListHandleManager().GetLock());
        return service_.GetListHandleManager().GetChannelCount();
    });
    const bool readable = read.wait_for(kLongWait) == std::future_status::ready;
    gate.Open();
    EXPECT_TRUE(readable);
    EXPECT_EQ(merge.get(), 2);
    // Only the one channel from Stored is listed, so the count read is 1.
    EXPECT_EQ(read.get(), 1);
    EXPECT_EQ(StoredLinks(service_, stored), (std::vector<std::u16string>{u"e"}));
}

// The merge at pubDate 100 adds a2; after the engine restarts, a fresh service must load both
// channels with Alpha current, its pubDate 100, last entry 20 and two entries, and still match
// merges by Alpha's address.
TEST_F(FeedServiceTest, EverythingLoadsBackAfterARestart) {
    const uint32_t a = Stored(u"Alpha", u"http://alpha.test/", 0, 0, {{u"a1", 10}});
    Stored(u"Beta", u"http://beta.test/", 0, 0);
    EXPECT_EQ(service_.MergeRefreshedChannel(Feed(u"P", u"http://alpha.test/", 100, {{u"a2", 20}})), 2);
    (void)a;
    service_.GetListHandleManager().SetChannels({});
    StopEngine();
    StartEngine();

    RssService reborn;
    reborn.LoadChannels();
    ListHandleManager& lists = reborn.GetListHandleManager();
    ASSERT_EQ(lists.GetChannelCount(), 2);
    const auto* alpha = As<Channel>(lists.GetCurrentChannel());
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetTitle(), u"Alpha");
    EXPECT_EQ(alpha->GetPubDate(), 100);
    EXPECT_EQ(alpha->GetLastEntryTime(), 20);
    EXPECT_EQ(alpha->GetTotalCount(), 2);
    reborn.ReloadCurrentItems(0, NOTIFY_ITEMS_RELOADED, 0);
    EXPECT_EQ(lists.GetItemCount(), 2);
    // The reloaded channel still takes merges by its address.
    EXPECT_EQ(reborn.MergeRefreshedChannel(Feed(u"P", u"http://alpha.test/", 200, {{u"a3", 30}})), 2);
    EXPECT_EQ(StoredLinks(reborn, lists.GetCurrentChannel()),
              (std::vector<std::u16string>{u"a1", u"a2", u"a3"}));
    // Cleared here because TearDown only empties the fixture's own service.
    lists.SetChannels({});
}

} // namespace
