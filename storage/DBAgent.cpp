/*
 * Routes each DBRequest by opCode range. Single operations go to one dispatcher's Execute, batches
 * to its ExecuteBatch inside a transaction, and the rest to maintenance. The dispatcher is the
 * first, in the fixed order built by the constructor, whose mask shares a bit with the request's
 * category mask. Check-repair and schema upgrade set the ready flag, the upgrade also records the
 * schema version, and either failure shows the damaged-database message. The public
 * Check/Upgrade/Close calls do no work themselves; they hand the opCode to the runner the task
 * engine installs.
 */
#include "storage/DBAgent.h"

#include "storage/DataFactory.h"

#include "platform/kernel/Debug.h"
#include "platform/window/MessageBox.h"
#include "resources/AppTitle.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "storage/AuthDBDispatcher.h"
#include "storage/LibChannel.h"
#include "storage/LibDBDispatcher.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayDBDispatcher.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"
#include "storage/PodDBDispatcher.h"
#include "storage/PodItem.h"
#include "storage/RSSDBDispatcher.h"
#include "storage/VersionDB.h"
#include "storage/WatchChannel.h"
#include "storage/WatchDBDispatcher.h"
#include "storage/WatchItem.h"

namespace {} // namespace

DBAgent& DBAgent::GetInstance() {
    // Function-local static: built on the first call, with initialization the language makes
    // thread-safe.
    static DBAgent agent;
    return agent;
}

DBAgent::DBAgent() {
    dispatchers_ = {std::make_unique<RSSDBDispatcher>(),   std::make_unique<PodDBDispatcher>(),
                    std::make_unique<WatchDBDispatcher>(), std::make_unique<PlayDBDispatcher>(),
                    std::make_unique<LibDBDispatcher>(),   std::make_unique<AuthDBDispatcher>()};
}

void DBAgent::SetOperationRunner(OperationRunner runner) {
    runner_ = std::move(runner);
}

void DBAgent::SetOwnerWindowProvider(OwnerWindowProvider provider) {
    owner_ = std::move(provider);
}

DBDispatcher* DBAgent::FindDispatcher(uint32_t mask) {
    if (mask == 0)
        return nullptr;
    // A mask with several bits goes to the first match only; with both the RSS and podcast bits
    // set, the RSS dispatcher wins.
    for (auto& dispatcher : dispatchers_) {
        if (dispatcher->GetMask() & mask)
            return dispatcher.get();
    }
    return nullptr;
}

bool DBAgent::Process(DBRequest& request) {
    if (request.opCode < DBOP_SINGLE_LIMIT)
        return ExecuteSingle(request);
    // DBOP_BATCH_LIMIT itself still counts as a batch; only opCodes above it reach maintenance.
    if (request.opCode <= DBOP_BATCH_LIMIT)
        return ExecuteBatch(request);
    switch (request.opCode) {
    case DBOP_CHECK_REPAIR:
        // ready_ takes each run's outcome, so a later failing check or upgrade clears it again.
        ready_ = CheckRepairAll();
        return ready_;
    case DBOP_UPGRADE_SCHEMA:
        ready_ = RunSchemaUpgrade();
        return ready_;
    case DBOP_CLOSE_ALL:
        return CloseAll();
    default:
        return false;
    }
}

bool DBAgent::ExecuteSingle(DBRequest& request) {
    DBDispatcher* dispatcher = FindDispatcher(request.categoryMask);
    if (!dispatcher)
        return false;
    // No transaction is open for a single operation, so an exception only becomes a trace and
    // false.
    try {
        return dispatcher->Execute(request);
    } catch (const std::exception& e) {
        DebugTrace(u"DBAgent: operation %d failed: %hs\n", request.opCode, e.what());
        return false;
    }
}

bool DBAgent::ExecuteBatch(DBRequest& request) {
    DBDispatcher* dispatcher = FindDispatcher(request.categoryMask);
    DataDB* store = dispatcher ? dispatcher->GetDB() : nullptr;
    if (!store)
        return false;
    try {
        // A batch that cannot take the write lock stores nothing and says so.
        if (!store->BeginTransaction())
            throw DBException(u"Batch Access DB Fail.");
        // A dispatcher returning false is handled like one that throws: the catch rolls back every
        // step the batch already took.
        if (!dispatcher->ExecuteBatch(request))
            throw DBException(u"Batch Access DB Fail.");
        // On a failed commit only AfterRollback runs before false is returned.
        if (!store->CommitTransaction()) {
            dispatcher->AfterRollback();
            return false;
        }
    } catch (const std::exception& e) {
        DebugTrace(u"DBAgent: batch %d failed: %hs\n", request.opCode, e.what());
        store->RollbackTransaction();
        dispatcher->AfterRollback();
        return false;
    }
    // Reached only after a successful commit.
    dispatcher->AfterCommit();
    return true;
}

void DBAgent::ShowDamagedMessage() {
    const std::u16string text = LoadLocalizedString(IDS_DB_DAMAGED);
    // Without an installed provider the message box has no owner window.
    MessageBox(owner_ ? owner_() : nullptr, text.c_str(), APP_TITLE, MB_ICONHAND);
}

bool DBAgent::CheckRepairAll() {
    bool ready = true;
    {
        // New files get their schema with one sync each, at the end of this scope.
        const CSQLiteDatabase::CreationScope creation;
        for (auto& dispatcher : dispatchers_) {
            DataDB* store = dispatcher->GetDB();
            // Categories whose store does not exist yet have no file to check.
            if (store && !ConnectOrRepair(*store)) {
                ready = false;
                break;
            }
        }
        // The schema version lives in the news store's file: made with it, it costs no sync of
        // its own. The upgrade checks it again and reports what it finds.
        VersionDB version;
        // The version file's outcome is not folded into ready.
        if (ready && ConnectOrRepair(version))
            version.Close();
    }
    if (!ready)
        ShowDamagedMessage();
    return ready;
}

bool DBAgent::RunSchemaUpgrade() {
    VersionDB version;
    bool outcome = true;
    try {
        if (!ConnectOrRepair(version)) {
            outcome = false;
        } else {
            version.Close();
            if (version.NeedsUpgrade()) {
                const int32_t from = version.GetVersion();
                // A version below 1 fails the upgrade before any store is touched.
                if (from < 1)
                    outcome = false;
                // The loop stops at the first store whose upgrade fails. The latest version is
                // written only after every store succeeded.
                for (auto it = dispatchers_.begin(); outcome && it != dispatchers_.end(); ++it) {
                    DataDB* store = (*it)->GetDB();
                    if (store && !UpgradeSchema(*store, from, VersionDB::GetLatestVersion()))
                        outcome = false;
                }
                if (outcome)
                    version.WriteLatestVersion();
            }
        }
    } catch (const std::exception& e) {
        DebugTrace(u"DBAgent: schema upgrade failed: %hs\n", e.what());
        outcome = false;
    }
    if (!outcome)
        ShowDamagedMessage();
    // Set on every path, failure included, from what the version object holds here.
    schemaVersion_ = version.GetVersion();
    return outcome;
}

bool DBAgent::CloseAll() {
    for (auto& dispatcher : dispatchers_) {
        if (DataDB* store = dispatcher->GetDB())
            store->Close();
    }
    return true;
}

bool DBAgent::RunMaintenance(int32_t opCode) {
    // With no runner installed nothing is submitted and the call reports failure.
    return runner_ ? runner_(opCode) : false;
}

bool DBAgent::CheckDatabases() {
    return RunMaintenance(DBOP_CHECK_REPAIR);
}

bool DBAgent::UpgradeDatabases() {
    return RunMaintenance(DBOP_UPGRADE_SCHEMA);
}

bool DBAgent::CloseDatabases() {
    return RunMaintenance(DBOP_CLOSE_ALL);
}

std::unique_ptr<Data> DBAgent::CreateData(uint32_t kind) {
    return CreateDataOfKind(kind);
}
