// The playlist store through the database agent: its file in the podcast folder, round trips,
// sort orders, entry identity, the media-file count, the refused purge listing and the upgrade.
#include "storage/PlayDB.h"

#include "storage/PlayChannel.h"

#include "StoreTestSupport.h"

namespace {

using namespace storetest;

// Exercises the playlist store through the database agent with KIND_PLAYLIST operations, checking
// results by loading back and by raw SQL on Playlist.db. SetUp points the stores at the Podcast
// side folder before opening them. Playlists are saved first; NewEntry then ties each entry to its
// playlist by both id and handle and builds its page link from the media name, so two entries with
// one media name in one playlist share a link. The upgrade test also edits RSS.db, where it lowers
// the schema version.
class PlayDBTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        UseSideFolder("Podcast");
        OpenStores();
    }
    // Saves a playlist by title and returns it with its assigned id; an empty title is refused, as
    // the round-trip test shows.
    PlayChannel* SavedPlaylist(std::u16string title) {
        auto* playlist = pool_.Make<PlayChannel>();
        playlist->SetTitle(std::move(title));
        EXPECT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_PLAYLIST, playlist->GetHandle()).ok);
        return playlist;
    }
    PlayItem* NewEntry(const PlayChannel& playlist, std::u16string media,
                       std::u16string folder = u"\\My Music\\") {
        auto* entry = pool_.Make<PlayItem>();
        entry->SetParentId(playlist.GetId());
        entry->SetParentHandle(playlist.GetHandle());
        entry->SetLink(u"http://page/" + media);
        entry->SetEnclosureLink(std::move(media));
        entry->SetFolderPath(std::move(folder));
        return entry;
    }
    // Saves any data object as a playlist entry and reports only whether the agent accepted it.
    bool Save(Data* entry) { return Op(DBOP_SAVE_ITEM, KIND_PLAYLIST, entry->GetHandle()).ok; }
    // Counts every row in the entry table, across all playlists.
    int Entries() { return std::stoi(SqlOne("Playlist.db", "SELECT COUNT(*) FROM PlaylistItem")); }
    // Fetches the playlist at a position of a load result; at() throws on a bad position and
    // dynamic_cast yields null for a non-playlist.
    PlayChannel* Loaded(const OpResult& loaded, size_t index) {
        return dynamic_cast<PlayChannel*>(
            ResourcePool::GetInstance().GetDataByHandle(loaded.handles.at(index)));
    }

    PoolObjects pool_;
};

TEST_F(PlayDBTest, CheckAndRepairBuildThePlaylistFileInThePodcastFolder) {
    // The playlist file is not in the main host folder; the helpers reach it in the side folder.
    EXPECT_FALSE(fs::exists(rssHost_ / "Playlist.db"));
    EXPECT_EQ(Tables("Playlist.db"), (std::vector<std::string>{"PlaylistChannel", "PlaylistFolder",
                                                               "PlaylistItem", "sqlite_sequence"}));
    // A new file holds one root folder row.
    EXPECT_EQ(Sql("Playlist.db", "SELECT * FROM PlaylistFolder"),
              std::vector<std::string>{"1|root|0|0|1|0|0"});
    EXPECT_EQ(Sql("Playlist.db", "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<std::string>{"idx_playlist_channel_parentid", "idx_playlist_channel_title",
                                        "idx_playlist_folder_parentid", "idx_playlist_item_channelid",
                                        "idx_playlist_item_createTime", "idx_playlist_item_guid",
                                        "idx_playlist_item_htmlURL"}));
    // A saved playlist lets the test show that repair rebuilds only the dropped entry table: the
    // channel count is still 1 afterwards.
    SavedPlaylist(u"kept");
    Op(DBOP_CLOSE_ALL);
    Sql("Playlist.db", "DROP TABLE PlaylistItem");
    PlayDB probe;
    probe.BuildPath();
    EXPECT_FALSE(probe.Check());
    // Dropping the entry table makes Check fail with DBSTATUS_BAD_ITEM_TABLE rather than a
    // missing-file status.
    EXPECT_EQ(probe.GetStatus(), DBSTATUS_BAD_ITEM_TABLE);
    ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
    EXPECT_TRUE(probe.Check());
    EXPECT_EQ(Op(DBOP_COUNT_CHANNELS, KIND_PLAYLIST).result, 1);
}

TEST_F(PlayDBTest, PlaylistsAndEntriesRoundTripWithHostileText) {
    // Grows to exactly 2000 characters: 11 to start, then a quote, a tab and a double quote on
    // each turn.
    std::u16string description = u"Ann's\tlist ";
    while (description.size() < 2000)
        description += u"'\t\"";
    auto* playlist = pool_.Make<PlayChannel>();
    playlist->SetTitle(u"Ann's\tmix");
    playlist->SetDescription(description);
    playlist->SetIconId(4);
    playlist->SetSortOrder(7);
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_PLAYLIST, playlist->GetHandle()).ok);

    PlayItem* entry = NewEntry(*playlist, u"file:///It's\t1.mp3", u"\\My 'Music'\t\\");
    entry->SetTitle(u"It's\tone" + std::u16string(1500, u'!'));
    entry->SetDescription(description);
    // 2^32 + 1 is written whole, 4294967297 in the table, but loads back as 1, its low 32 bits.
    entry->SetLastUpdateTime((int64_t{1} << 32) + 1);
    entry->SetDuration(215);
    entry->SetEnclosureType(u"audio/mpeg");
    entry->SetEnclosureLength(5000);
    entry->SetSortOrder(3);
    entry->SetFavorite(1);
    entry->SetStoredFileName(u"It's 1.mp3");
    ASSERT_TRUE(Save(entry));
    // item_isPreload reads 1 though the entry's preload flag was never set, and the stored file
    // name goes in with its space.
    EXPECT_EQ(
        SqlOne("Playlist.db", "SELECT item_lastUpdateTime, item_isPreload, item_file_name FROM PlaylistItem"),
        "4294967297|1|It's 1.mp3");

    OpResult loaded = Op(DBOP_LOAD_CHANNELS, KIND_PLAYLIST);
    pool_.Adopt(loaded.handles);
    ASSERT_TRUE(loaded.ok);
    PlayChannel* back = Loaded(loaded, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTitle(), u"Ann'smix");
    EXPECT_EQ(back->GetDescription(), description);
    EXPECT_EQ(back->GetIconId(), 4);
    EXPECT_EQ(back->GetSortOrder(), 7);
    EXPECT_EQ(back->GetTotalCount(), 1); // counted at load

    ASSERT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_PLAYLIST, back->GetHandle()).ok);
    ASSERT_EQ(back->GetChildCount(), 1);
    auto* item = dynamic_cast<PlayItem*>(back->GetItemAt(0));
    ASSERT_NE(item, nullptr);
    // Tabs vanish from the title, the enclosure link and the folder path, even in a 1500-character
    // title, while descriptions keep theirs.
    EXPECT_EQ(item->GetTitle(), u"It'sone" + std::u16string(1500, u'!'));
    EXPECT_EQ(item->GetDescription(), description);
    EXPECT_EQ(item->GetLastUpdateTime(), 1);
    EXPECT_EQ(item->GetEnclosureLink(), u"file:///It's1.mp3");
    EXPECT_EQ(item->GetFolderPath(), u"\\My 'Music'\\");
    EXPECT_EQ(item->GetDuration(), 215);
    EXPECT_EQ(item->GetEnclosureType(), u"audio/mpeg");
    EXPECT_EQ(item->GetEnclosureLength(), 5000);
    EXPECT_EQ(item->GetSortOrder(), 3);
    EXPECT_EQ(item->GetFavorite(), 1);
    EXPECT_TRUE(item->IsPreloaded());
    EXPECT_EQ(item->GetLocalFilePath(), u"\\My 'Music'\\\\It's1.mp3");

    // Playlist updates rewrite every column; a playlist needs a title.
    back->SetTitle(u"renamed");
    back->SetIconId(9);
    // The update writes title and icon and keeps the sort order of 7 that the loaded object still
    // carries.
    ASSERT_TRUE(Op(DBOP_UPDATE_CHANNEL, KIND_PLAYLIST, back->GetHandle()).ok);
    EXPECT_EQ(SqlOne("Playlist.db",
                     "SELECT channel_title, channel_iconid, channel_sort_order FROM PlaylistChannel"),
              "renamed|9|7");
    back->SetTitle(u"");
    // With its title emptied the update is refused.
    EXPECT_FALSE(Op(DBOP_UPDATE_CHANNEL, KIND_PLAYLIST, back->GetHandle()).ok);
    // A new playlist with no title and a plain Channel are both refused, so only the first
    // playlist is counted.
    EXPECT_FALSE(Op(DBOP_SAVE_CHANNEL, KIND_PLAYLIST, pool_.Make<PlayChannel>()->GetHandle()).ok);
    auto* other = pool_.Make<Channel>();
    other->SetTitle(u"not a playlist");
    EXPECT_FALSE(Op(DBOP_SAVE_CHANNEL, KIND_PLAYLIST, other->GetHandle()).ok);
    EXPECT_EQ(Op(DBOP_COUNT_CHANNELS, KIND_PLAYLIST).result, 1);
}

TEST_F(PlayDBTest, PlaylistsLoadByTitleAndEntriesByDescendingSortOrder) {
    // Titles are saved out of order; the load returns them sorted, with A list ahead of a list.
    for (const char16_t* title : {u"b list", u"A list", u"a list"})
        SavedPlaylist(title);
    PlayChannel* playlist = SavedPlaylist(u"sorted");
    // Entries are saved with sort orders 3, 1, 2 and load back as 3, 2, 1.
    for (int order : {3, 1, 2}) {
        PlayItem* entry = NewEntry(*playlist, u"m" + Utf8ToWide(std::to_string(order)));
        entry->SetSortOrder(order);
        ASSERT_TRUE(Save(entry));
    }
    OpResult loaded = Op(DBOP_LOAD_CHANNELS, KIND_PLAYLIST);
    pool_.Adopt(loaded.handles);
    std::vector<std::u16string> titles;
    for (size_t i = 0; i < loaded.handles.size(); ++i)
        titles.push_back(Loaded(loaded, i)->GetTitle());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"A list", u"a list", u"b list", u"sorted"}));
    // Position 3 holds the sorted playlist, whose three entries are counted during the load.
    EXPECT_EQ(Loaded(loaded, 3)->GetTotalCount(), 3);

    ASSERT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_PLAYLIST, playlist->GetHandle()).ok);
    std::vector<int32_t> orders;
    for (int i = 0; i < playlist->GetChildCount(); ++i)
        orders.push_back(static_cast<PlayItem*>(playlist->GetItemAt(i))->GetSortOrder());
    EXPECT_EQ(orders, (std::vector<int32_t>{3, 2, 1}));

    // Once its entries are gone a playlist loads with a total of 0.
    ASSERT_TRUE(Op(DBOP_DELETE_ITEMS, KIND_PLAYLIST, playlist->GetHandle()).ok);
    OpResult again = Op(DBOP_LOAD_CHANNELS, KIND_PLAYLIST);
    pool_.Adopt(again.handles);
    EXPECT_EQ(Loaded(again, 3)->GetTotalCount(), 0);
}

TEST_F(PlayDBTest, EntriesAreFoundAgainAndSharedMediaFilesCounted) {
    PlayChannel* first = SavedPlaylist(u"first");
    PlayChannel* second = SavedPlaylist(u"second");
    // An entry without a link is one entry however often it is saved.
    for (int i = 0; i < 2; ++i) {
        // Each turn makes a fresh entry with the same enclosure and no link.
        PlayItem* linkless = NewEntry(*first, u"song.mp3");
        linkless->SetLink(u"");
        // The first save succeeds and writes the null-link marker into the entry; the second is
        // refused as the same entry, and its object keeps its empty link.
        EXPECT_EQ(Save(linkless), i == 0);
        EXPECT_EQ(linkless->GetLink(), i == 0 ? POD_NULL_LINK : std::u16string_view());
    }
    // The same media in another playlist, and in the first playlist under another folder, are both
    // new entries: three rows.
    ASSERT_TRUE(Save(NewEntry(*second, u"song.mp3")));
    ASSERT_TRUE(Save(NewEntry(*first, u"song.mp3", u"\\Other\\")));
    EXPECT_EQ(Entries(), 3);

    const struct {
        PlayChannel* playlist;
        const char16_t* folder;
        int32_t count;
    } cases[] = {{first, u"\\My Music\\", 2},
                 {second, u"\\My Music\\", 2},
                 {second, u"\\Other\\", 1},
                 {first, u"\\None\\", 0}};
    // The count matches enclosure and folder path across playlists: first and second both see 2
    // under My Music, second sees 1 under Other though that entry belongs to first, and an unused
    // folder gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.folder));
        const OpResult count = Op(DBOP_COUNT_ITEMS_BY_ENCLOSURE, KIND_PLAYLIST,
                                  NewEntry(*c.playlist, u"song.mp3", c.folder)->GetHandle());
        ASSERT_TRUE(count.ok);
        EXPECT_EQ(count.result, c.count);
    }

    // Playlists are never purged or listed for purging.
    for (int32_t code : {DBOP_LIST_PURGEABLE_ITEMS, DBOP_PURGE_CHANNEL_ITEMS}) {
        // Both codes fail with day and count limits of 0, return no handles and delete no entry.
        OpResult listing = Op(code, KIND_PLAYLIST, first->GetHandle(), {}, 0, 0);
        pool_.Adopt(listing.handles);
        EXPECT_FALSE(listing.ok);
        EXPECT_TRUE(listing.handles.empty());
    }
    EXPECT_EQ(Entries(), 3);
    // A podcast episode is no playlist entry.
    auto* episode = pool_.Make<PodItem>();
    episode->SetParentId(first->GetId());
    episode->SetEnclosureLink(u"x.mp3");
    // A podcast episode is refused by the playlist store.
    EXPECT_FALSE(Save(episode));
}

TEST_F(PlayDBTest, AVersionOneFileGainsTheFileNameColumn) {
    PlayChannel* playlist = SavedPlaylist(u"p");
    ASSERT_TRUE(Save(NewEntry(*playlist, u"a.mp3")));
    Op(DBOP_CLOSE_ALL);
    // With the stores closed, the file-name column is dropped to recreate a version-one entry
    // table.
    Sql("Playlist.db", "ALTER TABLE PlaylistItem DROP COLUMN item_file_name");
    const auto rss = rssHost_ / "RSS.db";
    sqlite3* db = nullptr;
    // The version is lowered in RSS.db, the file holding DBVersion, not in Playlist.db.
    ASSERT_EQ(sqlite3_open(rss.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE DBVersion SET version=1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
    ASSERT_TRUE(Op(DBOP_UPGRADE_SCHEMA).ok);
    // The existing row gains the column as NULL, and the agent reports version 2.
    EXPECT_EQ(SqlOne("Playlist.db", "SELECT item_file_name FROM PlaylistItem"), "NULL");
    EXPECT_EQ(DBAgent::GetInstance().GetSchemaVersion(), 2);
    // A step that ran already passes again.
    PlayDB store;
    store.BuildPath();
    ASSERT_TRUE(store.Open());
    // Rerunning the 1-to-2 step on an opened, already upgraded store still succeeds.
    EXPECT_TRUE(UpgradeSchema(store, 1, 2));
    store.Close();
}

} // namespace
