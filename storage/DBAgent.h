// The database agent: routes every database operation by its category mask to a dispatcher and
// on to a store, runs batches inside a transaction, runs the maintenance of all stores and keeps
// the databases-ready flag and the schema version that the UI reads.
#pragma once

#include "platform/kernel/Types.h"
#include "storage/DBDispatcher.h"
#include "storage/DBRequest.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class DBAgent {
public:
    static DBAgent& GetInstance();

    DBAgent(const DBAgent&) = delete;
    DBAgent& operator=(const DBAgent&) = delete;

    // Runs one operation; on the database worker only. False when it was refused or failed.
    bool Process(DBRequest& request);

    // Run DBOP_CHECK_REPAIR, DBOP_UPGRADE_SCHEMA or DBOP_CLOSE_ALL as an urgent operation on the
    // database worker and wait for it; true when it succeeded. False when no runner is installed.
    bool CheckDatabases();
    bool UpgradeDatabases();
    bool CloseDatabases();

    // A new object of the kind, owned by the caller; null for kinds that are no channel or entry.
    static std::unique_ptr<Data> CreateData(uint32_t kind);

    bool IsDatabasesReady() const { return ready_.load(); }
    int32_t GetSchemaVersion() const { return schemaVersion_.load(); }

    // The task engine sits above the stores: it installs the function that submits a
    // maintenance operation to the database worker and waits for it (true when it succeeded).
    using OperationRunner = std::function<bool(int32_t opCode)>;
    void SetOperationRunner(OperationRunner runner);
    // The window that owns the agent's message boxes; none until the UI installs it.
    using OwnerWindowProvider = std::function<HWND()>;
    void SetOwnerWindowProvider(OwnerWindowProvider provider);

    // The first dispatcher, in the agent's order, whose mask shares a bit with `mask`.
    DBDispatcher* FindDispatcher(uint32_t mask);

private:
    DBAgent();

    bool ExecuteSingle(DBRequest& request);
    bool ExecuteBatch(DBRequest& request);
    bool CheckRepairAll();
    bool RunSchemaUpgrade();
    bool CloseAll();
    bool RunMaintenance(int32_t opCode);
    void ShowDamagedMessage();

    // RSS, podcast, watch, playlist, library, credentials: the order of routing and maintenance.
    std::array<std::unique_ptr<DBDispatcher>, 6> dispatchers_;
    std::atomic<bool> ready_{false};
    std::atomic<int32_t> schemaVersion_{0};
    OperationRunner runner_;
    OwnerWindowProvider owner_;
};
