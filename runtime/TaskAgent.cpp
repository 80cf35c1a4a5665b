/*
 * Runs one scheduler thread that owns every task queue and worker. Callers reach it only through
 * thread messages: SendAgentCommand waits for an answer event, and PostAgentSubmit does not. The
 * thread's handlers hand tasks from three priority queues to workers by category, reap finished
 * tasks, and post progress notices to the shell. Persistent workers for four categories start with
 * the thread, while dynamic categories get workers on demand that stop when nothing is left for
 * them. Shutdown stops the workers, ends queued tasks unrun and answers the commands still queued
 * with -1, so no sender waits for ever.
 */
#include "runtime/TaskAgent.h"

#include "platform/kernel/Debug.h"
#include "platform/kernel/Time.h"
#include "runtime/ShellNotify.h"
#include "runtime/SyncMessages.h"
#include "runtime/TaskItem.h"
#include "runtime/TaskWorker.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace {

// StopWorker waits up to two rounds of this, so a worker that does not end holds a stop up for
// about four seconds.
constexpr DWORD WORKER_STOP_WAIT_MS = 2000;   // waited twice per worker
constexpr DWORD WORKER_REFUSE_PERIOD_MS = 10; // how often a stop that waits for a worker refuses work

// What SendAgentCommand passes as lParam: the answer event and the handler's verdict.
struct AgentReply {
    HANDLE event = nullptr;
    LONG result = -1;
};

void Answer(LPARAM reply, LONG result) {
    // A message without a reply record (lParam 0) was posted with no waiting sender, so there is
    // nobody to answer.
    if (!reply)
        return;
    auto* r = reinterpret_cast<AgentReply*>(reply);
    r->result = result;
    SetEvent(r->event); // the sender may free the record from here on
}

// The one scheduler slot. Never destroyed: engine threads may outlive static destruction.
struct AgentSlot {
    std::mutex mutex;
    std::shared_ptr<CTaskAgent> agent;
};

AgentSlot& Slot() {
    static AgentSlot* const slot = new AgentSlot;
    return *slot;
}

// Workers that had not ended when they were stopped: the program waits for them before it ends.
// Their threads hold them; one that is gone has ended its task. Never destroyed, like the slot.
struct OutlivedWorkers {
    std::mutex mutex;
    std::vector<std::weak_ptr<CTaskWorker>> workers;
};

OutlivedWorkers& Outlived() {
    static OutlivedWorkers* const outlived = new OutlivedWorkers;
    return *outlived;
}

// Read only when the scheduler thread sets its timer, so a change affects only a scheduler started
// afterwards.
std::atomic<UINT> g_tickMs{AGENT_TICK_MS};
// Set by SetSyncCommandGate. While it is null, pausing touches no sync commands and
// IsBackgroundBusy sees no session.
std::atomic<ISyncCommandGate*> g_syncGate{nullptr};

bool ThreadEnded(HANDLE thread) {
    // Uses a zero-timeout wait, so it is true only when the thread has already ended, and it never
    // blocks.
    return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

} // namespace

// ---- instance ----

CTaskAgent::~CTaskAgent() {
    if (thread_)
        CloseHandle(thread_);
}

void CTaskAgent::SetTickPeriod(UINT ms) {
    // Zero falls back to AGENT_TICK_MS.
    g_tickMs.store(ms ? ms : AGENT_TICK_MS);
}

UINT CTaskAgent::GetTickPeriod() {
    return g_tickMs.load();
}

std::shared_ptr<CTaskAgent> CTaskAgent::Acquire() {
    AgentSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // The first caller creates the agent and its thread under the slot lock, so concurrent callers
    // share one instance. When CreateThread fails nothing is stored, and the next call tries
    // again.
    if (!slot.agent) {
        std::shared_ptr<CTaskAgent> agent(new CTaskAgent);
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, &CTaskAgent::ThreadMain, agent.get(), 0, &id);
        if (!thread)
            return nullptr;
        agent->thread_ = thread;
        agent->threadId_ = id;
        SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
        slot.agent = std::move(agent);
    }
    return slot.agent;
}

CTaskAgent* CTaskAgent::GetInstance() {
    // The raw pointer is valid only while the slot holds the agent; DestroyInstance drops it.
    return Acquire().get();
}

void CTaskAgent::WaitForExit() {
    std::shared_ptr<CTaskAgent> agent;
    {
        std::lock_guard<std::mutex> lock(Slot().mutex);
        // The copied shared pointer keeps the agent alive, so the wait below runs without holding
        // the slot mutex.
        agent = Slot().agent;
    }
    if (agent)
        WaitForSingleObject(agent->thread_, INFINITE);
}

void CTaskAgent::DestroyInstance() {
    std::shared_ptr<CTaskAgent> agent;
    {
        std::lock_guard<std::mutex> lock(Slot().mutex);
        agent = Slot().agent;
    }
    if (!agent)
        return;
    // A thread that has already ended needs no shutdown command. Otherwise the command is answered
    // before the thread leaves its loop, and the wait below covers the rest.
    if (!ThreadEnded(agent->thread_))
        SendAgentCommand(WM_TASK_SHUTDOWN, 0);
    WaitForSingleObject(agent->thread_, INFINITE);
    std::lock_guard<std::mutex> lock(Slot().mutex);
    // Only the agent that was stopped is cleared, in case the slot was reset and filled again
    // meanwhile.
    if (Slot().agent == agent)
        Slot().agent.reset();
}

bool CTaskAgent::WaitForStoppedWorkers(DWORD ms) {
    std::vector<std::weak_ptr<CTaskWorker>> workers;
    {
        std::lock_guard lock(Outlived().mutex);
        // The list is taken out under the lock so the waits run without holding it. Workers still
        // running are put back at the end.
        workers.swap(Outlived().workers);
    }
    const DWORD start = GetTickCount();
    std::vector<std::weak_ptr<CTaskWorker>> running;
    for (const std::weak_ptr<CTaskWorker>& weak : workers) {
        const WorkerPtr w = weak.lock();
        // ms is one budget shared by every worker: each wait gets what is left, and once the
        // budget is spent the rest are only polled. For example, with ms 1000 and a first worker
        // that takes 700, the second waits at most 300.
        const DWORD waited = GetTickCount() - start;
        // A worker whose weak pointer has expired counts as ended.
        if (w && WaitForSingleObject(w->GetThreadHandle(), waited >= ms ? 0 : ms - waited) != WAIT_OBJECT_0)
            running.push_back(w);
    }
    if (running.empty())
        return true;
    std::lock_guard lock(Outlived().mutex);
    Outlived().workers.insert(Outlived().workers.end(), running.begin(), running.end());
    return false;
}

LONG SendAgentCommand(UINT message, WPARAM wParam) {
    std::shared_ptr<CTaskAgent> agent = CTaskAgent::Acquire();
    // Answers -1 when no scheduler could be started and -2 when no answer event could be made.
    // Otherwise it gives the handler's result, or -1 when the handler never answered.
    if (!agent)
        return -1;
    AgentReply reply;
    // Each command gets its own auto-reset event, so concurrent senders never share one.
    reply.event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (!reply.event)
        return -2;
    LONG result = -1;
    if (GetCurrentThreadId() == agent->threadId_) {
        // A command from the scheduler's own thread would wait for itself.
        MSG msg;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = reinterpret_cast<LPARAM>(&reply);
        agent->HandleMessage(msg);
        // Handlers answer synchronously here. An unsignalled event means no answer was given, and
        // the result stays -1.
        if (WaitForSingleObject(reply.event, 0) == WAIT_OBJECT_0)
            result = reply.result;
    } else if (PostThreadMessage(agent->threadId_, message, wParam, reinterpret_cast<LPARAM>(&reply))) {
        // The scheduler thread's end also releases the sender: a scheduler that stops without
        // answering must not block anyone for ever.
        const HANDLE waits[2] = {reply.event, agent->thread_};
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        // When the wait ended because the thread ended, the answer may still have been set just
        // before. The zero-timeout check picks it up.
        if (r == WAIT_OBJECT_0 || WaitForSingleObject(reply.event, 0) == WAIT_OBJECT_0)
            result = reply.result;
    }
    CloseHandle(reply.event);
    return result;
}

bool PostAgentSubmit(CTaskItem* task) {
    std::shared_ptr<CTaskAgent> agent = CTaskAgent::Acquire();
    if (!agent)
        return false;
    if (GetCurrentThreadId() == agent->threadId_) {
        agent->OnSubmitTask(task, 0);
        return true;
    }
    // postLock_ pairs with ThreadMain's close. Once postsClosed_ is set, nothing more is posted,
    // so every submit posted earlier is drained and ended by ThreadMain's PeekMessage loop. On
    // false the task was not posted.
    std::lock_guard<std::mutex> lock(agent->postLock_);
    return !agent->postsClosed_ &&
           PostThreadMessage(agent->threadId_, WM_TASK_SUBMIT, reinterpret_cast<WPARAM>(task), 0);
}

// ---- scheduler thread ----

DWORD CTaskAgent::ThreadMain(void* param) {
    auto* agent = static_cast<CTaskAgent*>(param);
    agent->InitInstance();
    MSG msg;
    // GetMessage answers 0 on the WM_QUIT that OnShutdown posts, and -1 on error; both end the
    // loop.
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
        agent->HandleMessage(msg);
    {
        std::lock_guard<std::mutex> lock(agent->postLock_);
        agent->postsClosed_ = true;
    }
    // What was posted up to the close would otherwise go down with the queue, unanswered.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        agent->Refuse(msg);
    return 0;
}

// Ends a task that never reached a queue: it completes unrun, and one marked delete-when-done is
// abandoned rather than kept in finished_ for reaping.
void CTaskAgent::EndUnsubmitted(CTaskItem* task) {
    const bool own = task->IsDeleteWhenDone(); // read first: the creator may free it once signalled
    task->CompleteUnrun();
    if (own)
        task->Abandon();
}

void CTaskAgent::Refuse(const MSG& msg) const {
    // A posted submit carries the task in wParam and no reply. A sent submit has lParam set, so it
    // is answered -1 below and its sender keeps the task.
    if (msg.message == WM_TASK_SUBMIT && !msg.lParam && msg.wParam) {
        EndUnsubmitted(reinterpret_cast<CTaskItem*>(msg.wParam));
        return;
    }
    const bool command =
        msg.message >= WM_TASK_SUBMIT && msg.message <= WM_TASK_PROGRESS; // posted reports carry 0
    // A WM_TIMER with another id than the thread timer's own came through SendAgentCommand and
    // carries a reply record.
    if (command || (msg.message == WM_TIMER && msg.wParam != timerId_))
        Answer(msg.lParam, -1);
}

void CTaskAgent::InitInstance() {
    const DWORD self = GetCurrentThreadId();
    // A category whose worker cannot start is only traced; no retry is made.
    for (int category : {TASK_CAT_GENERAL, TASK_CAT_DATABASE, TASK_CAT_SHELL, TASK_CAT_PREEMPTIVE}) {
        if (WorkerPtr worker = CTaskWorker::Start(category, true, self)) {
            if (category == TASK_CAT_PREEMPTIVE)
                preemptive_ = worker.get();
            workers_.push_back(std::move(worker));
        } else {
            DebugTrace(u"CTaskAgent: worker of category %d could not start\n", category);
        }
    }
    // A thread timer with no window posts WM_TIMER to this thread with the returned id in wParam.
    // HandleMessage uses that id to tell it apart from a WM_TIMER sent as a command.
    timerId_ = SetTimer(nullptr, 0, g_tickMs.load(), nullptr);
    // One progress record for each reported group. Tasks of any other group are counted by no
    // record.
    for (int group : {TASK_GROUP_REFRESH, TASK_GROUP_DOWNLOAD, TASK_GROUP_SYNC}) {
        TaskProgress record;
        record.group = group;
        progress_.push_back(std::move(record));
    }
}

void CTaskAgent::HandleMessage(const MSG& msg) {
    switch (msg.message) {
    case WM_TASK_SUBMIT:
        OnSubmitTask(reinterpret_cast<CTaskItem*>(msg.wParam), msg.lParam);
        break;
    case WM_TASK_CANCEL_BY_KEY:
        OnCancelByKey(reinterpret_cast<QueryValue*>(msg.wParam), msg.lParam);
        break;
    case WM_TASK_CANCEL_CATEGORY:
        OnCancelCategory(reinterpret_cast<QueryValue*>(msg.wParam), msg.lParam);
        break;
    case WM_TASK_SHUTDOWN:
        OnShutdown(msg.lParam);
        break;
    case WM_TASK_CLEAR_ALL:
        OnClearAll(msg.lParam);
        break;
    case WM_TASK_PAUSE:
        // While paused, submits only go to the queues, and the timer dispatches just the high
        // queue.
        paused_ = true;
        Answer(msg.lParam, 0);
        break;
    case WM_TASK_RESUME:
        paused_ = false;
        Answer(msg.lParam, 0);
        break;
    case WM_TASK_WORKER_READY:
        OnWorkerReady(reinterpret_cast<CTaskWorker*>(msg.wParam));
        break;
    case WM_TASK_WORKER_DONE:
        OnWorkerDone(reinterpret_cast<CTaskWorker*>(msg.wParam));
        break;
    case WM_TASK_FLUSH:
        // wParam points at a byte the sender reads. It is zeroed and answered 0, or answered -1
        // while stopping or when there is no pointer.
        if (stopping_ || !msg.wParam) {
            Answer(msg.lParam, -1);
        } else {
            *reinterpret_cast<BYTE*>(msg.wParam) = 0;
            Answer(msg.lParam, 0);
        }
        break;
    case WM_TASK_COUNT:
        OnCountTasks(reinterpret_cast<QueryValue*>(msg.wParam), msg.lParam);
        break;
    case WM_TASK_PROGRESS:
        OnProgressNow(msg.wParam, msg.lParam);
        break;
    case WM_TIMER:
        // The thread timer's own message carries no answer; one sent as a command does.
        if (timerId_ != 0 && msg.wParam == timerId_) {
            OnTimer();
        } else {
            // A sent WM_TIMER runs one tick at once and answers -1 once the scheduler is stopping.
            OnTimer();
            Answer(msg.lParam, stopping_ ? -1 : 0);
        }
        break;
    default:
        // Not ours; a sender waiting on it must not hang.
        if (msg.message >= WM_TASK_SUBMIT && msg.message <= WM_TASK_PROGRESS)
            Answer(msg.lParam, -1);
        break;
    }
}

CTaskAgent::WorkerPtr CTaskAgent::FindWorker(const CTaskWorker* worker) const {
    for (const WorkerPtr& w : workers_) {
        if (w.get() == worker)
            return w;
    }
    return nullptr;
}

void CTaskAgent::Enqueue(CTaskItem* task) {
    switch (task->GetPriority()) {
    case TASK_PRIORITY_LOW:
        low_.push_back(task);
        break;
    case TASK_PRIORITY_HIGH:
        high_.push_back(task);
        break;
    case TASK_PRIORITY_URGENT:
        high_.push_front(task);
        break;
    default:
        normal_.push_back(task);
        break;
    }
}

bool CTaskAgent::Assign(CTaskWorker& worker, CTaskItem* task) {
    // Read while the task is surely alive: once it completes, a creator that destroys its own
    // tasks may free it before the worker reports done.
    worker.assigned_ = {task, task->GetGroup(), task->GetCancelKey(), task->IsDeleteWhenDone()};
    // A worker that refuses the task leaves no assignment, and the task ends unrun through
    // DiscardTask.
    if (worker.Assign(task))
        return true;
    worker.assigned_ = {};
    DebugTrace(u"CTaskAgent: worker of category %d is gone\n", worker.GetCategory());
    DiscardTask(task);
    return false;
}

// Takes the first idle worker of the task's category. When there is none, it starts a worker if
// the category allows one and answers false, so the caller keeps the task queued.
bool CTaskAgent::AssignToIdleWorker(CTaskItem* task) {
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if ((*it)->GetCategory() == task->GetCategory()) {
            CTaskWorker* worker = *it;
            idle_.erase(it);
            Assign(*worker, task);
            return true;
        }
    }
    SpawnWorker(task);
    return false;
}

void CTaskAgent::SpawnWorker(CTaskItem* task) {
    const int category = task->GetCategory();
    // Categories below TASK_CAT_DYNAMIC_FIRST only have the workers started with the thread.
    if (category < TASK_CAT_DYNAMIC_FIRST)
        return;
    const auto live = std::count_if(workers_.begin(), workers_.end(),
                                    [&](const WorkerPtr& w) { return w->GetCategory() == category; });
    // Refresh and download may run two workers at once, and any other dynamic category one. For
    // example, a third download while two download workers live starts no worker and stays queued.
    const int limit = (category == TASK_CAT_REFRESH || category == TASK_CAT_DOWNLOAD) ? 2 : 1;
    if (live >= limit)
        return;
    // The task stays where it is; the new worker takes it when it reports ready.
    if (WorkerPtr worker = CTaskWorker::Start(category, false, GetCurrentThreadId()))
        workers_.push_back(std::move(worker));
}

void CTaskAgent::DispatchQueue(TaskQueue& queue) {
    // Tasks that found no idle worker are kept aside and put back at the front in their order, so
    // they stay ahead of later tasks. The loop stops as soon as no worker is idle.
    TaskQueue missed;
    while (!queue.empty() && !idle_.empty()) {
        CTaskItem* task = queue.front();
        queue.pop_front();
        if (!AssignToIdleWorker(task))
            missed.push_back(task);
    }
    queue.insert(queue.begin(), missed.begin(), missed.end());
}

bool CTaskAgent::TakeQueuedTask(CTaskWorker& worker, TaskQueue& queue) {
    const int category = worker.GetCategory();
    if (category != TASK_CAT_PREEMPTIVE) {
        // A non-preemptive worker takes the oldest task of its own category from this queue and
        // skips the others.
        auto it = std::find_if(queue.begin(), queue.end(),
                               [&](CTaskItem* t) { return t->GetCategory() == category; });
        if (it == queue.end())
            return false;
        CTaskItem* task = *it;
        queue.erase(it);
        Assign(worker, task);
        return true;
    }
    // Only the newest preemptive task runs; the older ones are dropped unrun.
    std::vector<CTaskItem*> mine;
    std::erase_if(queue, [&](CTaskItem* t) {
        if (t->GetCategory() != TASK_CAT_PREEMPTIVE)
            return false;
        mine.push_back(t);
        return true;
    });
    if (mine.empty())
        return false;
    // For example, with three queued preemptive tasks A, B and C, A and B end unrun and C runs.
    for (size_t i = 0; i + 1 < mine.size(); ++i)
        DiscardTask(mine[i]);
    Assign(worker, mine.back());
    return true;
}

bool CTaskAgent::TakeQueuedTask(CTaskWorker& worker) {
    // The queues are tried high, then normal, then low; the first match wins.
    return TakeQueuedTask(worker, high_) || TakeQueuedTask(worker, normal_) || TakeQueuedTask(worker, low_);
}

// Ends a task without running it. A delete-when-done task waits in finished_ until its creator
// releases it.
void CTaskAgent::DiscardTask(CTaskItem* task) {
    const bool keep = task->IsDeleteWhenDone(); // read first: the creator may free it once signalled
    task->CompleteUnrun();
    if (keep)
        finished_.push_back(task);
}

void CTaskAgent::ReleaseWorker(CTaskWorker* worker) {
    // A persistent worker is parked idle. A dynamic worker is stopped and removed from workers_.
    if (worker->IsPersistent()) {
        idle_.push_back(worker);
        return;
    }
    WorkerPtr keep = FindWorker(worker);
    // keep holds the shared pointer across the stop. A worker still running after the waits goes
    // to the outlived list, so the program can wait for it before it ends.
    if (!StopWorker(*worker) && keep) {
        std::lock_guard lock(Outlived().mutex);
        Outlived().workers.push_back(keep);
    }
    std::erase(workers_, keep);
}

bool CTaskAgent::StopWorker(CTaskWorker& worker) {
    // WM_QUIT ends the worker's message loop, and up to two waits of WORKER_STOP_WAIT_MS follow.
    PostThreadMessage(worker.GetThreadId(), WM_QUIT, 0, 0);
    bool ended = false;
    for (int i = 0; i < 2 && !ended; ++i)
        ended = WaitForWorkerEnd(worker, WORKER_STOP_WAIT_MS);
    CTaskWorker::Assignment& rec = worker.assigned_;
    if (rec.task && rec.keep) {
        // A worker that outlived the wait frees its task itself once it is done with it.
        if (ended || !worker.AdoptPendingTask())
            finished_.push_back(rec.task);
    }
    rec = {};
    return ended;
}

bool CTaskAgent::WaitForWorkerEnd(CTaskWorker& worker, DWORD ms) {
    if (!stopping_)
        return WaitForSingleObject(worker.GetThreadHandle(), ms) == WAIT_OBJECT_0;
    // While the scheduler stops, what reaches it meanwhile is refused as it comes: a cancelled task
    // that hands over one more and waits for it (a download's last notification) goes on at once
    // instead of holding the stop up for the whole wait.
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            Refuse(msg);
        const DWORD waited = GetTickCount() - start;
        if (waited >= ms)
            return false;
        // Waits in slices of at most WORKER_REFUSE_PERIOD_MS, and the queue is refused between
        // them. For example, ms 2000 gives about 200 slices of 10 ms.
        if (WaitForSingleObject(worker.GetThreadHandle(), std::min(WORKER_REFUSE_PERIOD_MS, ms - waited)) ==
            WAIT_OBJECT_0)
            return true;
    }
}

// Deletes each finished task that its creator has released. The others stay for a later tick.
void CTaskAgent::ReapFinished() {
    std::erase_if(finished_, [](CTaskItem* task) {
        if (!task->IsReleased())
            return false; // its creator still reads it
        delete task;
        return true;
    });
}

// ---- handlers ----

void CTaskAgent::OnSubmitTask(CTaskItem* task, LPARAM reply) {
    if (stopping_ || !task) {
        if (reply)
            Answer(reply, -1); // not taken: the sender keeps the task
        else if (task)
            EndUnsubmitted(task);
        return;
    }
    task->SetState(TASK_STATE_QUEUED);
    if (!paused_) {
        if (AssignToIdleWorker(task)) {
            Answer(reply, 0);
            return;
        }
        // A preemptive task that found no idle preemptive worker cancels the one running, so that
        // worker soon comes back for the newest task.
        if (task->GetCategory() == TASK_CAT_PREEMPTIVE && preemptive_)
            preemptive_->CancelCurrent(false);
    }
    // A paused or unmatched task waits here until the timer or a worker's done report dispatches
    // it.
    Enqueue(task);
    Answer(reply, 0);
}

void CTaskAgent::OnCancelByKey(QueryValue* request, LPARAM reply) {
    if (stopping_ || !request) {
        Answer(reply, -1);
        return;
    }
    // The key comes in request->value, and category matters only for running tasks below.
    const DWORD key = static_cast<DWORD>(request->value);
    std::vector<LONG> groups;
    for (TaskQueue* queue : {&low_, &normal_, &high_}) {
        std::vector<CTaskItem*> removed;
        std::erase_if(*queue, [&](CTaskItem* t) {
            if (t->GetCancelKey() != key)
                return false;
            removed.push_back(t);
            return true;
        });
        for (CTaskItem* task : removed) {
            groups.push_back(task->GetGroup());
            DiscardTask(task);
        }
    }
    // Reaped at once, so discarded tasks that their creators have already released are freed
    // without waiting for a tick.
    ReapFinished();
    // A group that lost its last queued task may now be complete. Each such group is reported, if
    // a summary was on screen.
    for (LONG group : groups)
        ReportIfGroupEnded(group);
    // Running tasks are cancelled only in the requested category and with the same key. They end
    // through their worker's done report.
    if (request->includeRunning) {
        for (const WorkerPtr& w : workers_) {
            if (w->GetCategory() == request->category && w->assigned_.task && w->assigned_.key == key)
                w->CancelCurrent(false);
        }
    }
    Answer(reply, 0);
}

void CTaskAgent::OnCancelCategory(QueryValue* request, LPARAM reply) {
    if (stopping_ || !request) {
        Answer(reply, -1);
        return;
    }
    // Cancelled tasks stay queued; their worker skips them and releases their waiters.
    for (TaskQueue* queue : {&low_, &normal_, &high_}) {
        for (CTaskItem* task : *queue) {
            if (task->GetCategory() == request->category)
                task->Cancel();
        }
    }
    if (request->includeRunning) {
        for (const WorkerPtr& w : workers_) {
            if (w->GetCategory() == request->category && w->assigned_.task)
                w->CancelCurrent(false);
        }
    }
    Answer(reply, 0);
}

void CTaskAgent::OnClearAll(LPARAM reply) {
    // Unlike a category cancel, the tasks here are removed from the queues and ended unrun, and
    // every worker is asked to cancel its current task.
    for (TaskQueue* queue : {&high_, &normal_, &low_}) {
        for (CTaskItem* task : *queue)
            DiscardTask(task);
        queue->clear();
    }
    for (const WorkerPtr& w : workers_)
        w->CancelCurrent(false);
    Answer(reply, 0);
}

void CTaskAgent::OnWorkerReady(CTaskWorker* worker) {
    WorkerPtr w = FindWorker(worker);
    // Reports from workers already dropped, or that arrive during a stop, are ignored.
    if (stopping_ || !w)
        return;
    if (!TakeQueuedTask(*w))
        idle_.push_back(w.get());
}

void CTaskAgent::OnWorkerDone(CTaskWorker* worker) {
    WorkerPtr w = FindWorker(worker);
    if (stopping_ || !w)
        return;
    // The assignment is cleared before the worker takes its next task, so the record then
    // describes the new task.
    const CTaskWorker::Assignment rec = std::exchange(w->assigned_, {});
    // A group of 0 or below belongs to no progress record.
    if (rec.group > 0) {
        for (TaskProgress& record : progress_) {
            if (record.group == rec.group)
                ++record.finished;
        }
    }
    if (rec.task && rec.keep)
        finished_.push_back(rec.task);
    // While paused the worker takes nothing and is parked or stopped; the timer resumes dispatch
    // later.
    if (paused_ || !TakeQueuedTask(*w))
        ReleaseWorker(w.get());
    // Reported after the worker is settled, so the counts no longer show the ended task as
    // running.
    ReportIfGroupEnded(rec.group);
}

void CTaskAgent::OnCountTasks(QueryValue* request, LPARAM reply) {
    if (stopping_ || !request) {
        Answer(reply, -1);
        return;
    }
    const int category = request->category;
    auto matches = [&](int c) { return category == TASK_CAT_ANY || c == category; };
    LONG count = 0;
    // The count is the queued tasks plus each worker with a task assigned. For example, two queued
    // sync tasks and one running answer 3.
    for (TaskQueue* queue : {&low_, &normal_, &high_}) {
        count += static_cast<LONG>(std::count_if(queue->begin(), queue->end(),
                                                 [&](CTaskItem* t) { return matches(t->GetCategory()); }));
    }
    for (const WorkerPtr& w : workers_) {
        if (w->assigned_.task && matches(w->GetCategory()))
            ++count;
    }
    request->value = count;
    Answer(reply, 0);
}

void CTaskAgent::OnProgressNow(WPARAM detail, LPARAM reply) {
    if (stopping_) {
        Answer(reply, -1);
        return;
    }
    // Nonzero turns on per-group reports for this report and later ones, until another call turns
    // them off.
    detailProgress_ = detail != 0;
    ReportProgress();
    Answer(reply, 0);
}

void CTaskAgent::OnTimer() {
    if (stopping_)
        return;
    // While paused, only high-priority tasks are dispatched; no reaping or progress report
    // happens.
    if (paused_) {
        if (!high_.empty())
            DispatchQueue(high_);
        return;
    }
    for (TaskQueue* queue : {&high_, &normal_, &low_}) {
        if (!queue->empty())
            DispatchQueue(*queue);
    }
    ReapFinished();
    // A summary goes out on every sixth tick: the counter runs from 1 to 6 and resets after the
    // report.
    if (++tickCount_ > 5) {
        ReportProgress();
        tickCount_ = 0;
    }
}

void CTaskAgent::OnShutdown(LPARAM reply) {
    // From here on, every handler refuses or ignores its message.
    stopping_ = true;
    if (timerId_)
        KillTimer(nullptr, timerId_);
    // Every running task is asked to cancel before any stop waits, so all workers can wind down at
    // once rather than one after another.
    for (const WorkerPtr& w : workers_)
        w->CancelCurrent(true);
    for (const WorkerPtr& w : workers_) {
        // A worker that does not end within its waits goes to the outlived list for
        // WaitForStoppedWorkers.
        if (!StopWorker(*w)) {
            std::lock_guard lock(Outlived().mutex);
            Outlived().workers.push_back(w);
        }
    }
    // Tasks that will never run end as cancelled, so their waiters go on.
    for (TaskQueue* queue : {&high_, &normal_, &low_}) {
        for (CTaskItem* task : *queue)
            DiscardTask(task);
        queue->clear();
    }
    // A task whose creator still holds it is freed by the creator's Release, not here.
    for (CTaskItem* task : finished_)
        task->Abandon();
    finished_.clear();
    workers_.clear();
    idle_.clear();
    preemptive_ = nullptr;
    // Commands still waiting are answered as failed rather than dropped.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        Refuse(msg);
    // Ends ThreadMain's GetMessage loop; anything posted after this is refused there once
    // postsClosed_ is set.
    PostQuitMessage(0);
    Answer(reply, 0);
}

// ---- progress ----

void CTaskAgent::UpdateGroupProgress(TaskProgress& record) {
    // The queued and running counts are rebuilt each time; finished is only raised by
    // OnWorkerDone.
    record.runningKeys.clear();
    LONG queued = 0;
    for (TaskQueue* queue : {&low_, &normal_, &high_}) {
        queued += static_cast<LONG>(std::count_if(
            queue->begin(), queue->end(), [&](CTaskItem* t) { return t->GetGroup() == record.group; }));
    }
    record.queued = queued;
    for (const WorkerPtr& w : workers_) {
        if (w->assigned_.task && w->assigned_.group == record.group)
            record.runningKeys.push_back(w->assigned_.key);
    }
    // For example, 3 finished, 1 running and 2 queued give a total of 6.
    record.total = record.finished + static_cast<LONG>(record.runningKeys.size()) + queued;
}

void CTaskAgent::ReportProgress() {
    if (detailProgress_) {
        for (TaskProgress& record : progress_) {
            UpdateGroupProgress(record);
            // A group already marked done posts no more detail until it is reset.
            if (!record.done && record.total > 0)
                PostNotify(NOTIFY_TASK_PROGRESS, std::make_unique<TaskProgress>(record.Copy()));
            // An empty group has reported nothing yet; marking it done would hide its first tasks.
            if (record.total > 0 && record.total == record.finished)
                record.done = 1;
        }
    }
    LONG total = 0;
    LONG finished = 0;
    std::vector<LONG> unfinished;
    for (TaskProgress& record : progress_) {
        UpdateGroupProgress(record);
        total += record.total;
        finished += record.finished;
        // A group with work left is listed in the summary. A completed group is reset, so its next
        // batch counts from zero.
        if (record.total >= 1 && record.total != record.finished)
            unfinished.push_back(record.group);
        if (record.total >= 1 && record.total == record.finished)
            record.Reset();
    }
    if (total < 1) {
        // Everything that was shown went away unrun (stopped while queued): the strip goes too.
        if (!summaryOpen_)
            return;
        total = finished = 0;
    }
    // summaryOpen_ stays set while some work is unfinished, and ReportIfGroupEnded only reports
    // while it is set.
    summaryOpen_ = total != finished;
    // For example, 5 of 5 finished posts 5/5 once; then every record resets and the next batch
    // starts from zero.
    if (total == finished) {
        for (TaskProgress& record : progress_)
            record.Reset();
    }
    auto summary = std::make_unique<TaskProgress>();
    summary->group = -1;
    summary->total = total;
    summary->finished = finished;
    summary->unfinishedGroups = std::move(unfinished);
    PostNotify(NOTIFY_TASK_SUMMARY, std::move(summary));
}

// Sends a report at once when the given group has just completed, meaning nothing of it is queued
// or running.
void CTaskAgent::ReportIfGroupEnded(LONG group) {
    // Only work already shown needs it: what ends before any report was never on the screen.
    if (group <= 0 || !summaryOpen_)
        return;
    for (TaskProgress& record : progress_) {
        if (record.group != group)
            continue;
        UpdateGroupProgress(record);
        if (record.total == record.finished)
            ReportProgress();
        return;
    }
}

// Progress notices run as ShellNotify tasks on the scheduler's own workers.
void CTaskAgent::PostNotify(int kind, std::unique_ptr<TaskProgress> payload) {
    if (stopping_)
        return;
    auto notify = std::make_unique<ShellNotify>(kind);
    notify->SetPayload(std::move(payload));
    // Released here, so no creator holds the notice and ReapFinished can delete it once done.
    notify->Release();
    notify->SetState(TASK_STATE_QUEUED);
    // Handed on now, like a submitted task: a report that waits for the next tick shows the past.
    CTaskItem* task = notify.release();
    // Like a submit: an idle worker takes it at once, and otherwise it is queued by its priority.
    if (paused_ || !AssignToIdleWorker(task))
        Enqueue(task);
}

// ---- background work ----

void SetSyncCommandGate(ISyncCommandGate* gate) {
    g_syncGate.store(gate);
}

void SuspendBackgroundWork() {
    // The gate closes before the pause and reopens only after the resume, so no sync command is
    // accepted while the scheduler is paused.
    if (ISyncCommandGate* gate = g_syncGate.load())
        gate->EnableCommands(0);
    SendAgentCommand(WM_TASK_PAUSE, 0);
}

void ResumeBackgroundWork() {
    SendAgentCommand(WM_TASK_RESUME, 0);
    if (ISyncCommandGate* gate = g_syncGate.load())
        gate->EnableCommands(1);
}

bool IsBackgroundBusy() {
    QueryValue query;
    query.category = TASK_CAT_ANY;
    // Busy while any task is queued or running, or while a sync session is open. A count that
    // fails is treated as no tasks.
    if (SendAgentCommand(WM_TASK_COUNT, reinterpret_cast<WPARAM>(&query)) == 0 && query.value >= 1)
        return true;
    ISyncCommandGate* gate = g_syncGate.load();
    const UINT last = gate ? gate->GetLastCommand() : WM_SYNC_END;
    return last != WM_SYNC_END && last != WM_SYNC_CANCEL;
}
