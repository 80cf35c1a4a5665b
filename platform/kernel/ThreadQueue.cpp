// Per-thread message queues and their process-wide registry.
#include "platform/kernel/ThreadQueue.h"

#include "platform/kernel/Time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_map>

namespace {

// Maps thread ids to their live queues; registering a queue under an existing id replaces the
// earlier entry.
struct Registry {
    std::mutex mu;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

// Never destroyed: threads still running at exit may post or end after static destruction.
Registry& TheRegistry() {
    static Registry* const registry = new Registry;
    return *registry;
}

// The default matcher compares windows exactly, so a filter does not match child windows until the
// window layer installs another matcher.
bool SameWindow(HWND filter, HWND target) {
    return filter == target;
}

// Atomic function pointers let the window layer replace the hooks while other threads are reading
// queues.
std::atomic<ThreadQueue::WindowMatcher> g_matcher{&SameWindow};
std::atomic<ThreadQueue::FocusResolver> g_focus{nullptr};

// Thread timer ids are unique in the process, so KillTimer(nullptr, id) finds the one timer.
std::atomic<UINT_PTR> g_nextThreadTimerId{1};

// A filter value that selects only messages with no window.
HWND ThreadMessagesOnly() {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
}

} // namespace

bool ThreadQueue::Matches(HWND filter, UINT filterMin, UINT filterMax, const MSG& msg) const {
    if (filter == ThreadMessagesOnly()) {
        if (msg.hwnd != nullptr)
            return false;
    } else if (filter != nullptr && !g_matcher.load()(filter, msg.hwnd)) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Every change moves wake_, and waiters compare it against a snapshot taken under the lock. A
// notify that comes before the waiter blocks is therefore not lost.
void ThreadQueue::Bump() {
    ++wake_;
    cv_.notify_all();
}

bool ThreadQueue::Post(const MSG& msg) {
    std::lock_guard lock(mu_);
    if (closed_)
        return false;
    posted_.push_back(msg);
    // A message that brings its own time (pen input) keeps it.
    if (!msg.time)
        posted_.back().time = GetTickCount();
    Bump();
    return true;
}

void ThreadQueue::PostQuit(int exitCode) {
    std::lock_guard lock(mu_);
    quit_ = true;
    quitCode_ = exitCode;
    Bump();
}

DWORD ThreadQueue::UntilNextTimer(DWORD now) const {
    // Under a test clock the wait has no time limit; OnClockChanged's Bump wakes the waiter when
    // the test moves the clock.
    if (timers_.empty() || IsTestClockInstalled())
        return INFINITE;
    DWORD best = INFINITE;
    for (const Timer& t : timers_) {
        // Unsigned subtraction survives tick wrap-around: a base of 0xFFFFFFF0 and now 0x10 give
        // 32 ms elapsed.
        DWORD elapsed = now - t.base;
        best = std::min(best, elapsed >= t.period ? 0 : t.period - elapsed);
    }
    return best;
}

ThreadQueue::Fetch ThreadQueue::Next(MSG& out, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags,
                                     bool wait) {
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    std::unique_lock lock(mu_);
    for (;;) {
        // The snapshot is taken before anything is checked, so a change made while the lock is
        // released for sent messages still ends the wait below.
        const uint64_t seen = wake_;
        if (sent_) {
            std::shared_ptr<SentMessageSource> source = sent_;
            // Sent-message handlers run without mu_, so a handler that posts to this queue does
            // not block on the non-recursive mutex.
            lock.unlock();
            bool handled = source->DispatchSent();
            lock.lock();
            // After a handled batch the loop starts over, so further sent messages still go first.
            // When nothing was handled it falls through to posted messages.
            if (handled)
                continue;
        }
        if (closed_)
            return Fetch::Closed;

        auto it = std::find_if(posted_.begin(), posted_.end(),
                               [&](const MSG& m) { return Matches(hwnd, filterMin, filterMax, m); });
        if (it != posted_.end()) {
            out = *it;
            // Without PM_REMOVE the message is copied and left in place, so a peek followed by a
            // removing read returns the same message.
            if (remove)
                posted_.erase(it);
            return out.message == WM_QUIT ? Fetch::Quit : Fetch::Message;
        }

        const DWORD now = GetTickCount();
        // The quit flag is checked after posted messages, so work posted before PostQuit comes
        // first. A peek leaves the flag set.
        if (quit_) {
            out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, now};
            if (remove)
                quit_ = false;
            return Fetch::Quit;
        }

        // Of the due timers that pass the filter, the one that is most overdue.
        Timer* due = nullptr;
        DWORD dueBy = 0;
        for (Timer& t : timers_) {
            DWORD elapsed = now - t.base;
            if (elapsed < t.period)
                continue;
            MSG probe{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now};
            if (!Matches(hwnd, filterMin, filterMax, probe))
                continue;
            // How overdue a timer is equals elapsed minus period. The largest value wins, and on a
            // tie the earlier timer in the vector keeps the place.
            if (!due || elapsed - t.period > dueBy) {
                due = &t;
                dueBy = elapsed - t.period;
            }
        }
        if (due) {
            out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), now};
            if (remove) {
                // Skip the periods that passed while nobody read the queue: they merge into this one.
                DWORD elapsed = now - due->base;
                // With period 100 and 350 ms since base, base moves forward 300, so the timer is
                // due again 50 ms later.
                due->base += (elapsed / due->period) * due->period;
            }
            return Fetch::Message;
        }

        // A read without wait returns None instead of blocking.
        if (!wait)
            return Fetch::None;
        // The wait ends on any Bump or when the nearest timer is due. The loop then re-reads
        // everything from the top.
        DWORD timeout = UntilNextTimer(now);
        if (timeout == INFINITE)
            cv_.wait(lock, [&] { return wake_ != seen; });
        else
            cv_.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return wake_ != seen; });
    }
}

// Due timers are not removed. Their period restarts from now, so their next WM_TIMER comes one
// full period later.
void ThreadQueue::Discard() {
    std::lock_guard lock(mu_);
    posted_.clear();
    const DWORD now = GetTickCount();
    for (Timer& t : timers_) {
        if (now - t.base >= t.period)
            t.base = now;
    }
}

void ThreadQueue::Close() {
    std::lock_guard lock(mu_);
    // Changing the state under the lock and then calling Bump makes a thread blocked in Next
    // return Closed.
    closed_ = true;
    posted_.clear();
    timers_.clear();
    sent_.reset();
    Bump();
}

bool ThreadQueue::IsClosed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

UINT_PTR ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    std::lock_guard lock(mu_);
    if (closed_)
        return 0;
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers_.end()) {
        // When no match is found, a thread timer always gets a fresh process-wide id, whatever id
        // was passed. A window timer needs a non-zero id chosen by the caller.
        if (hwnd == nullptr)
            id = g_nextThreadTimerId.fetch_add(1);
        else if (id == 0)
            return 0;
        timers_.push_back(Timer{hwnd, id});
        it = timers_.end() - 1;
    }
    // A period of 0 is raised to 1 ms.
    it->period = std::max<UINT>(elapseMs, 1);
    it->proc = proc;
    // Resetting base restarts the count for an existing timer as well as a new one.
    it->base = GetTickCount();
    // The Bump makes a waiting Next recompute its time-out to include this timer.
    Bump();
    return id;
}

bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers_.end())
        return false;
    // A killed timer can report no further WM_TIMER, because timers are only reported when the
    // queue is read.
    timers_.erase(it);
    return true;
}

void ThreadQueue::KillWindowTimers(HWND hwnd) {
    std::lock_guard lock(mu_);
    std::erase_if(timers_, [&](const Timer& t) { return t.hwnd == hwnd; });
}

bool ThreadQueue::HasTimerCallback(HWND hwnd, UINT_PTR id, TIMERPROC proc) const {
    std::lock_guard lock(mu_);
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && t.proc == proc; });
}

void ThreadQueue::SetSentSource(std::shared_ptr<SentMessageSource> source) {
    std::lock_guard lock(mu_);
    // The Bump that follows makes the owner thread look at the new source at once.
    sent_ = std::move(source);
    Bump();
}

void ThreadQueue::Wake() {
    std::lock_guard lock(mu_);
    Bump();
}

uint64_t ThreadQueue::WakeCount() const {
    std::lock_guard lock(mu_);
    return wake_;
}

bool ThreadQueue::WaitForWake(uint64_t seen, DWORD timeoutMs) {
    std::unique_lock lock(mu_);
    auto moved = [&] { return wake_ != seen; };
    // The predicate form ignores spurious wake-ups. With INFINITE only a change ends the wait, so
    // the result is always true.
    if (timeoutMs == INFINITE) {
        cv_.wait(lock, moved);
        return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), moved);
}

void ThreadQueue::OnClockChanged(bool replaced) {
    std::lock_guard lock(mu_);
    if (replaced) {
        // A different clock has a different tick origin: count every period again from now.
        const DWORD now = GetTickCount();
        for (Timer& t : timers_)
            t.base = now;
    }
    Bump();
}

void ThreadQueue::Register(const std::shared_ptr<ThreadQueue>& queue) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    // Registering again under the same thread id replaces the older queue.
    r.queues[queue->ThreadId()] = queue;
}

void ThreadQueue::Unregister(DWORD threadId) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    r.queues.erase(threadId);
}

std::shared_ptr<ThreadQueue> ThreadQueue::Find(DWORD threadId) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    auto it = r.queues.find(threadId);
    // An unknown thread id gives nullptr.
    return it == r.queues.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ThreadQueue>> ThreadQueue::All() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mu);
    std::vector<std::shared_ptr<ThreadQueue>> all;
    all.reserve(r.queues.size());
    for (const auto& [id, queue] : r.queues)
        all.push_back(queue);
    return all;
}

void ThreadQueue::SetWindowMatcher(WindowMatcher matcher) {
    // A null matcher restores the exact-match default.
    g_matcher.store(matcher ? matcher : &SameWindow);
}

HWND ThreadQueue::FocusPlaceholder() {
    // -2 keeps the placeholder distinct from the thread-only filter value -1.
    return reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
}

void ThreadQueue::SetFocusResolver(FocusResolver resolver) {
    g_focus.store(resolver);
}

HWND ThreadQueue::TargetOf(const MSG& msg, DWORD threadId) {
    // Messages addressed to a window go there directly. The placeholder is resolved when the
    // message is read, and gives nullptr while no resolver is installed.
    if (msg.hwnd != FocusPlaceholder())
        return msg.hwnd;
    const FocusResolver resolver = g_focus.load();
    return resolver ? resolver(threadId) : nullptr;
}
