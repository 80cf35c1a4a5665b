/*
 * A process-wide done flag, guarded by a mutex and condition variable, links the start-up task to
 * the main frame: Execute and the destructor set it, WaitUntilDone blocks on it, and ResetDone
 * clears it before a new start-up.
 */
#include "runtime/InitalProcTask.h"

#include "storage/DBAgent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct DoneSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void Set(bool value) {
        {
            std::lock_guard lock(mutex);
            done = value;
        }
        cv.notify_all();
    }
};

DoneSignal& Done() {
    static DoneSignal* const signal = new DoneSignal; // workers may outlive static destruction
    return *signal;
}

} // namespace

CInitalProcTask::CInitalProcTask() {
    SetCategory(TASK_CAT_SHELL);
    SetPriority(TASK_PRIORITY_NORMAL);
}

CInitalProcTask::~CInitalProcTask() {
    // A task dropped unrun (the scheduler stopped) still ends the wait.
    Done().Set(true);
}

int CInitalProcTask::Execute() {
    DBAgent& agent = DBAgent::GetInstance();
    // The upgrade runs only after a successful check; the flag is set either way, so waiters are
    // released even when the check fails.
    if (agent.CheckDatabases())
        agent.UpgradeDatabases();
    Done().Set(true);
    return CTaskItem::Execute();
}

bool CInitalProcTask::WaitUntilDone(DWORD ms) {
    DoneSignal& signal = Done();
    std::unique_lock lock(signal.mutex);
    if (ms == INFINITE) {
        signal.cv.wait(lock, [&] { return signal.done; });
        return true;
    }
    return signal.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return signal.done; });
}

bool CInitalProcTask::IsDone() {
    std::lock_guard lock(Done().mutex);
    return Done().done;
}

void CInitalProcTask::ResetDone() {
    Done().Set(false);
}
