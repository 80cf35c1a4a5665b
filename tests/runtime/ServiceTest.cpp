// The service base on the real engine and stores: adding and importing channels, applying sync
// data, purging and trimming, deleting and clearing, and the count requests.
#include "ServiceTestSupport.h"

#include "acquisition/HttpHooks.h"
#include "runtime/RssService.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ServiceTask.h"
#include "runtime/WatchService.h"
#include "storage/AuthManager.h"
#include "storage/WatchChannel.h"

#include <sqlite3.h>

using namespace servicetest;
using namespace tasktest;

namespace {

class ServiceBaseTest : public ServiceTest {
protected:
    // Empties the service's channel list before the base class stops the engine and restores the
    // settings.
    void TearDown() override {
        service_.GetListHandleManager().SetChannels({});
        ServiceTest::TearDown();
    }
    // The feed address is built from the title, so adding the same title again names an address
    // that is already subscribed. A zero handle means the service released the parsed channel
    // instead of listing it.
    uint32_t Add(const std::u16string& title, const std::vector<EntrySpec>& entries = {}) {
        const uint32_t h = Subscribe(service_, Feed(title, u"http://feeds.test/" + title, 0, entries));
        EXPECT_NE(h, 0u) << WideToUtf8(title);
        return h;
    }
    void Open(uint32_t channel) { OpenChannel(service_, channel); }
    LONG StoredChannels() {
        LONG n = -1;
        EXPECT_TRUE(service_.CountChannels(n));
        return n;
    }
    // Picks out the save-channel operation whose target carries the title. It serves as a failWhen
    // predicate that refuses only that channel's save.
    static bool IsSave(AccessDB& op, const char16_t* title) {
        const Data* target = ResourcePool::GetInstance().GetDataByHandle(op.GetTarget());
        return op.GetOpCode() == DBOP_SAVE_CHANNEL && target && target->GetTitle() == title;
    }
    // Entries are named e0, e1, ... with creation times rising from `from`. Dated(3) gives e0 at
    // 100, e1 at 101 and e2 at 102, so the lowest number is the oldest.
    static std::vector<EntrySpec> Dated(int n, int64_t from = 100) {
        std::vector<EntrySpec> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back({u"e" + Utf8ToWide(std::to_string(i)), from + i});
        return entries;
    }

    RssService service_;
};

TEST_F(ServiceBaseTest, AddingSkipsSubscribedFeedsAndFeedsNamedTwice) {
    Add(u"A", {{u"a1", 10}});
    Add(u"B");
    recorder_.Clear();
    const size_t objects = ResourcePool::GetInstance().GetCount();

    // Both addresses are already subscribed. AddChannels empties the list, posts nothing and
    // brings the pool count back to its earlier value, so both parsed copies are released.
    HandleList known = {Feed(u"A again", u"http://feeds.test/A", 0, {{u"a2", 20}}),
                        Feed(u"B again", u"http://feeds.test/B", 0)};
    service_.AddChannels(known, 1);
    EXPECT_TRUE(known.empty());
    EXPECT_TRUE(recorder_.Flush().empty());
    EXPECT_EQ(ResourcePool::GetInstance().GetCount(), objects);
    service_.AddChannel(Feed(u"A", u"http://feeds.test/A", 0), 1);
    EXPECT_TRUE(recorder_.Flush().empty());

    // X is named twice, so the second X leaves the list and X and Y remain. The service then holds
    // four channels (A, B, X and Y), announced by a single reload.
    HandleList twice = {Feed(u"X", u"http://x.test/", 0, {{u"x1", 1}}), Feed(u"X", u"http://x.test/", 0),
                        Feed(u"Y", u"http://y.test/", 0)};
    service_.AddChannels(twice, 1);
    EXPECT_EQ(twice.size(), 2u);
    EXPECT_EQ(service_.GetListHandleManager().GetChannelCount(), 4);
    EXPECT_EQ(StoredChannels(), 4);
    EXPECT_EQ(recorder_.Kinds(), (std::vector<int>{NOTIFY_CHANNELS_RELOADED}));

    // A channel that the store refuses (no feed address) is dropped; the others go on.
    HandleList mixed = {Feed(u"Broken", u"", 0), Feed(u"Z", u"http://z.test/", 0)};
    // Only Z stays in the list, and the stored count rises from 4 to 5.
    service_.AddChannels(mixed, 0);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(As<Channel>(mixed[0])->GetTitle(), u"Z");
    EXPECT_EQ(StoredChannels(), 5);
}

TEST_F(ServiceBaseTest, AnImportIsStoredWholeOrNotAtAll) {
    Add(u"A");
    recorder_.Clear();
    // The database itself rolls back while the second channel of the import is stored.
    sqlite3* db = nullptr;
    // The trigger goes into this test's own database file, found through Host.
    ASSERT_EQ(sqlite3_open(Host("RSS/RSS.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(db,
                     "CREATE TRIGGER refuse BEFORE INSERT ON RSSChannel WHEN NEW.channel_title='Refused' "
                     "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    // Counted after A was added, so the import must leave the pool exactly as it was.
    const size_t objects = ResourcePool::GetInstance().GetCount();

    HandleList list = {Feed(u"B", u"http://b.test/", 0, {{u"b1", 10}}),
                       Feed(u"Refused", u"http://r.test/", 0), Feed(u"C", u"http://c.test/", 0)};
    // With Refused in the middle, nothing of B, its entry b1 or C remains. There is one stored
    // channel (A), no entries, one listed channel and no notification.
    service_.AddChannels(list, 1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(StoredChannels(), 1);
    LONG entries = -1;
    EXPECT_TRUE(service_.CountItems(entries));
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(service_.GetListHandleManager().GetChannelCount(), 1);
    EXPECT_TRUE(recorder_.Flush().empty());
    EXPECT_EQ(ResourcePool::GetInstance().GetCount(), objects);
}

TEST_F(ServiceBaseTest, SyncApplyMapsEachStoredChannelOnce) {
    const uint32_t current = Add(u"Current", {{u"c1", 10}});
    // Opening Current gives it one row, c1, so a reload of the open list shows up in the row
    // count.
    Open(current);
    ASSERT_EQ(service_.GetListHandleManager().GetItemCount(), 1);

    // The open channel, then a new one: the new one is listed and the open list is not reloaded.
    std::map<uint32_t, int> applied;
    HandleList file = {Feed(u"Current", u"http://feeds.test/Current", 0, {{u"c2", 20}}),
                       Feed(u"New", u"http://new.test/", 0, {{u"n1", 5}})};
    const uint32_t fresh = file[1];
    // Current is matched and its copy consumed, leaving 0 in its slot, while New keeps its handle
    // as the listed one. The open list stays at one row even though c2 is stored, because New came
    // after Current.
    service_.ApplySyncData(file, applied);
    EXPECT_EQ(applied,
              (std::map<uint32_t, int>{{current, APPLY_CHANNEL_CURRENT}, {fresh, APPLY_CHANNEL_NEW}}));
    EXPECT_EQ(file, (HandleList{0, fresh}));
    EXPECT_EQ(service_.GetListHandleManager().GetItemCount(), 1);
    EXPECT_EQ(StoredLinks(service_, current), (std::vector<std::u16string>{u"c1", u"c2"}));
    EXPECT_EQ(StoredLinks(service_, fresh), (std::vector<std::u16string>{u"n1"}));

    // A failed save gets no entry; the open channel last reloads the open list; a channel named
    // twice in one file is saved once.
    faulty_.failWhen = [](AccessDB& op) { return IsSave(op, u"Broken"); };
    applied.clear();
    file = {Feed(u"Twice", u"http://twice.test/", 0, {{u"t1", 1}}),
            Feed(u"Twice", u"http://twice.test/", 0, {{u"t2", 2}}),
            Feed(u"Broken", u"http://broken.test/", 0),
            Feed(u"Current", u"http://feeds.test/Current", 0, {{u"c3", 30}})};
    const uint32_t twice = file[0];
    // Both Twice entries land in one saved channel. The slots of the second Twice, Broken and
    // Current become 0, and Broken gets no applied entry. Current comes last, so its open list is
    // reloaded to c1, c2 and c3.
    service_.ApplySyncData(file, applied);
    EXPECT_EQ(applied,
              (std::map<uint32_t, int>{{current, APPLY_CHANNEL_CURRENT}, {twice, APPLY_CHANNEL_NEW}}));
    EXPECT_EQ(file, (HandleList{twice, 0, 0, 0}));
    EXPECT_EQ(StoredLinks(service_, twice), (std::vector<std::u16string>{u"t1", u"t2"}));
    EXPECT_EQ(service_.GetListHandleManager().GetChannelCount(), 3);
    EXPECT_EQ(StoredChannels(), 3);
    EXPECT_EQ(service_.GetListHandleManager().GetItemCount(), 3);
    EXPECT_TRUE(recorder_.Flush().empty());
}

TEST_F(ServiceBaseTest, PurgeCountsWhatWentAndTrimNeverEmptiesAChannel) {
    const uint32_t a = Add(u"A", Dated(3));
    const uint32_t b = Add(u"B", Dated(4));
    const uint32_t c = Add(u"C", Dated(2));

    // An unusable configured limit keeps the default; a real one cuts the oldest entries.
    CRegData::GetInstance().SetChannelLimit(0);
    LONG removed = 0;
    service_.TrimChannel(b, 0, CRegData::GetInstance().GetChannelLimit(), removed, 0);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(StoredLinks(service_, b).size(), 4u);
    service_.TrimChannel(b, 0, -3, removed, 0);
    EXPECT_EQ(removed, 0);
    // A limit of 3 on four entries removes one, the oldest (e0, created at 100), and the channel's
    // total drops to 3 with it.
    service_.TrimChannel(b, 0, 3, removed, 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(StoredLinks(service_, b), (std::vector<std::u16string>{u"e1", u"e2", u"e3"}));
    EXPECT_EQ(As<Channel>(b)->GetTotalCount(), 3);
    EXPECT_TRUE(recorder_.Flush().empty());

    // Everything from every channel, except where the store fails: that channel keeps its
    // entries and counts, the others are purged.
    Open(c);
    // Only the purge of A's entries is refused.
    faulty_.failWhen = [a](AccessDB& op) {
        return op.GetOpCode() == DBOP_PURGE_CHANNEL_ITEMS && op.GetTarget() == a;
    };
    removed = 0;
    // Removed counts B's 3 left after the trim plus C's 2, so 5, while A keeps its 3. C is open,
    // so its list empties too, and the screens get a channel reload followed by an items change.
    service_.PurgeItems(true, 0, 0, removed, 1);
    EXPECT_EQ(removed, 5);
    EXPECT_EQ(StoredLinks(service_, a).size(), 3u);
    EXPECT_EQ(As<Channel>(a)->GetTotalCount(), 3);
    EXPECT_TRUE(StoredLinks(service_, b).empty());
    EXPECT_EQ(As<Channel>(c)->GetTotalCount(), 0);
    EXPECT_EQ(service_.GetListHandleManager().GetItemCount(), 0);
    EXPECT_EQ(recorder_.Kinds(), (std::vector<int>{NOTIFY_CHANNELS_RELOADED, NOTIFY_ITEMS_CHANGED}));
}

TEST_F(ServiceBaseTest, DeletingAndClearingKeepListsAndCountsRight) {
    const uint32_t only = Add(u"Only", Dated(3));
    Open(only);
    ListHandleManager& lists = service_.GetListHandleManager();
    // Selects one of the three rows. Deleting it leaves two rows, drops the entry from the pool,
    // lowers the total to 2 and leaves no channel locked.
    lists.MoveCurrentItem(1);
    const uint32_t doomed = lists.GetCurrentItem();
    service_.DeleteCurrentItem();
    EXPECT_EQ(lists.GetItemCount(), 2);
    EXPECT_EQ(As<Item>(doomed), nullptr);
    EXPECT_EQ(As<Channel>(only)->GetTotalCount(), 2);
    EXPECT_FALSE(service_.IsAnyChannelLocked());

    // A count that fails leaves the stored counts alone.
    EXPECT_EQ(lists.GetCurrentItem(), 0u); // the UI selects again
    HandleList rows;
    lists.GetItemHandles(rows);
    // Reselects the first row and stores it as read, so the read count has a change to pick up.
    lists.SetCurrentItem(rows[0]);
    As<Item>(rows[0])->SetRead(true);
    service_.UpdateItem();
    // While the count is refused, the refresh keeps the stored totals at 2 and 0. Once it is
    // allowed, the read count picks up the stored read flag and becomes 1.
    faulty_.failWhen = [](AccessDB& op) { return op.GetOpCode() == DBOP_COUNT_CHANNEL_ITEMS; };
    service_.RefreshItemList();
    EXPECT_EQ(As<Channel>(only)->GetTotalCount(), 2);
    EXPECT_EQ(As<Channel>(only)->GetReadCount(), 0);
    faulty_.failWhen = nullptr;
    service_.RefreshItemList();
    EXPECT_EQ(As<Channel>(only)->GetReadCount(), 1);

    service_.ClearCurrentChannel();
    EXPECT_EQ(lists.GetItemCount(), 0);
    EXPECT_EQ(As<Channel>(only)->GetTotalCount(), 0);
    EXPECT_TRUE(StoredLinks(service_, only).empty());

    // The store refuses: the channel stays listed and unlocked, nothing is posted.
    service_.LeaveChannel();
    recorder_.Clear();
    faulty_.failWhen = [](AccessDB& op) { return op.GetOpCode() == DBOP_DELETE_CHANNEL; };
    service_.DeleteCurrentChannel();
    EXPECT_EQ(lists.GetChannelCount(), 1);
    EXPECT_FALSE(service_.IsCurrentChannelLocked());
    EXPECT_TRUE(recorder_.Flush().empty());
    // The feed's stored login goes with it; another feed's stays.
    AuthManager& logins = AuthManager::GetInstance();
    // Two logins are stored: one for this feed's address, built by Add, and one for an unrelated
    // address.
    ASSERT_TRUE(logins.SaveAuth(u"http://feeds.test/Only", u"user", u"secret", AUTH_TYPE_FEED));
    ASSERT_TRUE(logins.SaveAuth(u"http://other.test/", u"user", u"secret", AUTH_TYPE_FEED));
    faulty_.failWhen = nullptr;
    // The allowed delete also leaves no channel current and posts exactly one channels-changed
    // notice.
    service_.DeleteCurrentChannel();
    std::u16string user, password;
    EXPECT_FALSE(logins.LoadAuth(u"http://feeds.test/Only", AUTH_TYPE_FEED, user, password));
    EXPECT_TRUE(logins.LoadAuth(u"http://other.test/", AUTH_TYPE_FEED, user, password));
    EXPECT_EQ(lists.GetChannelCount(), 0);
    EXPECT_EQ(lists.GetCurrentChannel(), 0u);
    EXPECT_EQ(StoredChannels(), 0);
    EXPECT_EQ(recorder_.Kinds(), (std::vector<int>{NOTIFY_CHANNELS_CHANGED}));
}

// A clear or an entry delete that the store refuses changes neither the lists nor the counts, and
// tells the screens nothing.
TEST_F(ServiceBaseTest, AFailedClearOrEntryDeleteKeepsListsAndCounts) {
    const uint32_t channel = Add(u"Kept", Dated(3));
    Open(channel);
    ListHandleManager& lists = service_.GetListHandleManager();
    lists.MoveCurrentItem(1);
    // Kept so the test can check that the refused delete leaves this entry selected and still in
    // the pool.
    const uint32_t entry = lists.GetCurrentItem();
    ASSERT_NE(As<Item>(entry), nullptr);
    recorder_.Clear();

    faulty_.failWhen = [](AccessDB& op) { return op.GetOpCode() == DBOP_DELETE_ITEM; };
    service_.DeleteCurrentItem();
    EXPECT_EQ(lists.GetItemCount(), 3);
    EXPECT_EQ(lists.GetCurrentItem(), entry);
    EXPECT_NE(As<Item>(entry), nullptr);
    EXPECT_EQ(As<Channel>(channel)->GetTotalCount(), 3);
    EXPECT_FALSE(service_.IsAnyChannelLocked());

    // Refusing the bulk delete must keep both the total count and the channel's three children.
    faulty_.failWhen = [](AccessDB& op) { return op.GetOpCode() == DBOP_DELETE_ITEMS; };
    service_.ClearCurrentChannel();
    EXPECT_EQ(lists.GetItemCount(), 3);
    EXPECT_EQ(As<Channel>(channel)->GetTotalCount(), 3);
    EXPECT_EQ(As<Channel>(channel)->GetChildCount(), 3);
    EXPECT_FALSE(service_.IsCurrentChannelLocked());
    faulty_.failWhen = nullptr;
    EXPECT_EQ(StoredLinks(service_, channel).size(), 3u);
    EXPECT_TRUE(recorder_.Flush().empty());
}

TEST_F(ServiceBaseTest, CountRequestsReachTheServiceOfTheirId) {
    Add(u"A", Dated(2));
    Add(u"B", Dated(1));
    ServiceAgent::GetInstance(); // installs the lookup
    struct Case {
        int request;
        DWORD service;
        LONG expected;
    };
    // Channels: A and B give 2. Items: 2 plus 1 give 3. Nothing is preloaded. An id with no
    // service and an unknown request both give 0, yet every task still ends in TASK_STATE_DONE.
    for (const Case& c :
         {Case{SERVICE_TASK_COUNT_CHANNELS, KIND_RSS, 2}, Case{SERVICE_TASK_COUNT_ITEMS, KIND_RSS, 3},
          Case{SERVICE_TASK_COUNT_PRELOADED, KIND_RSS, 0}, Case{SERVICE_TASK_COUNT_ITEMS, 0x20, 0},
          Case{99, KIND_RSS, 0}}) {
        ServiceTask task(c.request, c.service);
        // Keeps the task object alive after it finishes so its result can be read; the object
        // lives on the loop's stack.
        task.SetDeleteWhenDone(false);
        EXPECT_EQ(task.SubmitAndWait(INFINITE), TASK_STATE_DONE);
        EXPECT_EQ(task.GetResult(), c.expected) << c.request << " " << c.service;
    }
}

} // namespace

namespace {

// Watch channels match by title, feed channels by address; a parsed channel without a title
// matches nothing.
TEST(ServiceMatchTest, ChannelsMatchByTitleOrByAddressByKind) {
    auto make = [](auto channel, const std::u16string& title, const std::u16string& url) {
        channel->SetTitle(title);
        channel->SetXmlUrl(url);
        return channel.release()->GetHandle(); // the pool owns it; released below
    };
    WatchService watch;
    RssService news;
    watch.GetListHandleManager().SetChannels({make(std::make_unique<WatchChannel>(), u"Same", u"http://a/")});
    news.GetListHandleManager().SetChannels({make(std::make_unique<Channel>(), u"Same", u"http://a/")});
    HandleList probes = {make(std::make_unique<WatchChannel>(), u"Same", u"http://other/"),
                         make(std::make_unique<Channel>(), u"Other", u"http://a/"),
                         make(std::make_unique<Channel>(), u"", u"http://a/")};
    // Probe 0 shares only the title and matches only in the watch service. Probe 1 shares only the
    // address and matches only in the news service. Probe 2 shares the address but has no title
    // and matches nothing.
    EXPECT_NE(watch.FindChannel(probes[0]), 0u);
    EXPECT_EQ(news.FindChannel(probes[0]), 0u);
    EXPECT_EQ(watch.FindChannel(probes[1]), 0u);
    EXPECT_NE(news.FindChannel(probes[1]), 0u);
    EXPECT_EQ(news.FindChannel(probes[2]), 0u);
    ResourcePool::GetInstance().ReleaseHandles(probes);
    watch.GetListHandleManager().SetChannels({});
    news.GetListHandleManager().SetChannels({});
}

} // namespace
