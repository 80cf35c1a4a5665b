// The news store through the database agent: check and repair, round trips, identity, tabs,
// article texts, purges and batches.
#include "storage/RssDB.h"

#include "platform/kernel/Time.h"

#include "StoreTestSupport.h"
#include "SyncRecorder.h"

#include <fstream>

namespace {

using namespace storetest;

class RssDBTest : public StoreTest {
protected:
    Channel* NewChannel(std::u16string title, std::u16string url) {
        auto* channel = pool_.Make<Channel>();
        channel->SetTitle(std::move(title));
        channel->SetXmlUrl(std::move(url));
        return channel;
    }
    // A stored channel.
    Channel* SavedChannel(std::u16string title) {
        Channel* channel = NewChannel(title, u"http://feeds.example/" + title);
        EXPECT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_RSS, channel->GetHandle()).ok);
        return channel;
    }
    Item* NewItem(const Channel& channel, std::u16string link, std::u16string content = u"") {
        auto* item = pool_.Make<Item>();
        item->SetParentId(channel.GetId());
        item->SetTitle(u"title of " + link);
        item->SetLink(std::move(link));
        if (!content.empty()) {
            item->SetPreloaded(true);
            item->SetContent(std::move(content));
        }
        return item;
    }
    Item* SavedItem(const Channel& channel, std::u16string link, std::u16string content = u"") {
        Item* item = NewItem(channel, std::move(link), std::move(content));
        EXPECT_TRUE(Op(DBOP_SAVE_ITEM, KIND_RSS, item->GetHandle()).ok);
        return item;
    }
    int Count(const char* file, const std::string& sql) { return std::stoi(SqlOne(file, sql)); }
    int Entries() { return Count("RSS.db", "SELECT COUNT(*) FROM RSSNews"); }
    int Texts() { return Count("RSSFile.db", "SELECT COUNT(*) FROM NewsFile"); }

    PoolObjects pool_;
};

TEST_F(RssDBTest, FreshCheckAndRepairCreatesEachFileWithItsTablesOnce) {
    {
        // Each new file is synced once, itself, with its whole schema in it.
        SyncRecorder recorder;
        OpenStores();
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(HostFile("")))
            files += entry.path().extension() == ".db" ? 1 : 0;
        EXPECT_GE(files, 2u);
        EXPECT_EQ(recorder.syncs, std::vector<std::string>(files, "main"));
        Op(DBOP_CLOSE_ALL); // before the recorder goes
    }
    OpenStores();
    EXPECT_TRUE(DBAgent::GetInstance().IsDatabasesReady());
    EXPECT_EQ(DBAgent::GetInstance().GetSchemaVersion(), 2);
    const std::vector<std::string> rssTables{"DBVersion", "PodcastItem", "RSSAuthInfo",    "RSSChannel",
                                             "RSSFolder", "RSSNews",     "sqlite_sequence"};
    EXPECT_EQ(Tables("RSS.db"), rssTables);
    EXPECT_EQ(Tables("RSSFile.db"), (std::vector<std::string>{"NewsFile", "sqlite_sequence"}));
    EXPECT_EQ(Sql("RSS.db", "SELECT * FROM RSSFolder"), std::vector<std::string>{"1|root|0|0|1|0|0"});
    EXPECT_EQ(Sql("RSS.db", "SELECT version FROM DBVersion"), std::vector<std::string>{"2"});
    const auto indexes =
        Sql("RSS.db", "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_rss%' "
                      "ORDER BY name");
    EXPECT_EQ(indexes, (std::vector<std::string>{
                           "idx_rss_authinfo_tag", "idx_rss_authinfo_type", "idx_rss_channel_parentid",
                           "idx_rss_channel_xmlURL", "idx_rss_folder_parentid", "idx_rss_news_channelid",
                           "idx_rss_news_createTime", "idx_rss_news_guid", "idx_rss_news_htmlURL"}));

    // A second start changes nothing.
    const auto before = Sql("RSS.db", "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    Op(DBOP_CLOSE_ALL);
    OpenStores();
    EXPECT_EQ(Sql("RSS.db", "SELECT type, name, sql FROM sqlite_master ORDER BY name"), before);
    EXPECT_EQ(Sql("RSS.db", "SELECT COUNT(*) FROM RSSFolder"), std::vector<std::string>{"1"});
    EXPECT_EQ(Sql("RSS.db", "SELECT COUNT(*) FROM DBVersion"), std::vector<std::string>{"1"});
}

TEST_F(RssDBTest, DamagedStatesAreReportedAndOnlyThatPieceIsRebuilt) {
    enum class Damage { DropTable, DeleteFile, NotADatabase };
    const struct {
        const char* file;
        Damage damage;
        const char* table;
        int32_t status;
        bool channelKept; // the RSS.db rows survive
        bool textKept;    // the article text survives
    } cases[] = {
        {"RSS.db", Damage::DropTable, "RSSFolder", DBSTATUS_BAD_FOLDER_TABLE, true, true},
        {"RSS.db", Damage::DropTable, "RSSChannel", DBSTATUS_BAD_CHANNEL_TABLE, false, true},
        // Entry ids start again in a new entry table: the old texts must go with the old entries.
        {"RSS.db", Damage::DropTable, "RSSNews", DBSTATUS_BAD_ITEM_TABLE, true, false},
        {"RSS.db", Damage::DeleteFile, nullptr, DBSTATUS_NO_FILE, false, false},
        {"RSS.db", Damage::NotADatabase, nullptr, DBSTATUS_NO_FILE, false, false},
        {"RSSFile.db", Damage::DropTable, "NewsFile", DBSTATUS_BAD_FILE_TABLE, true, false},
        {"RSSFile.db", Damage::DeleteFile, nullptr, DBSTATUS_NO_SECOND_FILE, true, false},
        {"RSSFile.db", Damage::NotADatabase, nullptr, DBSTATUS_NO_SECOND_FILE, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.table ? c.table : "") + " " +
                     std::to_string(static_cast<int>(c.damage)));
        fs::remove_all(host_);
        OpenStores();
        Channel* channel = SavedChannel(u"kept");
        SavedItem(*channel, u"http://a/1", u"text");
        Op(DBOP_CLOSE_ALL);
        switch (c.damage) {
        case Damage::DropTable:
            Sql(c.file, std::string("DROP TABLE ") + c.table);
            break;
        case Damage::DeleteFile:
            fs::remove(HostFile(c.file));
            break;
        case Damage::NotADatabase:
            std::ofstream(HostFile(c.file), std::ios::trunc) << std::string(4096, 'x');
            break;
        }
        RssDB probe;
        probe.BuildPath();
        EXPECT_FALSE(probe.Check());
        EXPECT_EQ(probe.GetStatus(), c.status);

        ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
        EXPECT_TRUE(probe.Check());
        EXPECT_EQ(Sql("RSS.db", "SELECT COUNT(*) FROM RSSFolder"), std::vector<std::string>{"1"});
        EXPECT_EQ(Count("RSS.db", "SELECT COUNT(*) FROM RSSChannel"), c.channelKept ? 1 : 0);
        EXPECT_EQ(Texts(), c.textKept ? 1 : 0);
        Op(DBOP_CLOSE_ALL);
    }
}

TEST_F(RssDBTest, ChannelsAndEntriesRoundTrip) {
    OpenStores();
    const int64_t bigTime = (int64_t{1} << 32) + 5;
    std::u16string description = u"it's\ta \"long\" text ";
    while (description.size() < 5000)
        description += u"0123456789'\t";
    Channel* channel = NewChannel(u"O'Brien\t's news", u"http://x/feed?a='1'");
    channel->SetHtmlUrl(u"http://x/");
    channel->SetDescription(description);
    channel->SetPubDate(bigTime);
    channel->SetLastUpdateTime(1'700'000'000);
    channel->SetLastEntryTime(7);
    channel->SetReadCount(3);
    channel->SetTotalCount(9);
    channel->SetUpdateSetting(4);
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_RSS, channel->GetHandle()).ok);
    EXPECT_GT(channel->GetId(), 0);

    Item* item = NewItem(*channel, u"http://x/a?b='c'");
    item->SetTitle(u"It's\there");
    item->SetDescription(description);
    item->SetLastUpdateTime(bigTime);
    item->SetCreateTime(1'600'000'000);
    item->SetGuid(u"g'1");
    item->SetAuthor(u"A. O'Neil");
    item->SetSubject(u"s");
    item->SetCommentsLink(u"http://x/c");
    item->SetCommentCount(12);
    item->SetRead(true);
    ASSERT_TRUE(Op(DBOP_SAVE_ITEM, KIND_RSS, item->GetHandle()).ok);

    // The time is stored whole and read back as its low 32 bits.
    EXPECT_EQ(SqlOne("RSS.db", "SELECT channel_pubDate, channel_setUtime FROM RSSChannel"), "4294967301|0");
    EXPECT_EQ(SqlOne("RSS.db", "SELECT news_lastUpdateTime FROM RSSNews"), "4294967301");

    OpResult loaded = Op(DBOP_LOAD_CHANNELS);
    pool_.Adopt(loaded.handles);
    ASSERT_TRUE(loaded.ok);
    ASSERT_EQ(loaded.handles.size(), 1u);
    auto* back = dynamic_cast<Channel*>(ResourcePool::GetInstance().GetDataByHandle(loaded.handles[0]));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetId(), channel->GetId());
    EXPECT_EQ(back->GetTitle(), u"O'Brien's news"); // tabs of short texts are not stored
    EXPECT_EQ(back->GetXmlUrl(), u"http://x/feed?a='1'");
    EXPECT_EQ(back->GetHtmlUrl(), u"http://x/");
    EXPECT_EQ(back->GetDescription(), description); // long texts keep theirs
    EXPECT_EQ(back->GetPubDate(), 5);
    EXPECT_EQ(back->GetLastUpdateTime(), 1'700'000'000);
    EXPECT_EQ(back->GetLastEntryTime(), 7);
    EXPECT_EQ(back->GetReadCount(), 3);
    EXPECT_EQ(back->GetTotalCount(), 9);
    EXPECT_EQ(back->GetUpdateSetting(), 0);
    EXPECT_EQ(back->GetChannelKind(), 0);
    EXPECT_EQ(back->GetParentId(), 1);

    ASSERT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_RSS, back->GetHandle()).ok);
    ASSERT_EQ(back->GetChildCount(), 1);
    Item* entry = back->GetItemAt(0);
    EXPECT_EQ(entry->GetId(), item->GetId());
    EXPECT_EQ(entry->GetParentId(), channel->GetId());
    EXPECT_EQ(entry->GetParentHandle(), back->GetHandle());
    EXPECT_EQ(entry->GetTitle(), u"It'shere");
    EXPECT_EQ(entry->GetLink(), u"http://x/a?b='c'");
    EXPECT_EQ(entry->GetDescription(), description);
    EXPECT_EQ(entry->GetLastUpdateTime(), 5);
    EXPECT_EQ(entry->GetCreateTime(), 1'600'000'000);
    EXPECT_EQ(entry->GetGuid(), u"g'1");
    EXPECT_EQ(entry->GetAuthor(), u"A. O'Neil");
    EXPECT_EQ(entry->GetSubject(), u"s");
    EXPECT_EQ(entry->GetCommentsLink(), u"http://x/c");
    EXPECT_EQ(entry->GetCommentCount(), 12);
    EXPECT_TRUE(entry->IsRead());
    EXPECT_FALSE(entry->IsPreloaded());
}

TEST_F(RssDBTest, ChannelSaveUpdateAndCounts) {
    OpenStores();
    Channel* channel = SavedChannel(u"one");
    const int32_t id = channel->GetId();
    // Saving the same title and address again stores nothing and hands back the stored id.
    Channel* again = NewChannel(u"one", channel->GetXmlUrl());
    EXPECT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_RSS, again->GetHandle()).ok);
    EXPECT_EQ(again->GetId(), id);
    // A podcast channel with the same title and address is another channel.
    Sql("RSS.db", "UPDATE RSSChannel SET channel_kind=1");
    Channel* news = NewChannel(u"one", channel->GetXmlUrl());
    EXPECT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_RSS, news->GetHandle()).ok);
    EXPECT_NE(news->GetId(), id);
    EXPECT_EQ(Op(DBOP_COUNT_CHANNELS).result, 1);

    for (auto [title, url] : {std::pair<const char16_t*, const char16_t*>{u"", u"http://u"}, {u"t", u""}}) {
        Channel* bad = NewChannel(title, url);
        EXPECT_FALSE(Op(DBOP_SAVE_CHANNEL, KIND_RSS, bad->GetHandle()).ok);
        bad->SetId(news->GetId());
        EXPECT_FALSE(Op(DBOP_UPDATE_CHANNEL, KIND_RSS, bad->GetHandle()).ok);
    }
    news->SetTitle(u"renamed");
    EXPECT_TRUE(Op(DBOP_UPDATE_CHANNEL, KIND_RSS, news->GetHandle()).ok);
    EXPECT_EQ(SqlOne("RSS.db", "SELECT channel_title FROM RSSChannel WHERE channel_kind=0"), "renamed");

    Item* read = SavedItem(*news, u"http://a/1", u"text");
    SavedItem(*news, u"http://a/2");
    read->SetRead(true);
    EXPECT_TRUE(Op(DBOP_UPDATE_ITEM, KIND_RSS, read->GetHandle()).ok);
    EXPECT_EQ(Op(DBOP_COUNT_ITEMS).result, 2);
    EXPECT_EQ(Op(DBOP_COUNT_PRELOADED_ITEMS).result, 1);
    EXPECT_EQ(Op(DBOP_COUNT_CHANNEL_ITEMS, KIND_RSS, news->GetHandle()).result, 2);
    EXPECT_EQ(Op(DBOP_COUNT_READ_ITEMS, KIND_RSS, news->GetHandle()).result, 1);
}

TEST_F(RssDBTest, IsItemChangedComparesTheFlagsWithTheStoredRow) {
    OpenStores();
    Channel* channel = SavedChannel(u"c");
    Item* item = SavedItem(*channel, u"http://a/1");
    RssDB store;
    store.BuildPath();
    ASSERT_TRUE(store.Open());
    EXPECT_FALSE(store.IsItemChanged(*item)); // neither flag: never changed
    item->SetRead(true);
    EXPECT_TRUE(store.IsItemChanged(*item));
    ASSERT_TRUE(store.UpdateItem(*item));
    EXPECT_FALSE(store.IsItemChanged(*item));
    store.Close();
}

TEST_F(RssDBTest, AnEntryIsItsLinkWithinItsChannel) {
    OpenStores();
    Channel* first = SavedChannel(u"first");
    Channel* second = SavedChannel(u"second");
    Item* stored = SavedItem(*first, u"http://a/1");
    // Another title and guid do not make another entry.
    Item* same = NewItem(*first, u"http://a/1");
    same->SetGuid(u"other");
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_RSS, same->GetHandle()).ok);
    SavedItem(*second, u"http://a/1");
    EXPECT_EQ(Entries(), 2);
    EXPECT_NE(stored->GetId(), 0);

    // A tab is no part of a link: the same link with a tab is the same entry, on insert, update
    // and look-up alike.
    Item* tabbed = NewItem(*first, u"http://a/\t1");
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_RSS, tabbed->GetHandle()).ok);
    Op(DBOP_BATCH_SAVE_ITEMS, KIND_RSS, first->GetHandle(), {tabbed->GetHandle()});
    EXPECT_EQ(Entries(), 2);
    stored->SetTitle(u"a\ttitle");
    stored->SetRead(true);
    ASSERT_TRUE(Op(DBOP_UPDATE_ITEM, KIND_RSS, stored->GetHandle()).ok);
    EXPECT_EQ(
        SqlOne("RSS.db", "SELECT news_title FROM RSSNews WHERE news_id=" + std::to_string(stored->GetId())),
        "atitle");
    Channel* tabbedChannel = NewChannel(u"fir\tst", first->GetXmlUrl());
    EXPECT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_RSS, tabbedChannel->GetHandle()).ok);
    EXPECT_EQ(tabbedChannel->GetId(), first->GetId());

    // No length limit on links: a long one is stored once and found again.
    const std::u16string longLink = u"http://a/" + std::u16string(3000, u'x');
    SavedItem(*first, longLink);
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_RSS, NewItem(*first, longLink)->GetHandle()).ok);
    EXPECT_EQ(Entries(), 3);
}

TEST_F(RssDBTest, EntriesLoadNewestFirst) {
    OpenStores();
    Channel* channel = SavedChannel(u"c");
    for (int64_t t : {20, 30, 10}) {
        Item* item = NewItem(*channel, u"http://a/" + Utf8ToWide(std::to_string(t)));
        item->SetLastUpdateTime(t);
        ASSERT_TRUE(Op(DBOP_SAVE_ITEM, KIND_RSS, item->GetHandle()).ok);
    }
    Channel* empty = SavedChannel(u"empty");
    EXPECT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_RSS, empty->GetHandle()).ok);
    EXPECT_EQ(empty->GetChildCount(), 0);
    ASSERT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_RSS, channel->GetHandle()).ok);
    ASSERT_EQ(channel->GetChildCount(), 3);
    EXPECT_EQ(channel->GetItemAt(0)->GetLastUpdateTime(), 30);
    EXPECT_EQ(channel->GetItemAt(2)->GetLastUpdateTime(), 10);
}

TEST_F(RssDBTest, ArticleTextsFollowTheirEntries) {
    OpenStores();
    Channel* channel = SavedChannel(u"c");
    const std::u16string text = u"<p>It's\tthe 'full' text</p>";
    Item* preloaded = SavedItem(*channel, u"http://a/1", text);

    Item* reader = NewItem(*channel, u"http://a/1");
    reader->SetId(preloaded->GetId());
    reader->SetPreloaded(true);
    ASSERT_TRUE(Op(DBOP_LOAD_ITEM_CONTENT, KIND_RSS, reader->GetHandle()).ok);
    EXPECT_EQ(reader->GetContent(), text);
    EXPECT_FALSE(Op(DBOP_ITEM_RESERVED, KIND_RSS, reader->GetHandle()).ok);

    // Not preloaded: nothing is read and the content stays.
    Item* plain = SavedItem(*channel, u"http://a/2");
    plain->SetContent(u"mine");
    EXPECT_TRUE(Op(DBOP_LOAD_ITEM_CONTENT, KIND_RSS, plain->GetHandle()).ok);
    EXPECT_EQ(plain->GetContent(), u"mine");
    EXPECT_TRUE(Op(DBOP_DELETE_ITEM, KIND_RSS, plain->GetHandle()).ok); // no text row: fine

    // A preloaded entry with an empty text keeps its row but the save fails.
    Item* empty = NewItem(*channel, u"http://a/3");
    empty->SetPreloaded(true);
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_RSS, empty->GetHandle()).ok);
    EXPECT_EQ(Entries(), 2);
    EXPECT_EQ(Texts(), 1);

    // The batches never add a second text for an entry.
    Item* copy = NewItem(*channel, u"http://a/1", u"another text");
    copy->SetRead(true);
    ASSERT_TRUE(Op(DBOP_BATCH_SAVE_ITEMS, KIND_RSS, channel->GetHandle(), {copy->GetHandle()}).ok);
    EXPECT_EQ(Texts(), 1);
    EXPECT_EQ(SqlOne("RSSFile.db", "SELECT file_length FROM NewsFile"), std::to_string(text.size()));

    EXPECT_TRUE(Op(DBOP_DELETE_ITEM, KIND_RSS, preloaded->GetHandle()).ok);
    EXPECT_EQ(Texts(), 0);
    EXPECT_FALSE(Op(DBOP_LOAD_ITEM_CONTENT, KIND_RSS, reader->GetHandle()).ok);
}

TEST_F(RssDBTest, DeletingAChannelOrItsEntriesDeletesTheirTexts) {
    OpenStores();
    for (int32_t code : {DBOP_DELETE_CHANNEL, DBOP_DELETE_ITEMS}) {
        SCOPED_TRACE(code);
        Channel* doomed = SavedChannel(u"doomed" + Utf8ToWide(std::to_string(code)));
        Channel* other = SavedChannel(u"other" + Utf8ToWide(std::to_string(code)));
        SavedItem(*doomed, u"http://a/1", u"one");
        SavedItem(*doomed, u"http://a/2", u"two");
        SavedItem(*other, u"http://a/1", u"kept");
        ASSERT_TRUE(Op(code, KIND_RSS, doomed->GetHandle()).ok);
        EXPECT_EQ(Count("RSS.db", "SELECT COUNT(*) FROM RSSNews WHERE news_channelid=" +
                                      std::to_string(doomed->GetId())),
                  0);
        EXPECT_EQ(Sql("RSSFile.db", "SELECT file_content FROM NewsFile"), std::vector<std::string>{"kept"});
        Op(DBOP_DELETE_CHANNEL, KIND_RSS, other->GetHandle());
    }
}

class RssPurgeTest : public RssDBTest {
protected:
    static constexpr int64_t kNow = 4'102'444'800; // 2100-01-01: beyond 32-bit seconds
    static constexpr int64_t kDay = 24 * 3600;

    void SetUp() override {
        RssDBTest::SetUp();
        SetTestClock(&clock_);
        OpenStores();
    }
    void TearDown() override {
        SetTestClock(nullptr);
        RssDBTest::TearDown();
    }
    // 25 entries: entry i created i days and i seconds ago and updated i seconds before now, so
    // that higher numbers are older on both counts; every third is read, every entry has a text.
    Channel* Fill() {
        Channel* channel = SavedChannel(u"c");
        for (int i = 1; i <= 25; ++i) {
            Item* item = NewItem(*channel, u"http://a/" + Utf8ToWide(std::to_string(i)), u"text");
            item->SetCreateTime(kNow - i * kDay);
            item->SetLastUpdateTime(kNow - i);
            item->SetRead(i % 3 == 0);
            EXPECT_TRUE(Op(DBOP_SAVE_ITEM, KIND_RSS, item->GetHandle()).ok);
        }
        return channel;
    }
    // The numbers of the entries left, newest first.
    std::vector<std::string> Left() {
        return Sql("RSS.db",
                   "SELECT substr(news_htmlURL, 10) FROM RSSNews ORDER BY news_lastUpdateTime DESC");
    }

    ManualTestClock clock_{kNow};
};

TEST_F(RssPurgeTest, KeepsTheNewestEntriesByAgeAndCount) {
    const struct {
        int32_t days, count;
        int left; // entries 1..left stay
    } cases[] = {
        {7, 0, 6},                   // created at the cutoff (7 days) goes: the comparison is strict
        {0, 10, 10},                 // the ten newest updates stay, read or not
        {7, 3, 3},                   // both limits
        {0, 30, 25},                 // fewer than the count: nothing goes
        {0, 0, 0},                   // neither limit: every entry goes, and the count is reported
        {-1, -5, 0}, {20000, 0, 25}, // a cutoff before 1970 in 64 bits keeps everything
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + "/" + std::to_string(c.count));
        Channel* channel = Fill();
        Channel* other = SavedChannel(u"other");
        SavedItem(*other, u"http://a/1", u"other text");
        const OpResult purge =
            Op(DBOP_PURGE_CHANNEL_ITEMS, KIND_RSS, channel->GetHandle(), {}, c.days, c.count);
        ASSERT_TRUE(purge.ok);
        EXPECT_EQ(purge.result, 25 - c.left);
        Op(DBOP_DELETE_CHANNEL, KIND_RSS, other->GetHandle());
        EXPECT_EQ(Left(), Numbers(1, c.left));
        EXPECT_EQ(Texts(), c.left);
        Op(DBOP_DELETE_CHANNEL, KIND_RSS, channel->GetHandle());
    }
}

TEST_F(RssPurgeTest, APurgeThatFailsMidwayKeepsEveryEntryAndText) {
    Channel* channel = Fill();
    Sql("RSS.db", "CREATE TRIGGER stop BEFORE DELETE ON RSSNews WHEN old.news_htmlURL='http://a/20' "
                  "BEGIN SELECT RAISE(ABORT, 'no'); END");
    const OpResult purge = Op(DBOP_PURGE_CHANNEL_ITEMS, KIND_RSS, channel->GetHandle(), {}, 0, 5);
    EXPECT_FALSE(purge.ok);
    EXPECT_EQ(Left(), Numbers(1, 25));
    EXPECT_EQ(Texts(), 25);
    // No transaction was left open: the store still writes.
    SavedItem(*channel, u"http://a/new");
    EXPECT_EQ(Entries(), 26);
}

TEST_F(RssDBTest, AFailedBatchStoresNothing) {
    OpenStores();
    Channel* channel = SavedChannel(u"c");
    SavedItem(*channel, u"http://a/old");
    HandleList batch;
    for (int i = 1; i <= 3; ++i)
        batch.push_back(
            NewItem(*channel, u"http://a/" + Utf8ToWide(std::to_string(i)), u"text")->GetHandle());
    Sql("RSS.db", "CREATE TRIGGER stop BEFORE INSERT ON RSSNews WHEN new.news_htmlURL='http://a/3' "
                  "BEGIN SELECT RAISE(ABORT, 'no'); END");
    for (int32_t code : {DBOP_BATCH_INSERT_ITEMS, DBOP_BATCH_SAVE_ITEMS}) {
        EXPECT_FALSE(Op(code, KIND_RSS, channel->GetHandle(), batch).ok);
        EXPECT_EQ(Entries(), 1);
        EXPECT_EQ(Texts(), 0);
    }
    Sql("RSS.db", "DROP TRIGGER stop");
    // The ids the failed batch used come back; none of them shows a text it never had.
    ASSERT_TRUE(Op(DBOP_BATCH_INSERT_ITEMS, KIND_RSS, channel->GetHandle(), batch).ok);
    EXPECT_EQ(Entries(), 4);
    EXPECT_EQ(Texts(), 3);
    EXPECT_EQ(Count("RSS.db", "SELECT COUNT(*) FROM RSSNews WHERE news_isPreload=1"), 3);
}

// A refreshed feed's merge stores its entries, the channel's counts and its dates in one
// transaction: when the channel's row cannot be written, none of the entries stays either.
TEST_F(RssDBTest, AMergeStoresEntriesCountsAndDatesTogetherOrNotAtAll) {
    OpenStores();
    Channel* channel = SavedChannel(u"c");
    SavedItem(*channel, u"http://a/old");
    HandleList batch{NewItem(*channel, u"http://a/old")->GetHandle()}; // stored already: skipped
    for (int i = 1; i <= 3; ++i)
        batch.push_back(NewItem(*channel, u"http://a/" + Utf8ToWide(std::to_string(i)))->GetHandle());
    ChannelMerge merge;
    merge.pubDate = 1000;
    merge.lastUpdateTime = 2000;
    merge.lastEntryTime = 1500;
    const auto row = [&] {
        return SqlOne("RSS.db",
                      "SELECT channel_tcnt || ' ' || channel_rcnt || ' ' || channel_pubDate || ' ' || "
                      "channel_lastUpdateTime || ' ' || channel_lastPNewsTime FROM RSSChannel");
    };
    const std::string before = row();

    Sql("RSS.db", "CREATE TRIGGER stop BEFORE UPDATE ON RSSChannel BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(Op(DBOP_BATCH_MERGE_ITEMS, KIND_RSS, channel->GetHandle(), batch, 0, 0, &merge).ok);
    EXPECT_EQ(Entries(), 1);
    EXPECT_EQ(row(), before);
    Sql("RSS.db", "DROP TRIGGER stop");

    ASSERT_TRUE(Op(DBOP_BATCH_MERGE_ITEMS, KIND_RSS, channel->GetHandle(), batch, 0, 0, &merge).ok);
    EXPECT_EQ(Entries(), 4);
    EXPECT_EQ(merge.totalCount, 4);
    EXPECT_EQ(merge.readCount, 0);
    EXPECT_EQ(row(), "4 0 1000 2000 1500");
    // A trim inside the merge's transaction (the purge's own transaction joins it) keeps the
    // newest entries, and the row counts what is left.
    const OpResult trimmed = Op(DBOP_BATCH_MERGE_ITEMS, KIND_RSS, channel->GetHandle(),
                                {NewItem(*channel, u"http://a/5")->GetHandle()}, 3, 0, &merge);
    ASSERT_TRUE(trimmed.ok);
    EXPECT_EQ(trimmed.result, 2);
    EXPECT_EQ(Entries(), 3);
    EXPECT_EQ(row(), "3 0 1000 2000 1500");
    // Without dates to write, nothing is merged.
    EXPECT_FALSE(Op(DBOP_BATCH_MERGE_ITEMS, KIND_RSS, channel->GetHandle(), batch).ok);
}

// A merge that keeps the newest entries picks them before it writes: only the kept new entries
// are inserted (the id sequence shows it), only the stored rows they push out are deleted, and
// entries of equal time are kept in document order, stored rows before new ones.
TEST_F(RssDBTest, AKeepingMergeInsertsOnlyTheKeptAndBreaksTiesByDocumentOrder) {
    OpenStores();
    Channel* channel = SavedChannel(u"c");
    ChannelMerge merge;
    merge.lastUpdateTime = 1;
    const auto merged = [&](std::vector<std::pair<std::u16string, int64_t>> entries) {
        HandleList batch;
        for (const auto& [link, time] : entries) {
            Item* item = NewItem(*channel, u"http://a/" + link);
            item->SetLastUpdateTime(time);
            item->SetCreateTime(time);
            batch.push_back(item->GetHandle());
        }
        EXPECT_TRUE(Op(DBOP_BATCH_MERGE_ITEMS, KIND_RSS, channel->GetHandle(), batch, 3, 0, &merge).ok);
        return Sql("RSS.db", "SELECT news_id || ' ' || news_htmlURL FROM RSSNews ORDER BY news_id");
    };
    const auto sequence = [&] {
        return SqlOne("RSS.db", "SELECT seq FROM sqlite_sequence WHERE name='RSSNews'");
    };

    // b, d and e tie at the boundary: b comes first in the feed; a second e is the same entry.
    EXPECT_EQ(merged({{u"a", 30}, {u"b", 20}, {u"c", 30}, {u"d", 20}, {u"e", 20}, {u"e", 40}}),
              (std::vector<std::string>{"1 http://a/a", "2 http://a/b", "3 http://a/c"}));
    EXPECT_EQ(sequence(), "3");
    EXPECT_EQ(merge.totalCount, 3);

    // f pushes out the stored b; g ties with b and comes after it, so it never goes in.
    EXPECT_EQ(merged({{u"f", 25}, {u"g", 20}, {u"a", 30}}),
              (std::vector<std::string>{"1 http://a/a", "3 http://a/c", "4 http://a/f"}));
    EXPECT_EQ(sequence(), "4");
    EXPECT_EQ(merge.totalCount, 3);

    // Stored times rank by their whole value: one below zero is the oldest, not a huge one.
    Sql("RSS.db", "UPDATE RSSNews SET news_lastUpdateTime=-1 WHERE news_htmlURL='http://a/a'");
    EXPECT_EQ(merged({{u"h", 26}}),
              (std::vector<std::string>{"3 http://a/c", "4 http://a/f", "5 http://a/h"}));
}

TEST_F(RssDBTest, ABatchWhoseBeginOrCommitFailsReportsFailure) {
    OpenStores();
    Channel* channel = SavedChannel(u"c");
    Item* item = NewItem(*channel, u"http://a/1");
    // Another connection holds the write lock beyond the busy retry (BEGIN fails), or a read lock,
    // which the write-ahead log lets the batch commit past; the test clock makes the retry's
    // pauses instant.
    for (const auto& [lock, stores] :
         {std::pair{"BEGIN IMMEDIATE;", false}, std::pair{"BEGIN; SELECT COUNT(*) FROM RSSNews;", true}}) {
        SCOPED_TRACE(lock);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(HostFile("RSS.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, lock, nullptr, nullptr, nullptr), SQLITE_OK);
        ManualTestClock clock;
        SetTestClock(&clock);
        const bool ok = Op(DBOP_BATCH_INSERT_ITEMS, KIND_RSS, channel->GetHandle(), {item->GetHandle()}).ok;
        SetTestClock(nullptr);
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(ok, stores);
        EXPECT_EQ(Entries(), stores ? 1 : 0);
    }
    // Nothing was left open: the next batch stores.
    EXPECT_TRUE(Op(DBOP_BATCH_INSERT_ITEMS, KIND_RSS, channel->GetHandle(), {item->GetHandle()}).ok);
    EXPECT_EQ(Entries(), 1);
    // Closed stores fail cleanly too.
    Op(DBOP_CLOSE_ALL);
    EXPECT_FALSE(Op(DBOP_BATCH_INSERT_ITEMS, KIND_RSS, channel->GetHandle(), {item->GetHandle()}).ok);
    EXPECT_FALSE(Op(DBOP_COUNT_ITEMS).ok);
}

} // namespace
