// A worker thread of one task category. The four fixed workers live until shut-down; workers of
// categories 10 and up are made on demand and stopped when they run out of work.
#pragma once

#include "platform/kernel/Kernel.h"

#include <atomic>
#include <memory>

class CTaskItem;

class CTaskWorker {
public:
    ~CTaskWorker();
    CTaskWorker(const CTaskWorker&) = delete;
    CTaskWorker& operator=(const CTaskWorker&) = delete;

    // Starts a worker thread (priority 5) that reports WM_TASK_WORKER_READY to the scheduler
    // thread. The thread holds its own reference, so the object outlives a scheduler that gives
    // up waiting for it; nullptr when no thread can be made.
    static std::shared_ptr<CTaskWorker> Start(int category, bool persistent, DWORD agentThreadId);

    int GetCategory() const { return category_; }
    bool IsPersistent() const { return persistent_; }
    LONG GetRunCount() const { return runCount_.load(); }
    HANDLE GetThreadHandle() const { return thread_; }
    DWORD GetThreadId() const { return threadId_; }

    // Cancels the task handed to the worker, if any; stop also suppresses the done report.
    void CancelCurrent(bool stop);

    // Worker objects of a category that exist now (diagnostics and tests).
    static int LiveCount(int category);

private:
    friend class CTaskAgent;
    friend class CTaskItem;

    CTaskWorker(int category, bool persistent, DWORD agentThreadId);
    static DWORD ThreadMain(void* param);
    void InitInstance();
    void OnRunTask(CTaskItem* task);
    // The task is about to signal its completion: from here on it is not ours to touch.
    void Detach(CTaskItem* task);
    // Scheduler thread: hands the task to the worker (posts WM_WORKER_RUN).
    bool Assign(CTaskItem* task);
    // Shut-down, for a worker that outlived its wait: while it still holds its task, it frees
    // the task itself once done (true); otherwise the caller disposes of it.
    bool AdoptPendingTask();

    const int category_;
    const bool persistent_;
    const DWORD agentThreadId_;
    std::atomic<LONG> runCount_{0};
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    std::shared_ptr<CTaskWorker> self_; // handed to the thread when it starts

    CCriticalSection lock_;
    CTaskItem* current_ = nullptr; // cancellable; cleared before its completion is signalled
    CTaskItem* pending_ = nullptr; // from the hand-over until the worker is done with it
    bool stop_ = false;
    bool adopt_ = false;

    // The scheduler's record of the task it handed over; touched on the scheduler thread only,
    // so the scheduler never has to read a task its creator may already have freed.
    struct Assignment {
        CTaskItem* task = nullptr;
        int group = 0;
        DWORD key = 0;
        bool keep = false; // delete-when-done: the scheduler keeps and deletes the task
    };
    Assignment assigned_;
};
