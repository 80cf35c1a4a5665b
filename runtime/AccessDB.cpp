/*
 * Runs database operations as tasks in the scheduler's database category by handing each one to a
 * single process-wide IDBProcessor, which is held in an atomic pointer. Execute fails the task
 * when no processor is set, when the processor returns false or when it throws; otherwise it
 * continues with CTaskItem::Execute. RunAndWait submits a new operation and waits for it, and
 * SetProcessor swaps the processor and returns the previous one.
 */
#include "runtime/AccessDB.h"

#include "platform/kernel/Debug.h"

#include <atomic>
#include <memory>

namespace {
std::atomic<IDBProcessor*> g_processor{nullptr};
}

AccessDB::AccessDB() {
    SetCategory(TASK_CAT_DATABASE);
}

AccessDB::AccessDB(int opCode, DWORD categoryMask, DWORD target, LONG arg1, LONG arg2) : AccessDB() {
    opCode_ = opCode;
    SetCategoryMask(categoryMask);
    SetTarget(target);
    SetArgs(arg1, arg2);
}

int AccessDB::Execute() {
    IDBProcessor* processor = g_processor.load();
    bool ok = false;
    if (processor) {
        try {
            ok = processor->Process(*this);
        } catch (...) {
            // Exceptions stop here, so a throwing processor fails only this task.
            DebugTrace(u"AccessDB: operation %d threw\n", opCode_);
        }
    }
    return ok ? CTaskItem::Execute() : TASK_STATE_FAILED;
}

bool AccessDB::RunAndWait(int opCode, DWORD categoryMask, DWORD target, int priority) {
    auto operation = std::make_unique<AccessDB>(opCode, categoryMask, target);
    operation->SetPriority(priority);
    const int state = operation->SubmitAndWait(INFINITE);
    // From Release on the scheduler deletes the task.
    operation.release()->Release();
    return state == TASK_STATE_DONE;
}

IDBProcessor* AccessDB::SetProcessor(IDBProcessor* processor) {
    return g_processor.exchange(processor);
}

IDBProcessor* AccessDB::GetProcessor() {
    return g_processor.load();
}
