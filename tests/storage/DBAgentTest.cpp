// Routing of the database agent: masks, codes, refusing categories without a store, the object
// factory and the failed-maintenance message.
#include "storage/DBAgent.h"
#include "storage/Channel.h"
#include "storage/Item.h"

#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include "MessageBoxRecorder.h"
#include "StoreTestSupport.h"

namespace {

using namespace storetest;

class DBAgentTest : public StoreTest {
protected:
    PoolObjects pool_;
};

// Each case runs one operation code with a kind mask and an optional target handle, and checks
// only whether the agent reports success.
TEST_F(DBAgentTest, OperationsAreRoutedByMaskAndCode) {
    OpenStores();
    auto* channel = pool_.Make<Channel>();
    channel->SetTitle(u"t");
    channel->SetXmlUrl(u"http://u");
    // The saved channel gives the entry a parent id and is the one channel the final count finds.
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_RSS, channel->GetHandle()).ok);
    auto* item = pool_.Make<Item>();
    item->SetParentId(channel->GetId());
    item->SetLink(u"http://u/1");

    const struct {
        int32_t code;
        uint32_t mask;
        uint32_t target;
        bool ok;
    } cases[] = {
        {DBOP_COUNT_CHANNELS, KIND_RSS, 0, true},
        {DBOP_COUNT_CHANNELS, 0, 0, false},                        // no mask: no store is touched
        {DBOP_COUNT_CHANNELS, KIND_RSS | KIND_PODCAST, 0, true},   // the first match, RSS, answers
        {DBOP_COUNT_CHANNELS, KIND_PODCAST | KIND_WATCH, 0, true}, // the first match, podcast, answers
        {DBOP_COUNT_CHANNELS, KIND_PLAYLIST, 0, true},
        {DBOP_COUNT_CHANNELS, KIND_LIBRARY, 0, true},
        {DBOP_LOAD_AUTH, KIND_AUTHINFO, item->GetHandle(), false},
        {DBOP_LOAD_AUTH, KIND_RSS, channel->GetHandle(), false},
        {DBOP_PURGE_CHANNEL_ITEMS, KIND_PLAYLIST, channel->GetHandle(), false},
        {DBOP_LIST_PURGEABLE_ITEMS, KIND_RSS, channel->GetHandle(), false},
        {DBOP_COUNT_ITEMS_BY_ENCLOSURE, KIND_RSS, item->GetHandle(), false},
        {DBOP_COUNT_CHANNEL_ITEMS, KIND_RSS, item->GetHandle(), false}, // channel code on an entry
        {DBOP_SAVE_ITEM, KIND_RSS, channel->GetHandle(), false},        // entry code on a channel
        {DBOP_LOAD_ITEMS, KIND_RSS, 0, false},                          // no target
        {DBOP_LOAD_ITEMS, KIND_RSS, 0xEFFFFF, false},                   // no such object
        {DBOP_BATCH_INSERT_ITEMS, KIND_RSS, item->GetHandle(), true},   // batch on an entry: nothing
        {450, KIND_RSS, channel->GetHandle(), false},
        {704, KIND_RSS, 0, false},
        {-1, KIND_RSS, 0, false},
    };
    // The code and mask go into the trace, so a failing row can be told apart from the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " mask " + std::to_string(c.mask));
        EXPECT_EQ(Op(c.code, c.mask, c.target).ok, c.ok);
    }
    // With the helper's default arguments, the count comes back in result and equals the one
    // channel saved above.
    EXPECT_EQ(Op(DBOP_COUNT_CHANNELS).result, 1);
}

// Only the ten channel and entry kinds, 0x100 or 0x200 plus one class bit, give an object whose
// kind equals the request. Bare category bits, the credential kind 0x10000, a lone class bit and
// two class bits together give null.
TEST_F(DBAgentTest, CreateDataMakesChannelsAndEntriesOnly) {
    for (uint32_t kind : {0x101u, 0x102u, 0x104u, 0x108u, 0x110u, 0x201u, 0x202u, 0x204u, 0x208u, 0x210u}) {
        std::unique_ptr<Data> data = DBAgent::CreateData(kind);
        ASSERT_NE(data, nullptr) << kind;
        EXPECT_EQ(data->GetKind(), kind);
    }
    for (uint32_t kind : {0x10000u, 0x100u, 0x200u, 0x1u, 0x103u})
        EXPECT_EQ(DBAgent::CreateData(kind), nullptr) << kind;
}

// Without a data folder the repair check fails, the agent reports itself not ready, and exactly
// one message box is recorded: the localized damaged-store text, the application caption and a
// stop icon.
TEST_F(DBAgentTest, AStoreThatCannotBeRepairedIsReported) {
    nztest::MessageBoxRecorder boxes;
    // No data folder: the store has no file and cannot be opened.
    SetDataFolderProvider(nullptr);
    EXPECT_FALSE(Op(DBOP_CHECK_REPAIR).ok);
    EXPECT_FALSE(DBAgent::GetInstance().IsDatabasesReady());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, LoadLocalizedString(IDS_DB_DAMAGED));
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Nuvra Zavive");
    EXPECT_EQ(boxes.Boxes()[0].flags, MB_ICONHAND);
}

// CheckDatabases fails while no runner is installed. With one, each of the three maintenance calls
// passes the runner a single code, recorded in call order.
TEST_F(DBAgentTest, BlockingMaintenanceNeedsTheInstalledRunner) {
    DBAgent& agent = DBAgent::GetInstance();
    EXPECT_FALSE(agent.CheckDatabases());
    std::vector<int32_t> codes;
    agent.SetOperationRunner([&](int32_t code) {
        codes.push_back(code);
        return true;
    });
    EXPECT_TRUE(agent.CheckDatabases());
    EXPECT_TRUE(agent.UpgradeDatabases());
    EXPECT_TRUE(agent.CloseDatabases());
    // The agent is a shared instance, so the runner is removed before the checks to leave it as
    // the test found it.
    agent.SetOperationRunner(nullptr);
    EXPECT_EQ(codes, (std::vector<int32_t>{DBOP_CHECK_REPAIR, DBOP_UPGRADE_SCHEMA, DBOP_CLOSE_ALL}));
}

} // namespace
