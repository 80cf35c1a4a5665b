// A database operation, run on the single database worker.
#pragma once

#include "runtime/Operation.h"
#include "storage/DBRequest.h"

class AccessDB;

// The database agent installs itself here at start-up; it routes each operation to a store.
class IDBProcessor {
public:
    virtual ~IDBProcessor() = default;
    // False when the operation failed.
    virtual bool Process(AccessDB& operation) = 0;
};

class AccessDB : public Operation {
public:
    AccessDB();
    AccessDB(int opCode, DWORD categoryMask, DWORD target = 0, LONG arg1 = 0, LONG arg2 = 0);

    // TASK_STATE_FAILED when no processor is installed or the operation fails.
    int Execute() override;

    int GetOpCode() const { return opCode_; }
    void SetOpCode(int code) { opCode_ = code; }
    DWORD GetCategoryMask() const { return GetServiceId(); }
    void SetCategoryMask(DWORD mask) { SetServiceId(mask); }
    LONG GetArg1() const { return arg1_; }
    LONG GetArg2() const { return arg2_; }
    void SetArgs(LONG arg1, LONG arg2) {
        arg1_ = arg1;
        arg2_ = arg2;
    }
    // The dates and counts of a merge (DBOP_BATCH_MERGE_ITEMS); the caller keeps it alive until
    // the operation ended.
    ChannelMerge* GetMerge() const { return merge_; }
    void SetMerge(ChannelMerge* merge) { merge_ = merge; }
    // The keys of a batch subscription (DBOP_BATCH_ADD_CHANNELS), kept alive by the caller.
    const ChannelAdd* GetAdd() const { return add_; }
    void SetAdd(const ChannelAdd* add) { add_ = add; }

    // Submits a new operation with the priority, waits for it without a time limit and releases
    // it; true when it ended TASK_STATE_DONE. Not from the database worker itself.
    static bool RunAndWait(int opCode, DWORD categoryMask, DWORD target = 0,
                           int priority = TASK_PRIORITY_NORMAL);

    // The processor must stay installed while database tasks can run; nullptr removes it. Returns
    // the processor it replaced, so that a caller can put it back.
    static IDBProcessor* SetProcessor(IDBProcessor* processor);
    static IDBProcessor* GetProcessor();

private:
    int opCode_ = 0;
    LONG arg1_ = 0;
    LONG arg2_ = 0;
    ChannelMerge* merge_ = nullptr;
    const ChannelAdd* add_ = nullptr;
};
