// The scheduler: one thread that owns every submitted task, queues it by priority and hands it
// to a worker of its category. Its state is touched only on its own thread; other threads reach
// it through SendAgentCommand.
#pragma once

#include "platform/kernel/Kernel.h"
#include "runtime/TaskTypes.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CTaskItem;
class CTaskWorker;

class CTaskAgent {
public:
    ~CTaskAgent();
    CTaskAgent(const CTaskAgent&) = delete;
    CTaskAgent& operator=(const CTaskAgent&) = delete;

    // The scheduler; the first call starts its thread (priority 4). After WM_TASK_SHUTDOWN it
    // stays the stopped scheduler, and commands to it fail, until DestroyInstance.
    static CTaskAgent* GetInstance();
    // Waits without a time-out for the scheduler thread to end (after WM_TASK_SHUTDOWN).
    static void WaitForExit();
    // Shuts the scheduler down if it still runs, waits for its thread and drops it, so that the
    // next GetInstance starts a new one.
    static void DestroyInstance();
    // Waits up to `ms` for the threads of workers that had not ended when they were stopped (a task
    // that did not heed its cancel); true when none runs any more.
    static bool WaitForStoppedWorkers(DWORD ms);
    // Tick period of schedulers started from now on; AGENT_TICK_MS unless changed (tests).
    static void SetTickPeriod(UINT ms);
    static UINT GetTickPeriod();

    DWORD GetThreadId() const { return threadId_; }
    HANDLE GetThreadHandle() const { return thread_; }

private:
    friend LONG SendAgentCommand(UINT message, WPARAM wParam);
    friend bool PostAgentSubmit(CTaskItem* task);

    using TaskQueue = std::deque<CTaskItem*>;
    using WorkerPtr = std::shared_ptr<CTaskWorker>;

    CTaskAgent() = default;
    static std::shared_ptr<CTaskAgent> Acquire();
    static DWORD ThreadMain(void* param);

    void InitInstance();
    void HandleMessage(const MSG& msg);

    void OnSubmitTask(CTaskItem* task, LPARAM reply);
    // A task posted without an answer that the scheduler cannot take: nobody else will end it.
    static void EndUnsubmitted(CTaskItem* task);
    // A message left in the queue when the scheduler stops: a command is answered as failed.
    void Refuse(const MSG& msg) const;
    void OnCancelByKey(QueryValue* request, LPARAM reply);
    void OnCancelCategory(QueryValue* request, LPARAM reply);
    void OnShutdown(LPARAM reply);
    void OnClearAll(LPARAM reply);
    void OnWorkerReady(CTaskWorker* worker);
    void OnWorkerDone(CTaskWorker* worker);
    void OnCountTasks(QueryValue* request, LPARAM reply);
    void OnProgressNow(WPARAM detail, LPARAM reply);
    void OnTimer();

    void Enqueue(CTaskItem* task);
    bool AssignToIdleWorker(CTaskItem* task);
    bool Assign(CTaskWorker& worker, CTaskItem* task);
    void SpawnWorker(CTaskItem* task);
    void DispatchQueue(TaskQueue& queue);
    bool TakeQueuedTask(CTaskWorker& worker, TaskQueue& queue);
    bool TakeQueuedTask(CTaskWorker& worker);
    void ReleaseWorker(CTaskWorker* worker);
    bool StopWorker(CTaskWorker& worker);
    // Waits up to `ms` for the worker's thread to end; true when it ended.
    bool WaitForWorkerEnd(CTaskWorker& worker, DWORD ms);
    // A queued task that will never run: ended as cancelled, its waiter released; kept for
    // deletion when the scheduler owns it.
    void DiscardTask(CTaskItem* task);
    void ReapFinished();
    void UpdateGroupProgress(TaskProgress& record);
    void ReportProgress();
    // Reports at once when the group of a task that just ended or was dropped has nothing left
    // and the last summary showed unfinished work.
    void ReportIfGroupEnded(LONG group);
    void PostNotify(int kind, std::unique_ptr<TaskProgress> payload);
    WorkerPtr FindWorker(const CTaskWorker* worker) const;

    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    // Closed when the scheduler thread ends; every submission posted before that is drained.
    std::mutex postLock_;
    bool postsClosed_ = false; // guarded by postLock_

    // Scheduler thread only from here on.
    UINT_PTR timerId_ = 0;
    bool stopping_ = false;
    bool paused_ = false;
    int tickCount_ = 0;
    std::vector<WorkerPtr> workers_;
    std::deque<CTaskWorker*> idle_;
    TaskQueue low_;
    TaskQueue normal_;
    TaskQueue high_;
    TaskQueue finished_;
    std::vector<TaskProgress> progress_;
    bool detailProgress_ = false;
    // The last summary posted showed unfinished work: the strip is up until a summary says it ended.
    bool summaryOpen_ = false;
    CTaskWorker* preemptive_ = nullptr;
};

// Posts a command to the scheduler (started if need be) and waits until it has been handled.
// 0: carried out; -1: the scheduler has shut down, is stopping or could not take the message,
// so the command was not carried out; -2: no answer event could be made (nothing posted).
// Sent through here, WM_TIMER runs one tick at once.
LONG SendAgentCommand(UINT message, WPARAM wParam);

// Hands a task to the scheduler (started if need be) without waiting for its answer. False when
// the scheduler cannot take it: the caller still has the task. A task the scheduler refuses
// later (it is stopping) is ended there: cancelled, its waiter released, and deleted like a
// queued task that will never run.
bool PostAgentSubmit(CTaskItem* task);

// Waits up to `ms` for the database worker to finish the operation it runs, then keeps it from
// starting another for good: the process may end without cutting a transaction of ours half-way.
// False when the operation did not end in time. Only for a program about to end.
bool HoldDatabaseWorkForExit(DWORD ms);
// True once the program's end waits for the database worker (HoldDatabaseWorkForExit): the
// operation the worker runs is its last.
bool ExitWaitsForDatabaseWork();

// The sync manager installs this gate when it exists; without it sync commands count as idle.
class ISyncCommandGate {
public:
    virtual ~ISyncCommandGate() = default;
    virtual LONG EnableCommands(LONG flag) = 0;
    // The last accepted state-setting sync command (WM_SYNC_END when no session ran).
    virtual UINT GetLastCommand() = 0;
};
void SetSyncCommandGate(ISyncCommandGate* gate);

// Exclusive data work: the sync commands are refused and only high-priority tasks handed out.
void SuspendBackgroundWork();
void ResumeBackgroundWork();
// A task queued or running, or a sync session open.
bool IsBackgroundBusy();
