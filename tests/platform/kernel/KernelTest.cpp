/*
 * Drives the kernel layer's Win32-style thread queues, timers, events and waits from several
 * threads, and checks what each call returns. A thread gets a message queue from CreateThread,
 * from EnsureThreadQueue or from ThreadQueue::Current, and posting to a thread without one, or to
 * one that has ended, fails. Timer tests install a ManualTestClock through TestClockScope, so time
 * moves only when the test calls Advance; the scope removes the clock on exit. Handle closes what
 * it wraps at scope end, and events created here act as handshakes that fix the order of steps
 * between threads.
 */
#include "platform/kernel/Kernel.h"
#include "platform/kernel/ThreadQueue.h"
#include "platform/kernel/Time.h"

#include "TestSupport.h"
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Used only where success is expected, so a broken wait fails its assertion after this many
// milliseconds instead of hanging the run.
constexpr DWORD kGenerous = 20000; // ms: a wait that only a real fault exhausts

// Closes a handle at scope end.
struct Handle {
    // Null is allowed and is skipped by the destructor, so a failed create is never passed to
    // CloseHandle.
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h)
            CloseHandle(h);
    }
    // Copying is deleted because two copies would close the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Converts implicitly, so a Handle can be passed straight to WaitForSingleObject, SetEvent and
    // the like.
    operator HANDLE() const { return h; }
};

HANDLE StartThread(LPTHREAD_START_ROUTINE start, void* param, DWORD* id = nullptr, DWORD flags = 0) {
    // CreateThread always gets somewhere to write the id; when the caller passes no pointer, the
    // id is written here and dropped.
    DWORD ignored = 0;
    return CreateThread(nullptr, 0, start, param, flags, id ? id : &ignored);
}

// Installs a manual test clock for one test.
class TestClockScope {
public:
    // Installed for the life of the scope; the destructor passes null so that later tests run on
    // the real clock.
    TestClockScope() { SetTestClock(&clock); }
    ~TestClockScope() { SetTestClock(nullptr); }
    // Starts from fixed values and moves only when a test calls Advance.
    ManualTestClock clock{1'200'000'000, 5000};
};

} // namespace

// ---- thread messages ----

TEST(KernelMessages, PostStormFromSeveralThreadsLosesNothingAndKeepsEachSendersOrder) {
    constexpr int kSenders = 6;
    constexpr int kPerSender = 4000;
    struct Receiver {
        // next[i] is the lParam expected next from sender i; every sender counts from 0 to
        // kPerSender-1, so any gap or reordering raises outOfOrder.
        std::vector<int> next = std::vector<int>(kSenders, 0);
        int outOfOrder = 0;
        int total = 0;
    } receiver;

    // Created suspended and posted to before it runs: the queue exists from creation.
    DWORD receiverId = 0;
    Handle rx(StartThread(
        [](void* p) -> DWORD {
            auto* r = static_cast<Receiver*>(p);
            MSG msg;
            // Runs until GetMessage returns 0 on WM_QUIT or below 0 on error; at() throws on a
            // sender index outside the table.
            while (GetMessage(&msg, nullptr, 0, 0) > 0) {
                int& next = r->next.at(msg.wParam);
                if (static_cast<int>(msg.lParam) != next)
                    ++r->outOfOrder;
                next = static_cast<int>(msg.lParam) + 1;
                ++r->total;
            }
            return 0;
        },
        &receiver, &receiverId, CREATE_SUSPENDED));
    ASSERT_NE(rx.h, nullptr);
    // Succeeds only if the suspended thread already has a queue; this message is sender 0's item
    // 0.
    ASSERT_TRUE(PostThreadMessage(receiverId, WM_USER, 0, 0));
    // ResumeThread returns the previous suspend count: 1 means the thread was suspended once and
    // now runs.
    EXPECT_EQ(ResumeThread(rx), 1u);

    struct Sender {
        DWORD target;
        int index;
    };
    std::vector<Sender> senders;
    // Every sender is pushed before any thread starts, so the vector never reallocates and each &s
    // handed to a thread stays valid.
    for (int i = 0; i < kSenders; ++i)
        senders.push_back({receiverId, i});
    std::vector<std::unique_ptr<Handle>> threads;
    for (auto& s : senders) {
        threads.push_back(std::make_unique<Handle>(StartThread(
            [](void* p) -> DWORD {
                auto* s = static_cast<Sender*>(p);
                // Sender 0 already posted its item 0 above.
                for (int n = s->index == 0 ? 1 : 0; n < kPerSender; ++n) {
                    // Exit code 1 marks a refused post, which the join loop below checks.
                    if (!PostThreadMessage(s->target, WM_USER, s->index, n))
                        return 1;
                }
                return 0;
            },
            &s)));
    }
    // Waits for every sender to finish before the quit is posted, so the quit queues behind all of
    // their messages.
    for (auto& t : threads) {
        ASSERT_EQ(WaitForSingleObject(*t, kGenerous), WAIT_OBJECT_0);
        DWORD code = 99;
        ASSERT_TRUE(GetExitCodeThread(*t, &code));
        EXPECT_EQ(code, 0u);
    }
    // The receiver can end now because GetMessage returns FALSE on the quit only after the
    // messages posted before it.
    ASSERT_TRUE(PostThreadMessage(receiverId, WM_QUIT, 0, 0));
    ASSERT_EQ(WaitForSingleObject(rx, kGenerous), WAIT_OBJECT_0);
    // Six senders times 4000 messages is 24000, which counts the item posted before the resume.
    EXPECT_EQ(receiver.total, kSenders * kPerSender);
    EXPECT_EQ(receiver.outOfOrder, 0);
    for (int next : receiver.next)
        EXPECT_EQ(next, kPerSender);
}

TEST(KernelMessages, ThreadEndsItsQueueAndItsHandleOutlivesIt) {
    // Manual reset, so once it is set the thread's wait returns and nothing has to reset it.
    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = StartThread(
        [](void* gate) -> DWORD {
            WaitForSingleObject(gate, INFINITE);
            return 7;
        },
        gate, &id);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // STILL_ACTIVE while the thread is blocked on the gate.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(GetThreadId(thread), id);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
    // 8 is not a priority level, so the call fails.
    EXPECT_FALSE(SetThreadPriority(thread, 8));

    // Join with a time-out: still running, then ended.
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    // A thread made by CreateThread has a queue while it runs, even if it never reads from it.
    EXPECT_TRUE(PostThreadMessage(id, WM_USER, 0, 0));
    SetEvent(gate);
    ASSERT_EQ(WaitForSingleObject(thread, kGenerous), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    // The thread's end closed its queue, so posting to its id now fails even though the handle
    // still answers.
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); // stays signalled

    EXPECT_TRUE(CloseHandle(thread));
    // A second close fails, and every later call on the stale handle reports failure.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    CloseHandle(gate);
}

TEST(KernelMessages, ClosedThreadHandleLeavesTheThreadRunning) {
    Handle done(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    DWORD id = 0;
    HANDLE thread = StartThread(
        [](void* done) -> DWORD {
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) {
            }
            SetEvent(done);
            return 0;
        },
        done.h, &id);
    // Closing the only handle does not end the thread; its id still reaches its queue.
    ASSERT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(PostThreadMessage(id, WM_USER, 0, 0));
    EXPECT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
    // done is set only after GetMessage has returned 0 on the quit.
    EXPECT_EQ(WaitForSingleObject(done, kGenerous), WAIT_OBJECT_0);
}

TEST(KernelMessages, GetMessageReturnsFalseOnQuitAfterThePostedMessages) {
    std::thread([] {
        EnsureThreadQueue();
        DWORD self = GetCurrentThreadId();
        PostThreadMessage(self, WM_USER + 1, 0, 0);
        // The quit is posted between the two messages, yet it is delivered after both.
        PostQuitMessage(3);
        PostThreadMessage(self, WM_USER + 2, 0, 0);
        MSG msg;
        EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.message, WM_USER + 1);
        EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.message, WM_USER + 2);
        // FALSE on WM_QUIT, with the code given to PostQuitMessage in wParam.
        EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 3u);
        // A null MSG pointer makes GetMessage return -1.
        EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
    }).join();
}

TEST(KernelMessages, PeekRemovesOrLeavesAndHonoursTheFilter) {
    std::thread([] {
        DWORD self = GetCurrentThreadId();
        MSG msg;
        // Nothing has been posted yet, so even PM_REMOVE finds nothing.
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        PostThreadMessage(self, WM_USER + 1, 11, 0);
        PostThreadMessage(self, WM_USER + 5, 55, 0);

        // min and max bound the message numbers that are looked at; 0 and 0 mean no filter.
        struct Case {
            UINT min, max, flags;
            BOOL found;
            UINT message;
        } cases[] = {
            {0, 0, PM_NOREMOVE, TRUE, WM_USER + 1},                   // left in place
            {0, 0, PM_NOREMOVE, TRUE, WM_USER + 1},                   // still first
            {WM_USER + 2, WM_USER + 9, PM_REMOVE, TRUE, WM_USER + 5}, // filter skips the first
            {WM_USER + 2, WM_USER + 9, PM_REMOVE, FALSE, 0},
            {0, 0, PM_REMOVE, TRUE, WM_USER + 1},
            {0, 0, PM_REMOVE, FALSE, 0},
        };
        for (const Case& c : cases) {
            // Cleared on each round so that a value left by an earlier case cannot pass the check.
            msg = MSG{};
            EXPECT_EQ(PeekMessage(&msg, nullptr, c.min, c.max, c.flags), c.found);
            if (c.found) {
                EXPECT_EQ(msg.message, c.message);
            }
        }

        PostThreadMessage(self, WM_USER, 0, 0);
        PostThreadMessage(self, WM_USER, 0, 0);
        // Drops the two posted messages; a quit posted afterwards is still seen.
        DiscardThreadMessages();
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        PostQuitMessage(0);
        EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_QUIT);
    }).join();
}

TEST(KernelMessages, ForeignThreadGetsAQueueOnFirstUseAndLosesItAtItsEnd) {
    std::atomic<DWORD> id{0};
    Handle ready(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Handle proceed(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    // ready and proceed are auto-reset events that alternate, so each check below runs while the
    // thread is parked at a known step.
    nztest::JoiningThread t("thread that takes a queue on first use", [&] {
        id = GetCurrentThreadId();
        SetEvent(ready);
        WaitForSingleObject(proceed, INFINITE);
        EnsureThreadQueue();
        SetEvent(ready);
        WaitForSingleObject(proceed, INFINITE);
    });
    ASSERT_EQ(WaitForSingleObject(ready, kGenerous), WAIT_OBJECT_0);
    // The thread exists but has called nothing that makes a queue.
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0)); // no queue yet
    SetEvent(proceed);
    ASSERT_EQ(WaitForSingleObject(ready, kGenerous), WAIT_OBJECT_0);
    EXPECT_TRUE(PostThreadMessage(id, WM_USER, 0, 0));
    SetEvent(proceed);
    t.Join();
    // The queue went with the thread, and an id that no thread holds is refused as well.
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
    EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, WM_USER, 0, 0));
}

// The window layer's hooks: sent messages come before posted ones, and Wake reaches a blocked
// GetMessage.
TEST(KernelMessages, SentSourceIsServedFirstAndWakeReachesABlockedReader) {
    // pending is atomic because the main thread sets it while the reader runs; log is written only
    // on the reader thread and read after Join.
    struct Source : SentMessageSource {
        std::atomic<int> pending{0};
        std::vector<std::string>* log = nullptr;
        // Returns true after handling one sent message, and false when none is waiting.
        bool DispatchSent() override {
            if (pending.load() == 0)
                return false;
            --pending;
            log->push_back("sent");
            return true;
        }
    };
    std::vector<std::string> log;
    auto source = std::make_shared<Source>();
    source->log = &log;
    std::shared_ptr<ThreadQueue> queue;
    Handle ready(CreateEvent(nullptr, FALSE, FALSE, nullptr));

    nztest::JoiningThread t("reader blocked in GetMessage", [&] {
        // Current gives this thread its queue, which the test keeps so the main thread can Wake it
        // and PostQuit to it.
        queue = ThreadQueue::Current();
        queue->SetSentSource(source);
        source->pending = 1;
        PostThreadMessage(GetCurrentThreadId(), WM_USER, 0, 0);
        MSG msg;
        // Serves the pending sent message first, logging "sent", and then returns the posted
        // WM_USER.
        EXPECT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        log.push_back("posted");
        SetEvent(ready);
        // Blocks: only a Wake with a sent message pending, then the quit, end it.
        EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
    });
    // The event ensures the reader is past its first GetMessage before pending is set again.
    ASSERT_EQ(WaitForSingleObject(ready, kGenerous), WAIT_OBJECT_0);
    source->pending = 1;
    // Wake makes the blocked GetMessage call DispatchSent; with no posted message, it goes on
    // waiting.
    queue->Wake();
    // The sent message is handled inside the blocked GetMessage; then the quit ends it.
    while (source->pending.load() != 0)
        Sleep(1);
    // Posted only after the second sent message was handled, which fixes the order of the log.
    queue->PostQuit(0);
    t.Join();
    EXPECT_EQ(log, (std::vector<std::string>{"sent", "posted", "sent"}));
    // The queue reports closed once its thread has ended.
    EXPECT_TRUE(queue->IsClosed());
}

// ---- thread timers ----

namespace {
// Incremented by the timer callback on the test's thread, and reset at the start of the test that
// reads it.
std::atomic<int> g_timerCalls{0};
// Only WM_TIMER messages are counted.
void CountingTimerProc(HWND, UINT message, UINT_PTR, DWORD) {
    if (message == WM_TIMER)
        ++g_timerCalls;
}
} // namespace

TEST(KernelTimers, SlowConsumerSeesOneMergedTimerAfterThePostedMessages) {
    TestClockScope scope;
    std::thread([&] {
        DWORD self = GetCurrentThreadId();
        // Id 0 asks for a new id, so a and b must be nonzero and distinct.
        UINT_PTR a = SetTimer(nullptr, 0, 100, nullptr);
        UINT_PTR b = SetTimer(nullptr, 0, 250, nullptr);
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        ASSERT_NE(a, b);
        MSG msg;
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)); // nothing due yet

        scope.clock.Advance(1000); // ten periods of a, four of b
        // Posted after both timers fell due, yet read before them.
        PostThreadMessage(self, WM_USER, 1, 0);
        PostThreadMessage(self, WM_USER, 2, 0);
        std::vector<std::pair<UINT, WPARAM>> seen;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            seen.emplace_back(msg.message, msg.wParam);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0], std::make_pair(WM_USER, WPARAM{1}));
        EXPECT_EQ(seen[1], std::make_pair(WM_USER, WPARAM{2}));
        // Both timers once each, in any order.
        EXPECT_EQ(seen[2].first, WM_TIMER);
        EXPECT_EQ(seen[3].first, WM_TIMER);
        // Each timer fires once, however many periods passed, so the two ids sum to a + b.
        EXPECT_EQ(seen[2].second + seen[3].second, a + b);

        // Not removing leaves it pending; the next period counts from the last one that passed.
        scope.clock.Advance(100);
        // At 1100 ms a is due (1000 + 100), while b's next tick is at 1250 and is not.
        EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
        EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
        EXPECT_EQ(msg.wParam, a);
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

        // A new period for an existing id; KillTimer stops it for good.
        EXPECT_EQ(SetTimer(nullptr, a, 5000, nullptr), a);
        scope.clock.Advance(1000);
        // a's new 5000 ms period keeps it quiet, while b has passed periods and yields one merged
        // message.
        EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)); // b
        EXPECT_EQ(msg.wParam, b);
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_TRUE(KillTimer(nullptr, a));
        EXPECT_TRUE(KillTimer(nullptr, b));
        // A second kill of the same id fails.
        EXPECT_FALSE(KillTimer(nullptr, b));
        scope.clock.Advance(10000);
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    }).join();
}

TEST(KernelTimers, TimerTickWrapsWithTheTickCount) {
    TestClockScope scope;
    scope.clock.Advance(0xFFFFFFFFu - scope.clock.TickCount() - 50); // 50 ms before the wrap
    std::thread([&] {
        // Due 100 ms from now, which is past the point where the 32-bit tick count wraps to 0.
        UINT_PTR id = SetTimer(nullptr, 0, 100, nullptr);
        MSG msg;
        scope.clock.Advance(99);
        // Not due at 99 ms: the due time is compared across the wrap, not as a plain larger
        // number.
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        scope.clock.Advance(1);
        EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        KillTimer(nullptr, id);
    }).join();
}

TEST(KernelTimers, DispatchCallsOnlyTheLiveTimersCallback) {
    TestClockScope scope;
    g_timerCalls = 0;
    std::thread([&] {
        UINT_PTR id = SetTimer(nullptr, 0, 10, &CountingTimerProc);
        scope.clock.Advance(10);
        MSG msg;
        ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_TIMER);
        // The message carries the callback in lParam.
        EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&CountingTimerProc));
        DispatchThreadMessage(&msg);
        EXPECT_EQ(g_timerCalls.load(), 1);

        // A posted WM_TIMER whose lParam is some number (a time, say) must not be called.
        MSG forged{nullptr, WM_TIMER, id, 123456, 0};
        // Not called, because this lParam is a number and not the live timer's callback.
        DispatchThreadMessage(&forged);
        KillTimer(nullptr, id);
        // Once the timer is killed, even the real message calls nothing, so the count stays at 1.
        DispatchThreadMessage(&msg); // the timer is gone
        EXPECT_EQ(g_timerCalls.load(), 1);
    }).join();
}

TEST(KernelTimers, BlockedReaderWakesWhenTheTestClockAdvances) {
    TestClockScope scope;
    Handle armed(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    std::atomic<UINT> got{0};
    nztest::JoiningThread t("reader waiting for its timer", [&] {
        UINT_PTR id = SetTimer(nullptr, 0, 1000, nullptr);
        // Signalled only after SetTimer, so the Advance below cannot come before the timer exists.
        SetEvent(armed);
        MSG msg;
        if (GetMessage(&msg, nullptr, 0, 0) > 0)
            got = msg.message;
        KillTimer(nullptr, id);
    });
    ASSERT_EQ(WaitForSingleObject(armed, kGenerous), WAIT_OBJECT_0);
    // Advancing by the period must wake the reader from GetMessage.
    scope.clock.Advance(1000);
    t.Join();
    EXPECT_EQ(got.load(), WM_TIMER);
}

TEST(KernelTimers, RealClockTimerFiresRepeatedly) {
    std::thread([] {
        // 5 ms on the real clock; each of the three GetMessage calls blocks until a tick arrives.
        UINT_PTR id = SetTimer(nullptr, 0, 5, nullptr);
        MSG msg;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
            EXPECT_EQ(msg.message, WM_TIMER);
            EXPECT_EQ(msg.wParam, id);
        }
        KillTimer(nullptr, id);
    }).join();
}

// ---- events and waits ----

TEST(KernelEvents, SetBeforeTheWaitPersists) {
    // Checks auto-reset first, then manual-reset.
    for (BOOL manual : {FALSE, TRUE}) {
        Handle e(CreateEvent(nullptr, manual, FALSE, nullptr));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        ASSERT_TRUE(SetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, kGenerous), WAIT_OBJECT_0);
        // Auto-reset cleared itself by releasing the wait; manual-reset stays set until reset.
        EXPECT_EQ(WaitForSingleObject(e, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        ResetEvent(e);
        // After ResetEvent, even a short wait times out.
        EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
    }
    // Created signalled, so the first wait returns at once.
    Handle initially(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(initially, 0), WAIT_OBJECT_0);
}

TEST(KernelEvents, AutoResetReleasesExactlyOneWaiterPerSetManualReleasesAll) {
    constexpr int kWaiters = 4;
    for (BOOL manual : {FALSE, TRUE}) {
        Handle e(CreateEvent(nullptr, manual, FALSE, nullptr));
        Handle started(CreateEvent(nullptr, FALSE, FALSE, nullptr));
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            // started is signalled before the wait, so each thread is running before the next is
            // made, though it may not be in its wait yet.
            waiters.emplace_back([&] {
                SetEvent(started);
                if (WaitForSingleObject(e, kGenerous) == WAIT_OBJECT_0)
                    ++released;
            });
            ASSERT_EQ(WaitForSingleObject(started, kGenerous), WAIT_OBJECT_0);
        }
        // One set releases all four waiters of a manual event, but only one of an auto-reset
        // event.
        SetEvent(e);
        if (manual) {
            for (auto& w : waiters)
                w.join();
            EXPECT_EQ(released.load(), kWaiters);
            continue;
        }
        // One set, one release: the released waiter consumed the set, so none follows it.
        for (int n = 1; n <= kWaiters; ++n) {
            if (n > 1)
                SetEvent(e); // a set while still set would merge, so set only after each release
            // Spins until the nth waiter has gone through.
            while (released.load() < n)
                Sleep(1);
            // The event is clear again after each release.
            EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
            EXPECT_EQ(released.load(), n);
        }
        for (auto& w : waiters)
            w.join();
        EXPECT_EQ(released.load(), kWaiters);
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    }
}

TEST(KernelEvents, WaitForMultipleAnyAndAll) {
    // a is auto-reset and b is manual-reset.
    Handle a(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Handle b(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    HANDLE both[] = {a, b};

    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);
    SetEvent(b);
    // Wait-any returns WAIT_OBJECT_0 plus the index of the signalled handle, here 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    // All: b alone does not do; nothing is taken from a partial set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);

    std::thread setter([&] { SetEvent(a); });
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kGenerous), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT); // auto-reset taken by the wait-all
    // b is manual-reset, so the wait-all left it set.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);

    HANDLE twice[] = {a, a};
    HANDLE bogus[] = {a, reinterpret_cast<HANDLE>(0x12345)};
    // Each case returns WAIT_FAILED: no handles, the same handle twice in a wait-all, a value that
    // is no handle, and a count over MAXIMUM_WAIT_OBJECTS.
    struct Case {
        DWORD count;
        const HANDLE* handles;
        BOOL all;
    } failures[] = {
        {0, both, FALSE}, {2, twice, TRUE}, {2, bogus, FALSE}, {MAXIMUM_WAIT_OBJECTS + 1, both, FALSE}};
    for (const Case& c : failures)
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
}

TEST(KernelEvents, NamedEventsAreSharedAndClosedHandlesRefused) {
    // The same name gives a second handle to one event, while a different name gives a separate
    // event.
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, u"nz-test-event");
    Handle same(CreateEvent(nullptr, TRUE, FALSE, u"nz-test-event"));
    Handle other(CreateEvent(nullptr, TRUE, FALSE, u"nz-other-event"));
    ASSERT_NE(e, same.h);
    std::thread setter([&] { SetEvent(e); });
    EXPECT_EQ(WaitForSingleObject(same, kGenerous), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
    // The closed handle is refused by both SetEvent and ResetEvent.
    EXPECT_FALSE(SetEvent(e));
    EXPECT_FALSE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(same, 0), WAIT_OBJECT_0); // the event lives on through `same`
}
