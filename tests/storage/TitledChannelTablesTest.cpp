// The shared titled channel table, on a small store of its own over those tables.
#include "storage/TitledChannelTables.h"

#include "storage/WatchChannel.h"

#include "StoreTestSupport.h"

namespace {

using namespace storetest;

// A channel store over Watch.db whose channel methods all go to the shared titled-table helpers.
// Its item methods refuse or report nothing, and Check only looks for the file.
class TitledStore : public ChannelDB {
public:
    TitledStore()
        : ChannelDB({u"WatchFolder", u"WatchChannel", u"WatchItem", u"item", u"watch", KIND_WATCH}) {}
    bool Check() override {
        if (!CSQLiteDatabase::FileExists(GetFilePath()))
            return FailCheck(DBSTATUS_NO_FILE, u"db file not found~");
        SetStatus(DBSTATUS_OK);
        return true;
    }
    void BuildPath() override {
        const std::u16string folder = GetDataFolder(DataFolder::Rss);
        SetPaths(folder, JoinDataPath(folder, u"Watch.db"));
    }
    bool FindChannel(Channel& channel) override { return FindChannelByTitle(*this, channel); }
    bool LoadChannels(HandleList& handles) override {
        return LoadTitledChannels(*this, handles, [] { return std::make_unique<WatchChannel>(); });
    }
    bool InsertChannel(Channel& channel) override { return InsertTitledChannel(*this, channel); }
    bool UpdateChannel(Channel& channel) override { return UpdateTitledChannel(*this, channel); }
    int32_t FindItem(Item&) override { return 0; }
    bool InsertItem(Item&) override { return false; }
    bool LoadItems(Channel&) override { return false; }
    bool UpdateItem(Item&) override { return false; }
    bool CreateFolderTable(CSQLiteDatabase& db) override { return CreateFolderTableWithRoot(*this, db); }
    bool CreateChannelTable(CSQLiteDatabase& db) override { return CreateTitledChannelTable(*this, db); }
};

TEST_F(StoreTest, TitledChannelsRoundTripSortedAndFoundByTitle) {
    TitledStore store;
    // Builds the file and its tables. The folder table starts with a single root row.
    ASSERT_TRUE(ConnectOrRepair(store));
    EXPECT_EQ(Sql("Watch.db", "SELECT * FROM WatchFolder"), std::vector<std::string>{"1|root|0|0|1|0|0"});

    PoolObjects pool;
    // Inserted in this order, they get ids 1, 2 and 3, so "O'Hara" is channel 2.
    for (const char16_t* title : {u"beta", u"O'Hara", u"Alpha"}) {
        auto* channel = pool.Make<WatchChannel>();
        channel->SetTitle(title);
        // 2^32 + 9 = 4294967305, chosen so the high and low halves of the time differ.
        channel->SetLastUpdateTime((int64_t{1} << 32) + 9);
        channel->SetTotalCount(4);
        ASSERT_TRUE(store.InsertChannel(*channel));
    }
    auto* nameless = pool.Make<WatchChannel>();
    // A channel with no title can be neither inserted nor updated.
    EXPECT_FALSE(store.InsertChannel(*nameless));
    EXPECT_FALSE(store.UpdateChannel(*nameless));

    auto* lookup = pool.Make<WatchChannel>();
    lookup->SetTitle(u"O'Hara");
    ASSERT_TRUE(store.FindChannel(*lookup));
    // The quote in the title must not break the lookup query.
    EXPECT_EQ(lookup->GetId(), 2);
    // The update finds the row by the id set by FindChannel, so the row is renamed rather than a
    // new one inserted.
    lookup->SetTitle(u"O'Hara 2");
    lookup->SetLastUpdateTime((int64_t{1} << 32) + 9);
    ASSERT_TRUE(store.UpdateChannel(*lookup));

    HandleList handles;
    ASSERT_TRUE(store.LoadChannels(handles));
    pool.Adopt(handles);
    std::vector<std::u16string> titles;
    for (uint32_t handle : handles) {
        auto* channel = dynamic_cast<WatchChannel*>(ResourcePool::GetInstance().GetDataByHandle(handle));
        ASSERT_NE(channel, nullptr);
        titles.push_back(channel->GetTitle());
        EXPECT_EQ(channel->GetLastUpdateTime(), 9); // stored whole, read as its low 32 bits
    }
    // Capitals before small letters: SQLite's default order of character codes.
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Alpha", u"O'Hara 2", u"beta"}));
    // Channel 1 ("beta") shows that the full 64-bit value reaches the column even though only the
    // low half is read back.
    EXPECT_EQ(SqlOne("Watch.db", "SELECT channel_crtDate FROM WatchChannel WHERE channel_id=1"),
              "4294967305");
    store.Close();
}

} // namespace
