// Schema versions: the version table's creation and repair, the upgrade run and the upgrade
// driver's transaction.
#include "storage/VersionDB.h"

#include "MessageBoxRecorder.h"
#include "StoreTestSupport.h"

namespace {

using namespace storetest;

class VersionDBTest : public StoreTest {
protected:
    // A database at the given schema version; -1 leaves the version table empty, 0 drops it.
    void StoresAt(int version) {
        OpenStores();
        Op(DBOP_CLOSE_ALL);
        if (version == 0)
            Sql("RSS.db", "DROP TABLE DBVersion");
        else if (version < 0)
            Sql("RSS.db", "DELETE FROM DBVersion");
        else
            Sql("RSS.db", "UPDATE DBVersion SET version=" + std::to_string(version));
        ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
    }
    std::vector<std::string> Version() { return Sql("RSS.db", "SELECT version FROM DBVersion"); }
};

TEST_F(VersionDBTest, UpgradeBringsEveryStartingPointToTheLatestVersion) {
    const struct {
        int stored;
        std::string after;
        int32_t reported;
    } cases[] = {
        {1, "2", 2},  {2, "2", 2}, {3, "3", 3}, // a newer file is left alone
        {0, "2", 2},                            // no table: made with the latest version
        {-1, "2", 2}, // an empty table (a creation cut short) is repaired and upgraded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        fs::remove_all(host_);
        StoresAt(c.stored);
        nztest::MessageBoxRecorder boxes;
        EXPECT_TRUE(Op(DBOP_UPGRADE_SCHEMA).ok);
        EXPECT_EQ(Version(), std::vector<std::string>{c.after});
        EXPECT_EQ(DBAgent::GetInstance().GetSchemaVersion(), c.reported);
        EXPECT_TRUE(DBAgent::GetInstance().IsDatabasesReady());
        // A second start finds nothing to do.
        EXPECT_TRUE(Op(DBOP_UPGRADE_SCHEMA).ok);
        EXPECT_EQ(Version(), std::vector<std::string>{c.after});
        EXPECT_EQ(boxes.Count(), 0u);
        Op(DBOP_CLOSE_ALL);
    }
}

TEST_F(VersionDBTest, AnUnreadableVersionFailsTheUpgrade) {
    StoresAt(1);
    Sql("RSS.db", "UPDATE DBVersion SET version=-4");
    nztest::MessageBoxRecorder boxes;
    EXPECT_FALSE(Op(DBOP_UPGRADE_SCHEMA).ok);
    EXPECT_FALSE(DBAgent::GetInstance().IsDatabasesReady());
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(Version(), std::vector<std::string>{"-4"});
}

// A store of one table whose upgrade step adds a column.
class ColumnStore : public DataDB {
public:
    bool Check() override { return true; }
    bool Create() override { return true; }
    void BuildPath() override { SetPaths(GetDataFolder(DataFolder::Rss), BuildRssDbPath()); }
    bool UpgradeFrom1() override { return AddColumnIfMissing(u"UpgradeProbe", u"item_file_name", u"text"); }
};

TEST_F(VersionDBTest, UpgradeStepsRunInOneTransactionAndCanRunAgain) {
    OpenStores();
    Sql("RSS.db", "CREATE TABLE UpgradeProbe(item_id integer)");
    ColumnStore store;
    store.BuildPath();
    ASSERT_TRUE(store.Open());
    auto columns = [&] { return Sql("RSS.db", "SELECT name FROM pragma_table_info('UpgradeProbe')").size(); };

    EXPECT_FALSE(UpgradeSchema(store, 2, 2));
    EXPECT_FALSE(UpgradeSchema(store, 0, 2));
    // Step 1 runs, there is no step 2: the whole run rolls back.
    EXPECT_FALSE(UpgradeSchema(store, 1, 3));
    EXPECT_EQ(columns(), 1u);
    EXPECT_FALSE(store.InTransaction());

    EXPECT_TRUE(UpgradeSchema(store, 1, 2));
    EXPECT_EQ(columns(), 2u);
    // A half-done upgrade (the column is there, the version still 1) completes the second time.
    EXPECT_TRUE(UpgradeSchema(store, 1, 2));
    EXPECT_EQ(columns(), 2u);
    store.Close();
}

} // namespace
