// The podcast store through the database agent: the episode table beside the news tables, round
// trips, episode and channel identity, the enclosure count, the purge listing and the upgrade.
#include "storage/PodDB.h"

#include "platform/kernel/Time.h"
#include "storage/PodChannel.h"

#include "StoreTestSupport.h"

namespace {

using namespace storetest;

// Exercises the podcast store through the database agent with KIND_PODCAST operations, checking
// results by loading back and by raw SQL on RSS.db, where podcast channels share RSSChannel with
// news channels and episodes live in PodcastItem. No side folder is set, so the stores open in the
// host folder. Channels get a feed address built from their title and an optional download folder;
// episodes tie to their channel by id and handle. PodPurgeTest installs a fixed clock before the
// stores open, so creation times and the purge cutoff line up exactly.
class PodDBTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        OpenStores();
    }
    PodChannel* NewChannel(std::u16string title, std::u16string folder = u"") {
        auto* channel = pool_.Make<PodChannel>();
        channel->SetXmlUrl(u"http://feeds.example/" + title);
        channel->SetTitle(std::move(title));
        if (!folder.empty())
            channel->SetFilePath(folder);
        return channel;
    }
    // Saves the channel and returns it with its assigned id; a save whose title and address are
    // already stored takes the existing id.
    PodChannel* SavedChannel(std::u16string title, std::u16string folder = u"") {
        PodChannel* channel = NewChannel(std::move(title), std::move(folder));
        EXPECT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_PODCAST, channel->GetHandle()).ok);
        return channel;
    }
    // Builds an unsaved episode; link and enclosure together identify it within its channel.
    PodItem* NewEpisode(const PodChannel& channel, std::u16string link, std::u16string enclosure) {
        auto* item = pool_.Make<PodItem>();
        item->SetParentId(channel.GetId());
        item->SetParentHandle(channel.GetHandle());
        item->SetLink(std::move(link));
        item->SetEnclosureLink(std::move(enclosure));
        return item;
    }
    // Saves any data object as an episode and reports only whether the agent accepted it.
    bool Save(Data* item) { return Op(DBOP_SAVE_ITEM, KIND_PODCAST, item->GetHandle()).ok; }
    // Counts episode rows across every channel.
    int Episodes() { return std::stoi(SqlOne("RSS.db", "SELECT COUNT(*) FROM PodcastItem")); }

    PoolObjects pool_;
};

TEST_F(PodDBTest, TheEpisodeTableLivesBesideTheNewsTablesAndIsRepaired) {
    // The episode indexes sit in RSS.db beside the news tables.
    EXPECT_EQ(Sql("RSS.db", "SELECT name FROM sqlite_master WHERE name LIKE 'idx_podcast%' ORDER BY name"),
              (std::vector<std::string>{"idx_podcast_item_channelid", "idx_podcast_item_createTime",
                                        "idx_podcast_item_guid", "idx_podcast_item_htmlURL"}));
    // A table created now is at the latest schema already.
    const auto columns =
        Sql("RSS.db", "SELECT name FROM pragma_table_info('PodcastItem') WHERE name LIKE 'item_file%'");
    EXPECT_EQ(columns, (std::vector<std::string>{"item_file_name", "item_file_leng"}));

    PodChannel* channel = SavedChannel(u"kept");
    // The save's result is not checked; it only gives the table a row to lose.
    Save(NewEpisode(*channel, u"http://a/1", u"http://a/1.mp3"));
    Op(DBOP_CLOSE_ALL);
    // Dropping the episode table makes Check report DBSTATUS_BAD_ITEM_TABLE, and repair recreates
    // it empty.
    Sql("RSS.db", "DROP TABLE PodcastItem");
    PodDB probe;
    probe.BuildPath();
    EXPECT_FALSE(probe.Check());
    EXPECT_EQ(probe.GetStatus(), DBSTATUS_BAD_ITEM_TABLE);
    ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
    EXPECT_TRUE(probe.Check());
    EXPECT_EQ(Episodes(), 0);
    EXPECT_EQ(Op(DBOP_COUNT_CHANNELS, KIND_PODCAST).result, 1); // the channel rows stay
}

TEST_F(PodDBTest, ChannelsAndEpisodesRoundTripWithHostileText) {
    // 2^32 + 9, written whole but read back as 9.
    const int64_t bigTime = (int64_t{1} << 32) + 9;
    std::u16string description = u"it's\ta \"long\" text ";
    while (description.size() < 5000)
        description += u"0123456789'\t";
    // Title and folder carry quotes and a tab; the folder becomes the channel's file path and
    // later the start of the episode's local path.
    PodChannel* channel = NewChannel(u"O'Brien\t's pod", u"O'Brien's");
    channel->SetXmlUrl(u"http://x/feed?a='1'");
    channel->SetHtmlUrl(u"http://x/");
    channel->SetDescription(description);
    channel->SetPubDate(bigTime);
    channel->SetLastUpdateTime(1'700'000'000);
    channel->SetReadCount(2);
    channel->SetTotalCount(5);
    channel->SetSourceId(77);
    channel->SetITunesAuthor(u"It's me");
    channel->SetITunesImage(u"http://x/i.png");
    channel->SetITunesSubtitle(u"sub\ttitle");
    channel->SetITunesSummary(u"sum'mary");
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_PODCAST, channel->GetHandle()).ok);
    // Podcast channels are stored with kind 1 and the full 64-bit publication date, 4294967305.
    EXPECT_EQ(SqlOne("RSS.db", "SELECT channel_kind, channel_pubDate FROM RSSChannel"), "1|4294967305");

    PodItem* episode = NewEpisode(*channel, u"http://x/a?b='c'", u"http://x/e'1.mp3");
    episode->SetTitle(u"It's\there" + std::u16string(1500, u'!'));
    episode->SetDescription(description);
    episode->SetLastUpdateTime(bigTime);
    episode->SetCreateTime(1'600'000'000);
    episode->SetGuid(u"g'1");
    episode->SetAuthor(u"A. O'Neil");
    episode->SetSubject(u"s");
    episode->SetCommentsLink(u"http://x/c");
    episode->SetCommentCount(3);
    episode->SetRead(true);
    episode->SetPreloaded(true);
    episode->SetFavorite(1);
    episode->SetType(2);
    episode->SetDuration(3600);
    episode->SetDownloadTime(1'650'000'000);
    episode->SetPlayTime(120);
    episode->SetEnclosureType(u"audio/mpeg");
    episode->SetEnclosureLength(123456);
    episode->SetSourceId(8);
    episode->SetDownloadFileId(9);
    episode->SetStoredFileName(u"e'1.mp3");
    episode->SetFileLength(4321);
    ASSERT_TRUE(Save(episode));

    // The load returns the single podcast channel as a new object, adopted by the pool.
    OpResult loaded = Op(DBOP_LOAD_CHANNELS, KIND_PODCAST);
    pool_.Adopt(loaded.handles);
    ASSERT_TRUE(loaded.ok);
    ASSERT_EQ(loaded.handles.size(), 1u);
    auto* back = dynamic_cast<PodChannel*>(ResourcePool::GetInstance().GetDataByHandle(loaded.handles[0]));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetId(), channel->GetId());
    EXPECT_EQ(back->GetTitle(), u"O'Brien's pod"); // short texts lose their tabs
    EXPECT_EQ(back->GetXmlUrl(), u"http://x/feed?a='1'");
    EXPECT_EQ(back->GetDescription(), description); // long texts keep theirs
    EXPECT_EQ(back->GetPubDate(), 9);               // low 32 bits
    EXPECT_EQ(back->GetLastUpdateTime(), 1'700'000'000);
    EXPECT_EQ(back->GetReadCount(), 2);
    EXPECT_EQ(back->GetTotalCount(), 5);
    EXPECT_EQ(back->GetChannelKind(), 1);
    EXPECT_EQ(back->GetSourceId(), 77);
    EXPECT_EQ(back->GetFilePath(), u"O'Brien's");
    EXPECT_EQ(back->GetITunesAuthor(), u"It's me");
    EXPECT_EQ(back->GetITunesImage(), u"http://x/i.png");
    EXPECT_EQ(back->GetITunesSubtitle(), u"subtitle");
    EXPECT_EQ(back->GetITunesSummary(), u"sum'mary");

    // Loading items fills the loaded channel, not the object that was saved.
    ASSERT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_PODCAST, back->GetHandle()).ok);
    ASSERT_EQ(back->GetChildCount(), 1);
    auto* entry = dynamic_cast<PodItem*>(back->GetItemAt(0));
    ASSERT_NE(entry, nullptr);
    // The loaded episode keeps the id given at save.
    EXPECT_EQ(entry->GetId(), episode->GetId());
    EXPECT_EQ(entry->GetParentId(), channel->GetId());
    EXPECT_EQ(entry->GetTitle(), u"It'shere" + std::u16string(1500, u'!'));
    EXPECT_EQ(entry->GetLink(), u"http://x/a?b='c'");
    EXPECT_EQ(entry->GetDescription(), description);
    // The last-update time of 2^32 + 9 loads as 9, like the channel's date.
    EXPECT_EQ(entry->GetLastUpdateTime(), 9);
    EXPECT_EQ(entry->GetCreateTime(), 1'600'000'000);
    EXPECT_EQ(entry->GetGuid(), u"g'1");
    EXPECT_EQ(entry->GetAuthor(), u"A. O'Neil");
    EXPECT_EQ(entry->GetCommentsLink(), u"http://x/c");
    EXPECT_EQ(entry->GetCommentCount(), 3);
    EXPECT_TRUE(entry->IsRead());
    EXPECT_TRUE(entry->IsPreloaded());
    EXPECT_EQ(entry->GetFavorite(), 1);
    EXPECT_EQ(entry->GetType(), 2);
    EXPECT_EQ(entry->GetDuration(), 3600);
    EXPECT_EQ(entry->GetDownloadTime(), 1'650'000'000);
    EXPECT_EQ(entry->GetPlayTime(), 120);
    EXPECT_EQ(entry->GetEnclosureLink(), u"http://x/e'1.mp3");
    EXPECT_EQ(entry->GetEnclosureType(), u"audio/mpeg");
    EXPECT_EQ(entry->GetEnclosureLength(), 123456);
    EXPECT_EQ(entry->GetSourceId(), 8);
    EXPECT_EQ(entry->GetDownloadFileId(), 9);
    // The episode names its downloaded file through its loaded channel.
    EXPECT_EQ(entry->GetLocalFilePath(), u"O'Brien's\\e'1.mp3");

    // An update of the loaded episode keeps the stored file name and length.
    entry->SetRead(false); // a changed flag is what makes the update write
    entry->SetPlayTime(240);
    entry->SetTitle(u"new\ttitle");
    ASSERT_TRUE(Op(DBOP_UPDATE_ITEM, KIND_PODCAST, entry->GetHandle()).ok);
    // The title's tab is dropped on update too, and the file name and length set only on the first
    // object still stand.
    EXPECT_EQ(
        SqlOne("RSS.db", "SELECT item_title, item_playTime, item_file_name, item_file_leng FROM PodcastItem"),
        "newtitle|240|e'1.mp3|4321");
    // The update changed the one row rather than adding another.
    EXPECT_EQ(Episodes(), 1);
    // News loads do not see podcast channels.
    OpResult news = Op(DBOP_LOAD_CHANNELS, KIND_RSS);
    pool_.Adopt(news.handles);
    EXPECT_TRUE(news.handles.empty());
}

TEST_F(PodDBTest, AnEpisodeIsItsLinkAndEnclosureWithinItsChannel) {
    PodChannel* first = SavedChannel(u"first");
    PodChannel* second = SavedChannel(u"second");
    const struct {
        const char* what;
        PodChannel* channel;
        const char16_t* link;
        const char16_t* enclosure;
        bool isNew;
    } saves[] = {
        {"first save", first, u"http://a/1", u"http://a/1.mp3", true},
        {"same link and enclosure", first, u"http://a/1", u"http://a/1.mp3", false},
        {"another enclosure", first, u"http://a/1", u"http://a/1b.mp3", true},
        {"same pair in another channel", second, u"http://a/1", u"http://a/1.mp3", true},
        {"no link", first, u"", u"http://a/2.mp3", true},
        {"no link again", first, u"", u"http://a/2.mp3", false},
        {"quotes", first, u"http://a/'q'", u"http://a/'q'.mp3", true},
        {"quotes again", first, u"http://a/'q'", u"http://a/'q'.mp3", false},
        {"a tab is no part of a link", first, u"http://a/\t'q'", u"http://a/'q'\t.mp3", false},
    };
    // Running total of the rows the saves so far should have produced.
    int rows = 0;
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        PodItem* episode = NewEpisode(*save.channel, save.link, save.enclosure);
        // A save is new unless link and enclosure both match a stored episode of the same channel:
        // another enclosure or another channel makes a row, while the tab case matches the quotes
        // row because tabs are dropped before the match.
        EXPECT_EQ(Save(episode), save.isNew);
        // The batch finds the stored episode the same way and adds no row either.
        Op(DBOP_BATCH_SAVE_ITEMS, KIND_PODCAST, save.channel->GetHandle(),
           {NewEpisode(*save.channel, save.link, save.enclosure)->GetHandle()});
        rows += save.isNew ? 1 : 0;
        EXPECT_EQ(Episodes(), rows);
    }
    // The two link-less saves left one row, stored under the null-link marker.
    EXPECT_EQ(Sql("RSS.db", "SELECT COUNT(*) FROM PodcastItem WHERE item_htmlURL='nuvraNullLink'"),
              std::vector<std::string>{"1"});

    // An update of an episode without a link keeps it findable.
    PodItem* linkless = NewEpisode(*first, u"", u"http://a/3.mp3");
    ASSERT_TRUE(Save(linkless));
    EXPECT_EQ(linkless->GetLink(), POD_NULL_LINK);
    linkless->SetLink(u"");
    linkless->SetRead(true);
    ASSERT_TRUE(Op(DBOP_UPDATE_ITEM, KIND_PODCAST, linkless->GetHandle()).ok);
    EXPECT_FALSE(Save(NewEpisode(*first, u"", u"http://a/3.mp3")));

    // Only episodes: a news entry is refused without a write.
    auto* news = pool_.Make<Item>();
    news->SetParentId(first->GetId());
    news->SetLink(u"http://a/news");
    // The one extra row is the link-less episode saved above.
    EXPECT_FALSE(Save(news));
    EXPECT_EQ(Episodes(), rows + 1);
}

TEST_F(PodDBTest, ANewsAndAPodcastChannelOfOneTitleAndAddressAreTwoChannels) {
    auto* news = pool_.Make<Channel>();
    news->SetTitle(u"Same 'title'");
    news->SetXmlUrl(u"http://same/feed");
    // The news channel is saved first, so it takes the lower id in the kind check below.
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_RSS, news->GetHandle()).ok);
    PodChannel* pod = NewChannel(u"Same 'title'");
    pod->SetXmlUrl(u"http://same/feed");
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_PODCAST, pod->GetHandle()).ok);
    EXPECT_NE(pod->GetId(), news->GetId());
    // Both rows share RSSChannel, with kind 0 for news and 1 for the podcast.
    EXPECT_EQ(Sql("RSS.db", "SELECT channel_kind FROM RSSChannel ORDER BY channel_id"),
              (std::vector<std::string>{"0", "1"}));

    // Each kind finds its own row again.
    PodChannel* podAgain = NewChannel(u"Same 'title'");
    podAgain->SetXmlUrl(u"http://same/\tfeed");
    // The tab in the address is ignored, so this save finds the stored podcast row and takes its
    // id instead of adding one.
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_PODCAST, podAgain->GetHandle()).ok);
    EXPECT_EQ(podAgain->GetId(), pod->GetId());
    // One channel of each kind is counted.
    EXPECT_EQ(Op(DBOP_COUNT_CHANNELS, KIND_PODCAST).result, 1);
    EXPECT_EQ(Op(DBOP_COUNT_CHANNELS, KIND_RSS).result, 1);

    // The podcast store writes podcast channels only, and never without a title or address.
    auto* plain = pool_.Make<Channel>();
    plain->SetTitle(u"plain");
    plain->SetXmlUrl(u"http://plain");
    // A plain Channel is refused by the podcast store.
    EXPECT_FALSE(Op(DBOP_SAVE_CHANNEL, KIND_PODCAST, plain->GetHandle()).ok);
    PodChannel* untitled = NewChannel(u"");
    EXPECT_FALSE(Op(DBOP_SAVE_CHANNEL, KIND_PODCAST, untitled->GetHandle()).ok);
    // Even with the id of a stored row, an untitled channel cannot update it, and the table still
    // has two rows.
    untitled->SetId(pod->GetId());
    EXPECT_FALSE(Op(DBOP_UPDATE_CHANNEL, KIND_PODCAST, untitled->GetHandle()).ok);
    EXPECT_EQ(Sql("RSS.db", "SELECT COUNT(*) FROM RSSChannel"), std::vector<std::string>{"2"});
    pod->SetTitle(u"renamed");
    // A titled update renames the row and leaves its kind at 1.
    ASSERT_TRUE(Op(DBOP_UPDATE_CHANNEL, KIND_PODCAST, pod->GetHandle()).ok);
    EXPECT_EQ(SqlOne("RSS.db", "SELECT channel_title, channel_kind FROM RSSChannel WHERE channel_id=" +
                                   std::to_string(pod->GetId())),
              "renamed|1");
}

TEST_F(PodDBTest, EnclosuresAreCountedAcrossChannelsThatShareADownloadFolder) {
    // a and b share the download folder named shared, while c has its own.
    PodChannel* a = SavedChannel(u"a", u"shared");
    PodChannel* b = SavedChannel(u"b", u"shared");
    PodChannel* c = SavedChannel(u"c", u"own");
    const std::u16string media = u"http://m/it's.mp3";
    for (PodChannel* channel : {a, b, c})
        ASSERT_TRUE(Save(NewEpisode(*channel, u"http://m/page", media)));
    // A second episode of a with other media, which no case below should count.
    Save(NewEpisode(*a, u"http://m/other", u"http://m/other.mp3"));

    const struct {
        PodChannel* channel;
        std::u16string enclosure;
        int32_t count;
    } cases[] = {{a, media, 2}, {b, media, 2}, {c, media, 1}, {a, u"http://m/none.mp3", 0}};
    // Counts match the enclosure across channels with the same download folder: a and b each see
    // the two in shared, c sees only its own, and unused media gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.channel->GetTitle() + u" " + c.enclosure));
        // An episode that is not stored itself counts the stored ones.
        PodItem* probe = NewEpisode(*c.channel, u"http://m/unsaved", c.enclosure);
        const OpResult count = Op(DBOP_COUNT_ITEMS_BY_ENCLOSURE, KIND_PODCAST, probe->GetHandle());
        ASSERT_TRUE(count.ok);
        EXPECT_EQ(count.result, c.count);
    }
    auto* news = pool_.Make<Item>();
    // An Item that is not an episode is refused.
    EXPECT_FALSE(Op(DBOP_COUNT_ITEMS_BY_ENCLOSURE, KIND_PODCAST, news->GetHandle()).ok);
}

// Adds a fixed clock and a fill of one channel with dated episodes for the purge tests.
class PodPurgeTest : public PodDBTest {
protected:
    static constexpr int64_t kNow = 4'102'444'800; // beyond 32-bit seconds
    static constexpr int64_t kDay = 24 * 3600;

    // The clock is set before the base SetUp opens the stores and cleared only after the base
    // TearDown, so every store call in between sees the manual clock.
    void SetUp() override {
        SetTestClock(&clock_);
        PodDBTest::SetUp();
    }
    void TearDown() override {
        PodDBTest::TearDown();
        SetTestClock(nullptr);
    }
    // Episode i was created i days ago and updated i seconds ago; odd ones are favourites and
    // unread, even ones downloaded.
    PodChannel* Fill(int episodes) {
        // Every fill uses the title c and the folder named folder; each purge case deletes its
        // channel at the end, so the next fill starts fresh.
        PodChannel* channel = SavedChannel(u"c", u"folder");
        for (int i = 1; i <= episodes; ++i) {
            const std::u16string n = Utf8ToWide(std::to_string(i));
            PodItem* episode = NewEpisode(*channel, u"http://a/" + n, u"http://a/" + n + u".mp3");
            // For i = 3 the creation time is kNow minus 259200, exactly three days before the
            // clock.
            episode->SetCreateTime(kNow - i * kDay);
            episode->SetLastUpdateTime(kNow - i);
            episode->SetFavorite(i % 2);
            episode->SetRead(i % 2 == 0);
            episode->SetPreloaded(i % 2 == 0);
            EXPECT_TRUE(Save(episode));
        }
        return channel;
    }
    std::vector<std::string> Left() {
        return Sql("RSS.db",
                   "SELECT substr(item_htmlURL, 10) FROM PodcastItem ORDER BY item_lastUpdateTime DESC");
    }

    ManualTestClock clock_{kNow};
};

TEST_F(PodPurgeTest, TheListingDeletesAndHandsBackTheEpisodesOutsideTheKeptSet) {
    const struct {
        int32_t days, count;
        int left; // episodes 1..left stay
    } cases[] = {
        {0, 3, 3},   {3, 0, 2},  // created exactly at the cutoff goes
        {3, 1, 1},   {0, 10, 5}, // fewer than the count: nothing goes
        {0, 0, 0},               // neither limit: every episode goes, and every one is listed
        {-2, -1, 0},
    };
    // With Fill(5), a day limit keeps episodes created after the cutoff and a count keeps the
    // newest; with both set an episode stays only if both keep it, so 3 days and a count of 1
    // leave just episode 1. Favourite and unread flags keep nothing: in the 0/3 case the favourite
    // episode 5 still goes.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + "/" + std::to_string(c.count));
        PodChannel* channel = Fill(5);
        PodChannel* other = SavedChannel(u"other", u"elsewhere");
        // Another channel holds an episode with the same link, to show the listing stays within
        // the given channel.
        Save(NewEpisode(*other, u"http://a/1", u"http://a/1.mp3"));
        OpResult listing =
            Op(DBOP_LIST_PURGEABLE_ITEMS, KIND_PODCAST, channel->GetHandle(), {}, c.days, c.count);
        pool_.Adopt(listing.handles);
        ASSERT_TRUE(listing.ok);
        // The result and the handles both give the number listed, five minus the number left.
        EXPECT_EQ(listing.result, 5 - c.left);
        ASSERT_EQ(listing.handles.size(), static_cast<size_t>(5 - c.left));
        std::vector<std::u16string> files;
        for (uint32_t handle : listing.handles) {
            auto* episode = dynamic_cast<PodItem*>(ResourcePool::GetInstance().GetDataByHandle(handle));
            ASSERT_NE(episode, nullptr);
            EXPECT_EQ(episode->GetParentId(), channel->GetId());
            // Each listed episode gives its file's path as the channel's folder, a backslash and
            // the enclosure's last segment.
            files.push_back(episode->GetLocalFilePath());
        }
        std::vector<std::u16string> expected;
        for (int i = c.left + 1; i <= 5; ++i)
            expected.push_back(u"folder\\" + Utf8ToWide(std::to_string(i)) + u".mp3");
        // Listing order is not asserted, so both sides are sorted.
        std::sort(files.begin(), files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
        // The other channel is deleted first, so Left sees only this channel's rows; this channel
        // is then deleted for the next case.
        Op(DBOP_DELETE_CHANNEL, KIND_PODCAST, other->GetHandle());
        EXPECT_EQ(Left(), Numbers(1, c.left));
        Op(DBOP_DELETE_CHANNEL, KIND_PODCAST, channel->GetHandle());
    }
}

TEST_F(PodPurgeTest, AListingThatFailsMidwayDeletesNothingAndReportsFailure) {
    PodChannel* channel = Fill(5);
    // The trigger aborts the deletion of episode 5 only.
    Sql("RSS.db", "CREATE TRIGGER stop BEFORE DELETE ON PodcastItem WHEN old.item_htmlURL='http://a/5' "
                  "BEGIN SELECT RAISE(ABORT, 'no'); END");
    // A count of 2 would delete episodes 3, 4 and 5; since one deletion fails, none of them goes
    // and the call reports failure.
    OpResult listing = Op(DBOP_LIST_PURGEABLE_ITEMS, KIND_PODCAST, channel->GetHandle(), {}, 0, 2);
    pool_.Adopt(listing.handles);
    EXPECT_FALSE(listing.ok);
    EXPECT_EQ(Left(), Numbers(1, 5));
    // No transaction was left open.
    EXPECT_TRUE(Save(NewEpisode(*channel, u"http://a/new", u"http://a/new.mp3")));
}

TEST_F(PodPurgeTest, OnlyTheListingPurgesPodcasts) {
    PodChannel* channel = Fill(3);
    // The general purge code is refused for podcasts even with a count limit.
    EXPECT_FALSE(Op(DBOP_PURGE_CHANNEL_ITEMS, KIND_PODCAST, channel->GetHandle(), {}, 0, 1).ok);
    // Item content loads and the reserved code are refused as well.
    for (int32_t code : {DBOP_LOAD_ITEM_CONTENT, DBOP_ITEM_RESERVED})
        EXPECT_FALSE(Op(code, KIND_PODCAST, NewEpisode(*channel, u"x", u"y")->GetHandle()).ok);
    // The store's own purge lists nothing to the caller and reports the count.
    PodDB store;
    // A PodDB opened directly runs its own purge without going through the agent.
    store.BuildPath();
    ASSERT_TRUE(store.Open());
    int32_t deleted = -1;
    // Keeping a count of 1 out of three episodes deletes 2 and leaves episode 1; deleted starts at
    // -1 so an unwritten count would show.
    EXPECT_TRUE(store.PurgeItems(*channel, 0, 1, deleted));
    store.Close();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(Left(), Numbers(1, 1));
}

TEST_F(PodDBTest, AVersionOneFileGainsTheFileColumns) {
    PodChannel* channel = SavedChannel(u"c");
    ASSERT_TRUE(Save(NewEpisode(*channel, u"http://a/1", u"http://a/1.mp3")));
    Op(DBOP_CLOSE_ALL);
    // With the stores closed, both file columns are dropped and the version is lowered to 1 in the
    // same file.
    Sql("RSS.db", "ALTER TABLE PodcastItem DROP COLUMN item_file_name");
    Sql("RSS.db", "ALTER TABLE PodcastItem DROP COLUMN item_file_leng");
    Sql("RSS.db", "UPDATE DBVersion SET version=1");
    ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
    // Repair runs before the upgrade, which adds both columns as NULL to the existing row and sets
    // the version to 2.
    ASSERT_TRUE(Op(DBOP_UPGRADE_SCHEMA).ok);
    EXPECT_EQ(SqlOne("RSS.db", "SELECT item_file_name, item_file_leng FROM PodcastItem"), "NULL|NULL");
    EXPECT_EQ(SqlOne("RSS.db", "SELECT version FROM DBVersion"), "2");
    // The upgraded table takes new episodes with their file columns.
    PodItem* episode = NewEpisode(*channel, u"http://a/2", u"http://a/2.mp3");
    episode->SetStoredFileName(u"2.mp3");
    // A new episode's stored file name lands in the added column.
    ASSERT_TRUE(Save(episode));
    EXPECT_EQ(SqlOne("RSS.db", "SELECT item_file_name FROM PodcastItem WHERE item_htmlURL='http://a/2'"),
              "2.mp3");
}

} // namespace
