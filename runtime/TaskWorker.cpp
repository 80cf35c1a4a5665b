/*
 * Runs tasks of one category on a thread of its own, one at a time. Start makes the worker and its
 * thread; the thread takes over the worker's self reference and reports ready to the scheduler.
 * The scheduler then calls Assign, which posts WM_WORKER_RUN, and OnRunTask runs the task and
 * reports done unless the worker was stopped. current_, pending_, adopt_ and stop_ sit under
 * lock_, so the scheduler can cancel, detach or adopt the task from its own thread. A per-category
 * count of live workers and a gate for database work are shared by the whole process.
 */
#include "runtime/TaskWorker.h"

#include "platform/kernel/Debug.h"
#include "runtime/TaskAgent.h"
#include "runtime/TaskItem.h"
#include "runtime/TaskTypes.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Never destroyed: a worker that outlived its scheduler may end after static destruction.
struct LiveWorkers {
    std::mutex mutex;
    std::map<int, int> byCategory;
};

LiveWorkers& Live() {
    static LiveWorkers* const live = new LiveWorkers;
    return *live;
}

// Held by the database worker while it runs an operation; taken for good by a program that ends
// while its UI thread is busy. Never destroyed.
std::timed_mutex& DatabaseGate() {
    static auto* const gate = new std::timed_mutex;
    return *gate;
}

void CountLive(int category, int delta) {
    std::lock_guard<std::mutex> lock(Live().mutex);
    // operator[] creates a missing entry at 0, so the first worker of a category counts 1.
    Live().byCategory[category] += delta;
}

} // namespace

CTaskWorker::CTaskWorker(int category, bool persistent, DWORD agentThreadId)
    : category_(category), persistent_(persistent), agentThreadId_(agentThreadId) {
    CountLive(category_, 1);
}

CTaskWorker::~CTaskWorker() {
    if (thread_)
        CloseHandle(thread_);
    CountLive(category_, -1);
}

int CTaskWorker::LiveCount(int category) {
    std::lock_guard<std::mutex> lock(Live().mutex);
    auto it = Live().byCategory.find(category);
    return it == Live().byCategory.end() ? 0 : it->second;
}

std::shared_ptr<CTaskWorker> CTaskWorker::Start(int category, bool persistent, DWORD agentThreadId) {
    std::shared_ptr<CTaskWorker> worker(new CTaskWorker(category, persistent, agentThreadId));
    // self_ keeps the worker alive until its thread takes the reference over; when CreateThread
    // fails it is dropped, so only the caller's copy is left.
    worker->self_ = worker;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CTaskWorker::ThreadMain, worker.get(), 0, &id);
    if (!thread) {
        worker->self_.reset();
        return nullptr;
    }
    // The thread reads neither field; the scheduler reads them only after the ready report.
    worker->thread_ = thread;
    worker->threadId_ = id;
    SetThreadPriority(thread, THREAD_PRIORITY_LOWEST);
    return worker;
}

DWORD CTaskWorker::ThreadMain(void* param) {
    // Moving self_ out makes the thread an owner, so the worker outlives the scheduler dropping it
    // until the message loop ends.
    std::shared_ptr<CTaskWorker> self = std::move(static_cast<CTaskWorker*>(param)->self_);
    self->InitInstance();
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_WORKER_RUN && msg.wParam)
            self->OnRunTask(reinterpret_cast<CTaskItem*>(msg.wParam));
    }
    return 0;
}

void CTaskWorker::InitInstance() {
    PostThreadMessage(agentThreadId_, WM_TASK_WORKER_READY, reinterpret_cast<WPARAM>(this), 0);
}

bool CTaskWorker::Assign(CTaskItem* task) {
    {
        CSingleLock lock(lock_);
        current_ = task;
        // pending_ stays set until OnRunTask has finished the task, while current_ is cleared
        // earlier, by Detach when the task completes.
        pending_ = task;
    }
    if (PostThreadMessage(threadId_, WM_WORKER_RUN, reinterpret_cast<WPARAM>(task), 0))
        return true;
    CSingleLock lock(lock_);
    // The task never reached the thread, so both fields are cleared and the scheduler still has
    // the task.
    current_ = pending_ = nullptr;
    return false;
}

void CTaskWorker::OnRunTask(CTaskItem* task) {
    task->runner_ = this;
    std::unique_lock<std::timed_mutex> gate;
    if (category_ == TASK_CAT_DATABASE)
        gate = std::unique_lock(DatabaseGate());
    try {
        task->Run();
        ++runCount_;
    } catch (...) {
        // A task that throws still ends, so no creator waits on it for ever.
        bool unfinished = false;
        {
            CSingleLock lock(lock_);
            // current_ still being the task means Complete never ran, so a creator may still be
            // waiting on the event.
            unfinished = current_ == task;
        }
        DebugTrace(u"CTaskWorker: a task of category %d threw\n", category_);
        if (unfinished) {
            task->SetState(TASK_STATE_FAILED);
            task->Complete();
        }
    }
    if (gate)
        gate.unlock();
    bool adopt = false;
    bool stop = false;
    {
        CSingleLock lock(lock_);
        if (current_ == task)
            current_ = nullptr; // a Run override that never completed
        pending_ = nullptr;
        // Set by AdoptPendingTask while the task ran: the worker gives the task up once its run is
        // over.
        adopt = std::exchange(adopt_, false);
        stop = stop_;
    }
    if (adopt)
        task->Abandon();
    // A stopped worker sends no done report.
    if (!stop)
        PostThreadMessage(agentThreadId_, WM_TASK_WORKER_DONE, reinterpret_cast<WPARAM>(this), 0);
}

void CTaskWorker::Detach(CTaskItem* task) {
    CSingleLock lock(lock_);
    if (current_ == task)
        current_ = nullptr;
}

void CTaskWorker::CancelCurrent(bool stop) {
    CSingleLock lock(lock_);
    if (stop)
        stop_ = true;
    if (current_)
        current_->Cancel();
}

namespace {
std::atomic<bool> g_exitWaitsForDatabaseWork{false};
}

bool HoldDatabaseWorkForExit(DWORD ms) {
    g_exitWaitsForDatabaseWork.store(true);
    // The flag is set first either way; false when the running operation keeps the gate past ms.
    return DatabaseGate().try_lock_for(std::chrono::milliseconds(ms));
}

bool ExitWaitsForDatabaseWork() {
    return g_exitWaitsForDatabaseWork.load();
}

bool CTaskWorker::AdoptPendingTask() {
    CSingleLock lock(lock_);
    // Only a task handed over and not yet finished can be adopted; false tells the caller the
    // worker holds none.
    if (!pending_)
        return false;
    adopt_ = true;
    return true;
}
