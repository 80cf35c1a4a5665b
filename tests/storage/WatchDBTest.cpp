// The watch store through the database agent: its two files, round trips with article texts,
// identity by title and link, and the purge it shares with the news store.
#include "storage/WatchDB.h"

#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"

#include "StoreTestSupport.h"

namespace {

using namespace storetest;

class WatchDBTest : public StoreTest {
protected:
    // Every test starts with both watch files already built, as at start-up.
    void SetUp() override {
        StoreTest::SetUp();
        OpenStores();
    }
    // Saved through the agent. EXPECT rather than ASSERT lets the caller keep the channel and test
    // its id even when the save fails.
    WatchChannel* SavedChannel(std::u16string title) {
        auto* channel = pool_.Make<WatchChannel>();
        channel->SetTitle(std::move(title));
        EXPECT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_WATCH, channel->GetHandle()).ok);
        return channel;
    }
    // Each item belongs to `channel` through its id, so that channel must have been saved first.
    WatchItem* NewItem(const Channel& channel, std::u16string link, std::u16string content = u"") {
        auto* item = pool_.Make<WatchItem>();
        item->SetParentId(channel.GetId());
        item->SetLink(std::move(link));
        item->SetSourceChannelTitle(u"source");
        // An item counts as preloaded only when it carries a text, which is what puts a row in
        // WatchFile.db.
        if (!content.empty()) {
            item->SetPreloaded(true);
            item->SetContent(std::move(content));
        }
        return item;
    }
    int Count(const char* file, const std::string& sql) { return std::stoi(SqlOne(file, sql)); }

    PoolObjects pool_;
};

TEST_F(WatchDBTest, CheckAndRepairBuildBothFilesAndRebuildWhatIsMissing) {
    // sqlite_sequence appears because at least one table uses AUTOINCREMENT.
    EXPECT_EQ(Tables("Watch.db"),
              (std::vector<std::string>{"WatchChannel", "WatchFolder", "WatchNews", "sqlite_sequence"}));
    EXPECT_EQ(Tables("WatchFile.db"), (std::vector<std::string>{"WatchFile", "sqlite_sequence"}));
    EXPECT_EQ(Sql("Watch.db", "SELECT * FROM WatchFolder"), std::vector<std::string>{"1|root|0|0|1|0|0"});
    EXPECT_EQ(Sql("Watch.db", "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<std::string>{"idx_watch_channel_parentid", "idx_watch_folder_parentid",
                                        "idx_watch_news_channelid", "idx_watch_news_createTime",
                                        "idx_watch_news_htmlURL", "idx_watch_news_sourceid"}));

    // Each case damages the files in one way, expects Check to report that damage, and then
    // expects the repair to make Check pass again. The cases run in order on the same files, each
    // one repaired before the next is damaged.
    const struct {
        const char* file;
        const char* table; // null: the file goes
        int32_t status;
    } cases[] = {
        {"Watch.db", nullptr, DBSTATUS_NO_FILE},
        {"Watch.db", "WatchChannel", DBSTATUS_BAD_CHANNEL_TABLE},
        {"Watch.db", "WatchNews", DBSTATUS_BAD_ITEM_TABLE},
        {"WatchFile.db", nullptr, DBSTATUS_NO_SECOND_FILE},
        {"WatchFile.db", "WatchFile", DBSTATUS_BAD_FILE_TABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.table ? c.table : ""));
        // Closes the agent's connections before a file is removed or altered underneath them.
        Op(DBOP_CLOSE_ALL);
        if (c.table)
            Sql(c.file, std::string("DROP TABLE ") + c.table);
        else
            fs::remove(HostFile(c.file));
        // A fresh store that only builds its paths, so Check looks at the files on disk without
        // going through the agent.
        WatchDB probe;
        probe.BuildPath();
        EXPECT_FALSE(probe.Check());
        EXPECT_EQ(probe.GetStatus(), c.status);
        ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
        EXPECT_TRUE(probe.Check());
    }
}

TEST_F(WatchDBTest, ChannelsEntriesAndTextsRoundTripWithHostileText) {
    auto* channel = pool_.Make<WatchChannel>();
    // The tab is removed on save and the quote kept, giving "Ann'swatch".
    channel->SetTitle(u"Ann's\twatch");
    channel->SetLastUpdateTime((int64_t{1} << 32) + 3); // the creation date
    channel->SetReadCount(1);
    channel->SetTotalCount(4);
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_WATCH, channel->GetHandle()).ok);
    // 2^32 + 3 is stored whole as 4294967299, but it loads back as 3.
    EXPECT_EQ(SqlOne("Watch.db", "SELECT channel_title, channel_crtDate FROM WatchChannel"),
              "Ann'swatch|4294967299");

    std::u16string description = u"desc\twith 'quotes' ";
    // Grows by four characters at a time to past 3000, to show that long descriptions keep both
    // their tabs and their quotes.
    while (description.size() < 3000)
        description += u"\t'x'";
    const std::u16string text = u"<p>It's\tthe text</p>";
    WatchItem* item = NewItem(*channel, u"http://w/'1'\t", text);
    // The escape is a tab followed by "itle", so stripping the tab leaves "Title".
    item->SetTitle(u"T\title");
    item->SetDescription(description);
    item->SetLastUpdateTime(50);
    item->SetCreateTime(40);
    item->SetSourceChannelId(12);
    // 1500 characters past the prefix: the tab goes, but the length is kept.
    item->SetSourceChannelTitle(u"O'Source\tFeed" + std::u16string(1500, u'!'));
    item->SetAuthor(u"au'thor");
    item->SetSubject(u"sub");
    item->SetCommentsLink(u"http://w/c");
    item->SetCommentCount(6);
    ASSERT_TRUE(Op(DBOP_SAVE_ITEM, KIND_WATCH, item->GetHandle()).ok);
    // The article text goes to the second file, one row per preloaded item.
    EXPECT_EQ(Count("WatchFile.db", "SELECT COUNT(*) FROM WatchFile"), 1);

    OpResult loaded = Op(DBOP_LOAD_CHANNELS, KIND_WATCH);
    pool_.Adopt(loaded.handles);
    ASSERT_EQ(loaded.handles.size(), 1u);
    auto* back = dynamic_cast<WatchChannel*>(ResourcePool::GetInstance().GetDataByHandle(loaded.handles[0]));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTitle(), u"Ann'swatch");
    EXPECT_EQ(back->GetLastUpdateTime(), 3);
    EXPECT_EQ(back->GetReadCount(), 1);
    EXPECT_EQ(back->GetTotalCount(), 4);

    ASSERT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_WATCH, back->GetHandle()).ok);
    ASSERT_EQ(back->GetChildCount(), 1);
    auto* entry = dynamic_cast<WatchItem*>(back->GetItemAt(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetTitle(), u"Title");
    EXPECT_EQ(entry->GetLink(), u"http://w/'1'");
    EXPECT_EQ(entry->GetDescription(), description);
    EXPECT_EQ(entry->GetLastUpdateTime(), 50);
    EXPECT_EQ(entry->GetCreateTime(), 40);
    EXPECT_EQ(entry->GetSourceChannelId(), 12);
    EXPECT_EQ(entry->GetSourceChannelTitle(), u"O'SourceFeed" + std::u16string(1500, u'!'));
    EXPECT_EQ(entry->GetAuthor(), u"au'thor");
    EXPECT_EQ(entry->GetSubject(), u"sub");
    EXPECT_EQ(entry->GetCommentsLink(), u"http://w/c");
    EXPECT_EQ(entry->GetCommentCount(), 6);
    EXPECT_TRUE(entry->IsPreloaded());
    // Loading items leaves the text behind. Only the content request fetches it from WatchFile.db.
    EXPECT_TRUE(entry->GetContent().empty());
    ASSERT_TRUE(Op(DBOP_LOAD_ITEM_CONTENT, KIND_WATCH, entry->GetHandle()).ok);
    EXPECT_EQ(entry->GetContent(), text);

    // An update rewrites every column; tabs go from short texts here too.
    entry->SetRead(true);
    entry->SetSourceChannelTitle(u"new\tsource");
    ASSERT_TRUE(Op(DBOP_UPDATE_ITEM, KIND_WATCH, entry->GetHandle()).ok);
    EXPECT_EQ(SqlOne("Watch.db", "SELECT news_isRead, source_channel_title FROM WatchNews"), "1|newsource");
    EXPECT_EQ(Op(DBOP_COUNT_READ_ITEMS, KIND_WATCH, back->GetHandle()).result, 1);
    EXPECT_EQ(Op(DBOP_COUNT_PRELOADED_ITEMS, KIND_WATCH).result, 1);

    ASSERT_TRUE(Op(DBOP_DELETE_ITEM, KIND_WATCH, entry->GetHandle()).ok);
    // Deleting the entry also removes its text row.
    EXPECT_EQ(Count("WatchFile.db", "SELECT COUNT(*) FROM WatchFile"), 0);
}

TEST_F(WatchDBTest, AChannelIsItsTitleAndAnEntryItsLinkWithinTheChannel) {
    WatchChannel* first = SavedChannel(u"It's mine");
    // The title alone names a watch channel.
    WatchChannel* again = SavedChannel(u"It's\t mine");
    // With the tab removed, "It's\t mine" becomes "It's mine", the first title, so the save
    // matches the existing channel.
    EXPECT_EQ(again->GetId(), first->GetId());
    WatchChannel* second = SavedChannel(u"second");
    EXPECT_EQ(Op(DBOP_COUNT_CHANNELS, KIND_WATCH).result, 2);
    auto* untitled = pool_.Make<WatchChannel>();
    EXPECT_FALSE(Op(DBOP_SAVE_CHANNEL, KIND_WATCH, untitled->GetHandle()).ok);

    ASSERT_TRUE(Op(DBOP_SAVE_ITEM, KIND_WATCH, NewItem(*first, u"http://w/1")->GetHandle()).ok);
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_WATCH, NewItem(*first, u"http://w/\t1")->GetHandle()).ok);
    // The result is not checked. The count below shows the duplicate added nothing.
    Op(DBOP_BATCH_SAVE_ITEMS, KIND_WATCH, first->GetHandle(), {NewItem(*first, u"http://w/1")->GetHandle()});
    // The same link is accepted in another channel, since links are unique only within a channel.
    ASSERT_TRUE(Op(DBOP_SAVE_ITEM, KIND_WATCH, NewItem(*second, u"http://w/1")->GetHandle()).ok);
    EXPECT_EQ(Count("Watch.db", "SELECT COUNT(*) FROM WatchNews"), 2);

    // Only watch entries are written.
    auto* news = pool_.Make<Item>();
    news->SetParentId(first->GetId());
    news->SetLink(u"http://w/news");
    // A plain Item, not a WatchItem, is refused on both save and update, and the table is left
    // unchanged.
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_WATCH, news->GetHandle()).ok);
    news->SetId(1);
    news->SetRead(true);
    EXPECT_FALSE(Op(DBOP_UPDATE_ITEM, KIND_WATCH, news->GetHandle()).ok);
    EXPECT_EQ(Count("Watch.db", "SELECT COUNT(*) FROM WatchNews"), 2);
    EXPECT_EQ(Count("Watch.db", "SELECT COUNT(*) FROM WatchNews WHERE news_isRead=1"), 0);
}

TEST_F(WatchDBTest, APurgeDeletesOldEntriesWithTheirTexts) {
    WatchChannel* channel = SavedChannel(u"w");
    // Links 1 to 4 get times 99, 98, 97 and 96, so link 1 is the newest.
    for (int i = 1; i <= 4; ++i) {
        WatchItem* item = NewItem(*channel, u"http://w/" + Utf8ToWide(std::to_string(i)), u"text");
        item->SetLastUpdateTime(100 - i);
        ASSERT_TRUE(Op(DBOP_SAVE_ITEM, KIND_WATCH, item->GetHandle()).ok);
    }
    // With arg1 0 and arg2 1, three of the four entries go and only the newest, link 1, stays with
    // its text.
    const OpResult purge = Op(DBOP_PURGE_CHANNEL_ITEMS, KIND_WATCH, channel->GetHandle(), {}, 0, 1);
    ASSERT_TRUE(purge.ok);
    EXPECT_EQ(purge.result, 3);
    EXPECT_EQ(Sql("Watch.db", "SELECT news_htmlURL FROM WatchNews"), std::vector<std::string>{"http://w/1"});
    EXPECT_EQ(Count("WatchFile.db", "SELECT COUNT(*) FROM WatchFile"), 1);
}

} // namespace
