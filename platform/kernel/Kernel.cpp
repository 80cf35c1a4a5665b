// Threads, handles, events, waits, thread messages and thread timers.
#include "platform/kernel/Kernel.h"

#include "platform/kernel/HandleTable.h"
#include "platform/kernel/ThreadQueue.h"
#include "platform/kernel/Time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// ---- waitable objects ----

// One lock guards the state of every waitable object, so a wait on several objects sees them
// all at one instant and takes auto-reset events atomically. Each waiting call has its own
// condition variable, registered with the objects it waits on.
std::mutex& WaitMutex() {
    static std::mutex* const m = new std::mutex; // never destroyed: see TheRegistry
    return *m;
}

struct Waiter {
    std::condition_variable cv;
};

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

class Waitable : public KernelObject {
public:
    // All under WaitMutex().
    virtual bool IsSignalled() const = 0;
    virtual void Acquire() {} // what a satisfied wait does to the object (auto-reset clears)
    void AddWaiter(Waiter* w) { waiters_.push_back(w); }
    void RemoveWaiter(Waiter* w) { std::erase(waiters_, w); }
    void WakeWaiters() {
        for (Waiter* w : waiters_)
            w->cv.notify_one();
    }

private:
    std::vector<Waiter*> waiters_;
};

class Event : public Waitable {
public:
    Event(bool manualReset, bool signalled) : manual_(manualReset), signalled_(signalled) {}
    bool IsSignalled() const override { return signalled_; }
    void Acquire() override {
        if (!manual_)
            signalled_ = false;
    }
    void Set() {
        signalled_ = true;
        WakeWaiters();
    }
    void Reset() { signalled_ = false; }

private:
    const bool manual_;
    bool signalled_;
};

class Thread : public Waitable {
public:
    Thread(DWORD id, LPTHREAD_START_ROUTINE start, void* param, bool suspended)
        : id_(id), start_(start), param_(param), suspendCount_(suspended ? 1 : 0) {}
    bool IsSignalled() const override { return ended_; }

    const DWORD id_;
    const LPTHREAD_START_ROUTINE start_;
    void* const param_;
    // Under WaitMutex().
    DWORD suspendCount_;
    bool ended_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
    std::condition_variable resumed_;
    std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
};

// ---- handles ----

// Kernel handles: multiples of four from 0x10000.
class KernelHandles {
public:
    HANDLE Add(std::shared_ptr<KernelObject> object) {
        return reinterpret_cast<HANDLE>(table_.Add(std::move(object)));
    }
    std::shared_ptr<KernelObject> Get(HANDLE h) { return table_.Get(reinterpret_cast<uintptr_t>(h)); }
    bool Close(HANDLE h) { return table_.Close(reinterpret_cast<uintptr_t>(h)); }

private:
    HandleTable<KernelObject> table_{0x10000, 4};
};

KernelHandles& Handles() {
    static KernelHandles* const table = new KernelHandles; // never destroyed: see TheRegistry
    return *table;
}

template <class T> std::shared_ptr<T> GetObject(HANDLE h) {
    return std::dynamic_pointer_cast<T>(Handles().Get(h));
}

// Named events of this process: a second CreateEvent with the same name opens the first.
std::mutex g_namesMutex;
std::map<std::u16string, std::weak_ptr<Event>>& EventNames() {
    static std::map<std::u16string, std::weak_ptr<Event>> names;
    return names;
}

// ---- the calling thread ----

std::atomic<DWORD> g_nextThreadId{0x10000};

// The calling thread's id and queue. A thread not made by CreateThread gets its id on first use
// and its queue on first queue use; both go when the thread ends.
struct CurrentThread {
    DWORD id = 0;
    std::shared_ptr<ThreadQueue> queue;

    void EndQueue() {
        if (queue) {
            ThreadQueue::Unregister(id);
            queue->Close();
            queue.reset();
        }
    }
    ~CurrentThread() { EndQueue(); }
};

thread_local CurrentThread t_current;

DWORD CurrentId() {
    if (t_current.id == 0)
        t_current.id = g_nextThreadId.fetch_add(1);
    return t_current.id;
}

ThreadQueue& CurrentQueue() {
    if (!t_current.queue) {
        t_current.queue = std::make_shared<ThreadQueue>(CurrentId());
        ThreadQueue::Register(t_current.queue);
    }
    return *t_current.queue;
}

void WakeQueuesOnClockChange(bool replaced) {
    for (const auto& queue : ThreadQueue::All())
        queue->OnClockChanged(replaced);
}

struct ClockHook {
    ClockHook() { SetClockChangeListener(&WakeQueuesOnClockChange); }
} g_clockHook;

void RunThread(const std::shared_ptr<Thread>& thread, const std::shared_ptr<ThreadQueue>& queue) {
    {
        std::unique_lock lock(WaitMutex());
        thread->resumed_.wait(lock, [&] { return thread->suspendCount_ == 0; });
    }
    t_current.id = thread->id_;
    t_current.queue = queue;
    DWORD code = thread->start_(thread->param_);
    // The queue goes before the thread counts as ended: a post after the join fails.
    t_current.EndQueue();
    std::lock_guard lock(WaitMutex());
    thread->exitCode_ = code;
    thread->ended_ = true;
    thread->WakeWaiters();
}

// The modifier keys as this thread has read them: the state moves with the messages taken out.
constexpr UINT kKeyShift = 0x10;
constexpr UINT kKeyControl = 0x11;
thread_local bool t_shiftDown = false;
thread_local bool t_controlDown = false;

void TrackKeyState(const MSG& msg) {
    if (msg.message != 0x0100 && msg.message != 0x0101) // WM_KEYDOWN, WM_KEYUP
        return;
    const bool down = msg.message == 0x0100;
    if (msg.wParam == kKeyShift)
        t_shiftDown = down;
    else if (msg.wParam == kKeyControl)
        t_controlDown = down;
}

BOOL GetFromQueue(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags, bool wait) {
    MSG got;
    switch (CurrentQueue().Next(got, hwnd, filterMin, filterMax, removeFlags, wait)) {
    case ThreadQueue::Fetch::Message:
        if (removeFlags & PM_REMOVE)
            TrackKeyState(got);
        *msg = got;
        msg->hwnd = ThreadQueue::TargetOf(got, CurrentId()); // resolved outside the queue's lock
        return TRUE;
    case ThreadQueue::Fetch::Quit:
        *msg = got;
        return wait ? FALSE : TRUE;
    case ThreadQueue::Fetch::None:
        return FALSE;
    case ThreadQueue::Fetch::Closed:
        break;
    }
    return wait ? -1 : FALSE;
}

} // namespace

// ---- messages ----

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Find(threadId);
    if (!queue)
        return FALSE;
    return queue->Post(MSG{nullptr, msg, wParam, lParam, 0}) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg)
        return -1;
    return GetFromQueue(msg, hwnd, filterMin, filterMax, PM_REMOVE, true);
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg)
        return FALSE;
    return GetFromQueue(msg, hwnd, filterMin, filterMax, removeFlags, false);
}

int16_t GetKeyState(int vk) {
    const bool down = (vk == static_cast<int>(kKeyShift) && t_shiftDown) ||
                      (vk == static_cast<int>(kKeyControl) && t_controlDown);
    return down ? static_cast<int16_t>(0x8000) : 0;
}

void PostQuitMessage(int exitCode) {
    CurrentQueue().PostQuit(exitCode);
}

void DiscardThreadMessages() {
    CurrentQueue().Discard();
}

void EnsureThreadQueue() {
    CurrentQueue();
}

std::shared_ptr<ThreadQueue> ThreadQueue::Current() {
    CurrentQueue();
    return t_current.queue;
}

namespace {
std::atomic<ThreadQueue::WindowThreadResolver> g_windowThread{nullptr};
} // namespace

void ThreadQueue::SetWindowThreadResolver(WindowThreadResolver resolver) {
    g_windowThread.store(resolver);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (hwnd == nullptr)
        return CurrentQueue().SetTimer(nullptr, id, elapseMs, proc);
    auto resolver = g_windowThread.load();
    std::shared_ptr<ThreadQueue> queue = resolver ? ThreadQueue::Find(resolver(hwnd)) : nullptr;
    return queue ? queue->SetTimer(hwnd, id, elapseMs, proc) : 0;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    if (hwnd == nullptr) {
        // Thread timer ids are unique in the process: look here first, then in every queue.
        if (CurrentQueue().KillTimer(nullptr, id))
            return TRUE;
        for (const auto& queue : ThreadQueue::All()) {
            if (queue->KillTimer(nullptr, id))
                return TRUE;
        }
        return FALSE;
    }
    auto resolver = g_windowThread.load();
    std::shared_ptr<ThreadQueue> queue = resolver ? ThreadQueue::Find(resolver(hwnd)) : nullptr;
    return queue && queue->KillTimer(hwnd, id) ? TRUE : FALSE;
}

LRESULT DispatchThreadMessage(const MSG* msg) {
    if (!msg || msg->message != WM_TIMER || msg->lParam == 0)
        return 0;
    // Anyone can post a WM_TIMER with any lParam; call it only when it is this thread's live timer.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    if (!CurrentQueue().HasTimerCallback(msg->hwnd, msg->wParam, proc))
        return 0;
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
}

// ---- threads ----

HANDLE CreateThread(void*, SIZE_T, LPTHREAD_START_ROUTINE start, void* param, DWORD flags, DWORD* threadId) {
    if (!start)
        return nullptr;
    const DWORD id = g_nextThreadId.fetch_add(1);
    auto thread = std::make_shared<Thread>(id, start, param, (flags & CREATE_SUSPENDED) != 0);
    // The queue exists before the thread runs, so a post right after creation is kept.
    auto queue = std::make_shared<ThreadQueue>(id);
    ThreadQueue::Register(queue);
    try {
        std::thread(RunThread, thread, queue).detach();
    } catch (const std::system_error&) {
        ThreadQueue::Unregister(id);
        return nullptr;
    }
    if (threadId)
        *threadId = id;
    return Handles().Add(thread);
}

DWORD ResumeThread(HANDLE h) {
    auto thread = GetObject<Thread>(h);
    if (!thread)
        return 0xFFFFFFFFu;
    std::lock_guard lock(WaitMutex());
    DWORD previous = thread->suspendCount_;
    if (previous > 0 && --thread->suspendCount_ == 0)
        thread->resumed_.notify_all();
    return previous;
}

DWORD GetCurrentThreadId() {
    return CurrentId();
}

DWORD GetThreadId(HANDLE h) {
    auto thread = GetObject<Thread>(h);
    return thread ? thread->id_ : 0;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
    auto thread = GetObject<Thread>(h);
    if (!thread || priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE)
        return FALSE;
    thread->priority_.store(priority);
    return TRUE;
}

int GetThreadPriority(HANDLE h) {
    auto thread = GetObject<Thread>(h);
    return thread ? thread->priority_.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL GetExitCodeThread(HANDLE h, DWORD* code) {
    auto thread = GetObject<Thread>(h);
    if (!thread || !code)
        return FALSE;
    std::lock_guard lock(WaitMutex());
    *code = thread->exitCode_;
    return TRUE;
}

// ---- events and waits ----

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    std::shared_ptr<Event> event;
    if (name && *name) {
        std::lock_guard lock(g_namesMutex);
        auto& names = EventNames();
        std::erase_if(names, [](const auto& entry) { return entry.second.expired(); });
        std::weak_ptr<Event>& slot = names[name];
        event = slot.lock();
        if (!event) {
            event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
            slot = event;
        }
    } else {
        event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
    }
    return Handles().Add(event);
}

namespace {
BOOL ChangeEvent(HANDLE h, void (Event::*change)()) {
    auto event = GetObject<Event>(h);
    if (!event)
        return FALSE;
    std::lock_guard lock(WaitMutex());
    ((*event).*change)();
    return TRUE;
}
} // namespace

BOOL SetEvent(HANDLE h) {
    return ChangeEvent(h, &Event::Set);
}

BOOL ResetEvent(HANDLE h) {
    return ChangeEvent(h, &Event::Reset);
}

DWORD WaitForSingleObject(HANDLE object, DWORD timeoutMs) {
    return WaitForMultipleObjects(1, &object, FALSE, timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
        return WAIT_FAILED;
    // The references keep every object alive through the wait, even if its handle is closed.
    std::vector<std::shared_ptr<Waitable>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = GetObject<Waitable>(handles[i]);
        if (!object)
            return WAIT_FAILED;
        if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end())
            return WAIT_FAILED; // one object twice cannot be acquired once for each
        objects.push_back(std::move(object));
    }

    // Index of the object that satisfies the wait (0 for all), or -1; acquires what it took.
    auto tryTake = [&]() -> int {
        if (waitAll) {
            if (!std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o->IsSignalled(); }))
                return -1;
            for (auto& o : objects)
                o->Acquire();
            return 0;
        }
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->IsSignalled()) {
                objects[i]->Acquire();
                return static_cast<int>(i);
            }
        }
        return -1;
    };

    std::unique_lock lock(WaitMutex());
    int taken = tryTake();
    if (taken < 0 && timeoutMs != 0) {
        Waiter waiter;
        for (auto& o : objects)
            o->AddWaiter(&waiter);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while ((taken = tryTake()) < 0) {
            if (timeoutMs == INFINITE) {
                waiter.cv.wait(lock);
            } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
                taken = tryTake();
                break;
            }
        }
        for (auto& o : objects)
            o->RemoveWaiter(&waiter);
    }
    return taken < 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0 + static_cast<DWORD>(taken);
}

BOOL CloseHandle(HANDLE object) {
    return Handles().Close(object) ? TRUE : FALSE;
}
