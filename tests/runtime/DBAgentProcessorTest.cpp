// The database agent on the real database worker: start-up's blocking maintenance calls and a
// database operation through AccessDB, with the data folders taken from the settings.
#include "runtime/DBAgentProcessor.h"

#include "runtime/RegData.h"
#include "runtime/TaskAgent.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/ResourcePool.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

namespace {

// The three data folders point at a fresh WorkerData tree, and their old values are saved here and
// put back in TearDown.
class DBAgentProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        CRegData& settings = CRegData::GetInstance();
        saved_ = {settings.GetRssPath(), settings.GetPodcastPath(), settings.GetScrapbookPath()};
        settings.SetRssPath(u"\\WorkerData\\RSS\\");
        settings.SetPodcastPath(u"\\WorkerData\\Podcast\\");
        settings.SetScrapbookPath(u"\\WorkerData\\Scrapbook\\");
        // The tree is removed first, so the database files checked below can only come from this
        // run.
        std::filesystem::remove_all(nztest::DeviceRoot() / "WorkerData");
        DBAgentProcessor::Install();
    }
    void TearDown() override {
        DBAgent::GetInstance().CloseDatabases();
        DBAgentProcessor::Uninstall();
        CTaskAgent::DestroyInstance();
        CRegData& settings = CRegData::GetInstance();
        settings.SetRssPath(saved_[0]);
        settings.SetPodcastPath(saved_[1]);
        settings.SetScrapbookPath(saved_[2]);
    }

    // Submits the operation and waits; the state it ended in.
    static int Run(AccessDB& operation) {
        // The operations live on the stack, so they must not delete themselves when done.
        operation.SetDeleteWhenDone(false);
        return operation.SubmitAndWait(INFINITE);
    }

    std::array<std::u16string, 3> saved_;
};

TEST_F(DBAgentProcessorTest, StartUpChecksUpgradesAndServesOperations) {
    DBAgent& agent = DBAgent::GetInstance();
    ASSERT_TRUE(agent.CheckDatabases());
    ASSERT_TRUE(agent.UpgradeDatabases());
    EXPECT_TRUE(agent.IsDatabasesReady());
    // After the upgrade the schema is at version 2.
    EXPECT_EQ(agent.GetSchemaVersion(), 2);
    EXPECT_TRUE(std::filesystem::exists(nztest::DeviceRoot() / "WorkerData" / "RSS" / "RSS.db"));
    for (const char* file :
         {"RSS/RSSFile.db", "RSS/Watch.db", "RSS/WatchFile.db", "Podcast/Playlist.db", "Scrapbook/RPT.db"})
        EXPECT_TRUE(std::filesystem::exists(nztest::DeviceRoot() / "WorkerData" / file)) << file;

    auto* channel = new Channel(); // owned by the pool, released below
    channel->SetTitle(u"t");
    channel->SetXmlUrl(u"http://u");
    // Saving assigns the channel a positive database id, which the load below finds as one row.
    AccessDB save(DBOP_SAVE_CHANNEL, KIND_RSS, channel->GetHandle());
    EXPECT_EQ(Run(save), TASK_STATE_DONE);
    EXPECT_GT(channel->GetId(), 0);
    AccessDB count(DBOP_COUNT_CHANNELS, KIND_RSS);
    EXPECT_EQ(Run(count), TASK_STATE_DONE);
    EXPECT_EQ(count.GetResult(), 1);
    AccessDB load(DBOP_LOAD_CHANNELS, KIND_RSS);
    EXPECT_EQ(Run(load), TASK_STATE_DONE);
    EXPECT_EQ(load.GetHandles().size(), 1u);
    // Kind 0 names no store, so the count fails.
    AccessDB refused(DBOP_COUNT_CHANNELS, 0);
    EXPECT_EQ(Run(refused), TASK_STATE_FAILED);
    // The loaded handles and the saved channel's handle are each returned to the pool.
    ResourcePool::GetInstance().ReleaseHandles(load.GetHandles());
    ResourcePool::GetInstance().ReleaseHandle(channel->GetHandle());

    // Once the databases are closed, an operation fails rather than reopening them.
    EXPECT_TRUE(agent.CloseDatabases());
    AccessDB closed(DBOP_COUNT_CHANNELS, KIND_RSS);
    EXPECT_EQ(Run(closed), TASK_STATE_FAILED);
}

} // namespace
