// The message queue of one thread, shared by thread messages and the window layer.
//
// Order in which a waiting thread is served: sent messages (through the installed
// SentMessageSource, outside the queue lock), then posted messages in arrival order, then the
// quit flag, then due timers. Timers are not stored as messages: a due timer is reported when the
// queue is read, so at most one WM_TIMER per timer is ever pending and posted work overtakes it.
#pragma once

#include "platform/kernel/Kernel.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The window layer's sent messages for one thread. DispatchSent runs on the queue's own thread
// without the queue lock held, and returns true when it handled at least one message. Whoever
// adds a sent message calls ThreadQueue::Wake afterwards.
class SentMessageSource {
public:
    virtual ~SentMessageSource() = default;
    virtual bool DispatchSent() = 0;
};

class ThreadQueue {
public:
    enum class Fetch { Message, Quit, None, Closed };

    explicit ThreadQueue(DWORD threadId) : threadId_(threadId) {}
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    DWORD ThreadId() const { return threadId_; }

    // Appends a posted message (stamped with the current time unless it carries its own). False
    // once the queue is closed.
    bool Post(const MSG& msg);
    // Sets the quit flag; WM_QUIT is reported after the posted messages.
    void PostQuit(int exitCode);
    // The next message for the filter (hwnd nullptr: any; HWND(-1): thread messages only; a range
    // of 0..0: all). PM_REMOVE takes it out. With `wait`, blocks until one arrives or the queue
    // closes. Must be called on the queue's own thread.
    Fetch Next(MSG& out, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags, bool wait);
    // Drops every posted message and every due timer (the quit flag stays).
    void Discard();
    // Closes the queue: waiting messages and timers are dropped and later posts fail.
    void Close();
    bool IsClosed() const;

    // Timers. For hwnd nullptr a new id is chosen unless `id` names an existing thread timer of
    // this queue; for a window the id is the caller's. An existing timer gets the new period and
    // callback and starts counting again. Returns the id, 0 on failure.
    UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    // Removes every timer of a window (the window layer calls it when a window is destroyed).
    void KillWindowTimers(HWND hwnd);
    // True when (hwnd, id) is a live timer with this callback: only then is a WM_TIMER's lParam
    // trusted as a function to call.
    bool HasTimerCallback(HWND hwnd, UINT_PTR id, TIMERPROC proc) const;

    // Hooks of the window layer.
    void SetSentSource(std::shared_ptr<SentMessageSource> source);
    // Wakes the owner thread from Next or WaitForWake so it looks at its sent messages again.
    void Wake();
    // A counter that every change to the queue (post, quit, wake, clock) moves on.
    uint64_t WakeCount() const;
    // Blocks until WakeCount differs from `seen` or the time-out passes; false on time-out.
    bool WaitForWake(uint64_t seen, DWORD timeoutMs);
    // The clock moved (timers may be due) or was replaced (timers count again from now).
    void OnClockChanged(bool replaced);

    // Process-wide registry of live queues, by thread id.
    static void Register(const std::shared_ptr<ThreadQueue>& queue);
    static void Unregister(DWORD threadId);
    static std::shared_ptr<ThreadQueue> Find(DWORD threadId);
    static std::vector<std::shared_ptr<ThreadQueue>> All();
    // The calling thread's queue, made on first use.
    static std::shared_ptr<ThreadQueue> Current();
    // The window layer tells which thread owns a window, so SetTimer/KillTimer on a window reach
    // that thread's queue. Until it is installed, window timers fail.
    using WindowThreadResolver = DWORD (*)(HWND);
    static void SetWindowThreadResolver(WindowThreadResolver resolver);
    // Matches a message's window against a window filter; the window layer may install one that
    // also accepts child windows. The default accepts only the same window.
    using WindowMatcher = bool (*)(HWND filter, HWND target);
    static void SetWindowMatcher(WindowMatcher matcher);
    // Key input is posted before the thread has handled the input ahead of it (a tap that moves
    // the focus), so it is addressed to this placeholder and goes to the window that has the
    // thread's focus when it is read, as the window layer's resolver says. A read filtered by
    // window does not see it.
    static HWND FocusPlaceholder();
    using FocusResolver = HWND (*)(DWORD threadId);
    static void SetFocusResolver(FocusResolver resolver);
    // The window a message read from the queue of `threadId` is meant for.
    static HWND TargetOf(const MSG& msg, DWORD threadId);

private:
    struct Timer {
        HWND hwnd = nullptr;
        UINT_PTR id = 0;
        DWORD period = 1;
        TIMERPROC proc = nullptr;
        DWORD base = 0; // the timer is due once `period` ms have passed since base
    };

    bool Matches(HWND filter, UINT filterMin, UINT filterMax, const MSG& msg) const;
    void Bump(); // under mu_
    // Milliseconds until the next timer is due, INFINITE when none or under a test clock.
    DWORD UntilNextTimer(DWORD now) const;

    const DWORD threadId_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<MSG> posted_;
    std::vector<Timer> timers_;
    std::shared_ptr<SentMessageSource> sent_;
    uint64_t wake_ = 0;
    bool quit_ = false;
    int quitCode_ = 0;
    bool closed_ = false;
};
