// How sent and posted messages travel between windows and threads.
#include "WindowTestSupport.h"

#include "platform/kernel/Time.h"

#include <atomic>
#include <thread>

using namespace wintest;

namespace {

// Private message ids. kA and kB are plain messages; kBlock makes a handler hold its thread.
constexpr UINT kA = WM_APP + 1;
constexpr UINT kB = WM_APP + 2;
constexpr UINT kBlock = WM_APP + 3;

// One named scenario, run as its own parameterized test.
struct Scenario {
    const char* name;
    std::function<void()> run;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

// Waits until something moved the thread's queue (a post or a queued send arrived).
void WaitForQueueMove(DWORD thread, uint64_t from) {
    // Polls the queue's wake counter in 100 ms waits until it differs from `from` or kWaitMs has
    // passed. On a timeout it returns quietly and the caller's later checks fail; the ASSERT only
    // leaves this helper.
    auto q = ThreadQueue::Find(thread);
    ASSERT_TRUE(q);
    const DWORD start = GetTickCount();
    while (q->WakeCount() == from && GetTickCount() - start < kWaitMs)
        q->WaitForWake(from, 100);
}

const Scenario kScenarios[] = {
    {"ReentrantSendOnTheSameThread",
     [] {
         Handlers keep;
         std::vector<std::string> order;
         HWND w = MakeWindow(keep, [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
             if (m == kA) {
                 order.push_back("A begins");
                 // A send to a window of the same thread runs its handler at once, nested inside
                 // A. The order is A begins, B, A ends, and the answer is 41 + 1 = 42.
                 const LRESULT inner = SendMessage(h, kB, 0, 0);
                 order.push_back("A ends");
                 return inner + 1;
             }
             if (m == kB) {
                 order.push_back("B");
                 return 41;
             }
             return std::nullopt;
         });
         EXPECT_EQ(42, SendMessage(w, kA, 0, 0));
         EXPECT_EQ((std::vector<std::string>{"A begins", "B", "A ends"}), order);
         DestroyWindow(w);
     }},
    {"CrossThreadSendBlocksUntilTheOwnerHandledIt",
     [] {
         Handlers keep;
         UiThread ui;
         std::atomic<DWORD> handledOn{0};
         HWND w = ui.Run([&] {
             return MakeWindow(keep, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                 if (m != kA)
                     return std::nullopt;
                 // The handler returns wp * 2, so 42 gives 84, and it runs on the owner thread.
                 Sleep(20); // the sender must still be waiting afterwards
                 handledOn = GetCurrentThreadId();
                 return static_cast<LRESULT>(wp * 2);
             });
         });
         EXPECT_EQ(84, SendMessage(w, kA, 42, 0));
         EXPECT_EQ(ui.Id(), handledOn.load());
         ui.Run([&] { DestroyWindow(w); });
     }},
    {"ABlockedSenderServesSendsToItsOwnWindows",
     [] {
         Handlers keep;
         UiThread ui;
         const DWORD self = GetCurrentThreadId();
         std::atomic<DWORD> servedOn{0};
         HWND mine = MakeWindow(keep, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
             if (m != kB)
                 return std::nullopt;
             servedOn = GetCurrentThreadId();
             return 10;
         });
         HWND theirs = ui.Run([&] {
             return MakeWindow(keep, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 if (m != kA)
                     return std::nullopt;
                 // mine's thread is blocked in SendMessage to theirs. This only completes if that
                 // blocked sender serves kB meanwhile, so 10 + 1 = 11; otherwise both threads
                 // wait.
                 return SendMessage(mine, kB, 0, 0) + 1; // back to the thread that waits on us
             });
         });
         EXPECT_EQ(11, SendMessage(theirs, kA, 0, 0));
         EXPECT_EQ(self, servedOn.load());
         ui.Run([&] { DestroyWindow(theirs); });
         DestroyWindow(mine);
     }},
    {"SentMessagesComeBeforePostedOnes",
     [] {
         Handlers keep;
         UiThread ui;
         Log log;
         HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
         HWND w = ui.Run([&] {
             return MakeWindow(keep, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
                 if (m == kBlock)
                     WaitForSingleObject(release, kWaitMs);
                 else if (m == kA || m == kB)
                     log.Add(m, wp);
                 return std::nullopt;
             });
         });
         // kBlock holds the UI thread in its handler, so the posted kA and the sent kB both queue
         // up behind it.
         PostMessage(w, kBlock, 0, 0);
         PostMessage(w, kA, 1, 0); // posted first ...
         // The count is read before the sender starts, so WaitForQueueMove sees the send arrive.
         const uint64_t before = ThreadQueue::Find(ui.Id())->WakeCount();
         std::thread sender([&] { SendMessage(w, kB, 2, 0); }); // ... sent later
         WaitForQueueMove(ui.Id(), before);
         // Release comes only once the send is queued, so the test checks priority rather than
         // timing.
         SetEvent(release);
         sender.join();
         ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() == 2; }));
         // kB was sent after kA was posted, yet it is handled first.
         EXPECT_EQ((std::vector<UINT>{kB, kA}), log.Messages());
         ui.Run([&] { DestroyWindow(w); });
         CloseHandle(release);
     }},
    {"AModalLoopServesSends",
     [] {
         Handlers keep;
         UiThread ui;
         std::atomic<bool> inModal{false}, servedInModal{false};
         HWND w = ui.Run([&] {
             return MakeWindow(keep, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 // A nested GetMessage loop inside the handler. It ends after dispatching kB, or
                 // when GetMessage returns 0 or less.
                 if (m == kBlock) { // a modal loop of its own, as a dialog runs
                     inModal = true;
                     bool ended = false;
                     while (!ended) {
                         MSG msg;
                         if (GetMessage(&msg, nullptr, 0, 0) <= 0)
                             break;
                         ended = msg.message == kB;
                         DispatchMessage(&msg);
                     }
                     inModal = false;
                 } else if (m == kA) {
                     servedInModal = inModal.load();
                     return 5;
                 }
                 return std::nullopt;
             });
         });
         PostMessage(w, kBlock, 0, 0);
         const DWORD start = GetTickCount();
         // Waits up to kWaitMs for the modal loop to start.
         while (!inModal && GetTickCount() - start < kWaitMs)
             Sleep(1);
         EXPECT_EQ(5, SendMessage(w, kA, 0, 0));
         EXPECT_TRUE(servedInModal);
         // Posting kB ends the modal loop, so the UI thread can run DestroyWindow.
         PostMessage(w, kB, 0, 0);
         ui.Run([&] { DestroyWindow(w); });
     }},
    {"AWindowDestroyedWhileTheSenderWaitsAnswersZero",
     [] {
         Handlers keep;
         UiThread ui;
         std::atomic<bool> reached{false};
         HANDLE entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
         HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
         HWND w = ui.Run([&] {
             return MakeWindow(keep, [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 // Signals that it is busy, waits for release, then destroys its own window while
                 // the cross-thread send is still pending.
                 if (m == kBlock) {
                     SetEvent(entered);
                     WaitForSingleObject(release, kWaitMs);
                     DestroyWindow(h);
                 } else if (m == kA) {
                     reached = true;
                     return 7;
                 }
                 return std::nullopt;
             });
         });
         PostMessage(w, kBlock, 0, 0);
         ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, kWaitMs)); // busy before the send comes
         const uint64_t before = ThreadQueue::Find(ui.Id())->WakeCount();
         LRESULT answer = -1;
         std::thread sender([&] { answer = SendMessage(w, kA, 0, 0); });
         WaitForQueueMove(ui.Id(), before);
         SetEvent(release);
         sender.join();
         // The pending send answers 0 and the kA handler never runs.
         EXPECT_EQ(0, answer);
         EXPECT_FALSE(reached);
         // The dead handle answers sends with 0 and refuses posts.
         EXPECT_EQ(0, SendMessage(w, kA, 0, 0)); // and so does the handle afterwards
         EXPECT_FALSE(PostMessage(w, kA, 0, 0));
         CloseHandle(release);
         CloseHandle(entered);
     }},
    {"AWindowWhoseThreadEndsAnswersZero",
     [] {
         Handlers keep;
         HWND w = nullptr;
         {
             UiThread ui;
             // The UiThread ends at this block's close, and its window is gone with it.
             w = ui.Run(
                 [&] { return MakeWindow(keep, [](HWND, UINT, WPARAM, LPARAM) { return std::nullopt; }); });
         }
         EXPECT_FALSE(IsWindow(w));
         EXPECT_EQ(0, SendMessage(w, kA, 0, 0));
     }},
};

class SendMessageSemantics : public ::testing::TestWithParam<Scenario> {};

// Each scenario owns its windows and threads and cleans them up inside run.
TEST_P(SendMessageSemantics, Holds) {
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Table, SendMessageSemantics, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- timers ----

struct ClockScope {
    // Installs the manual clock for one test; the destructor takes it out again.
    ClockScope() { SetTestClock(&clock); }
    ~ClockScope() { SetTestClock(nullptr); }
    ManualTestClock clock;
};

TEST(WindowTimers, MergeComeAfterPostedMessagesAndAreReplacedById) {
    ClockScope scope;
    Handlers keep;
    Log log;
    HWND w = MakeWindow(keep, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER || m == kA)
            log.Add(m, wp);
        return std::nullopt;
    });
    ASSERT_EQ(7u, SetTimer(w, 7, 100, nullptr));
    // With a 100 ms period, 1000 ms is ten periods unread, yet only one WM_TIMER arrives.
    scope.clock.Advance(1000); // ten periods pass unread
    PostMessage(w, kA, 0, 0);
    MSG msg;
    // Drains the window's queue. The timer comes out after kA, although kA was posted after the
    // timer fell due.
    while (PeekMessage(&msg, w, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    // One merged WM_TIMER, after the message posted later.
    ASSERT_EQ(2u, log.Entries().size());
    EXPECT_EQ(kA, log.Entries()[0].message);
    EXPECT_EQ(WM_TIMER, log.Entries()[1].message);
    EXPECT_EQ(7u, log.Entries()[1].wParam);

    // Setting id 7 again replaces the period with 500: nothing arrives at 400 ms, and one message
    // arrives at 500 ms.
    ASSERT_EQ(7u, SetTimer(w, 7, 500, nullptr)); // the same id: a new period, not a second timer
    scope.clock.Advance(400);
    EXPECT_FALSE(PeekMessage(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    scope.clock.Advance(100);
    EXPECT_TRUE(PeekMessage(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE));

    DestroyWindow(w); // its timers go with it
    scope.clock.Advance(1000);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // After destruction no timer message arrives, and SetTimer on the dead handle fails.
    EXPECT_FALSE(SetTimer(w, 8, 10, nullptr));
}

// ---- creation and destruction ----

TEST(WindowLifetime, DestroyInsideItsOwnHandlerNotifiesParentThenChildren) {
    Handlers keep;
    std::vector<std::string> order;
    auto logger = [&](const char* who) {
        // who is captured by value because the returned handler outlives this call.
        return [&, who](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_DESTROY)
                order.push_back(std::string(who) + " destroy");
            if (m == WM_NCDESTROY)
                order.push_back(std::string(who) + " ncdestroy");
            if (m == kA) {
                // The window destroys itself inside its own kA handler. The expected order is
                // parent WM_DESTROY, child WM_DESTROY, child WM_NCDESTROY, parent WM_NCDESTROY.
                // IsWindow is already false inside the handler, and the return value 3 still
                // reaches the sender.
                DestroyWindow(h);
                order.push_back(IsWindow(h) ? "still there" : "gone");
                return 3;
            }
            return std::nullopt;
        };
    };
    HWND parent = MakeWindow(keep, logger("parent"));
    HWND child = MakeWindow(keep, logger("child"), parent, RECT{10, 10, 20, 20});
    ASSERT_TRUE(child);
    // kB stays queued for the destroyed parent; dispatching it later returns 0.
    PostMessage(parent, kB, 0, 0); // left waiting for a window that will be gone
    EXPECT_EQ(3, SendMessage(parent, kA, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"parent destroy", "child destroy", "child ncdestroy",
                                        "parent ncdestroy", "gone"}),
              order);
    EXPECT_FALSE(IsWindow(child));
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, nullptr, kB, kB, PM_REMOVE));
    EXPECT_EQ(0, DispatchMessage(&msg)); // dropped, not a call into a dead window
}

TEST(WindowLifetime, CreationRefusedByTheWindowGivesNoHandle) {
    Handlers keep;
    Log log;
    HWND w = MakeWindow(keep, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        log.Add(m);
        // Returning -1 from WM_CREATE refuses creation: no handle, though WM_DESTROY is still
        // sent.
        return m == WM_CREATE ? std::optional<LRESULT>(-1) : std::nullopt;
    });
    EXPECT_EQ(nullptr, w);
    EXPECT_TRUE(log.Has(WM_DESTROY));
    // An unregistered class gives no handle either.
    EXPECT_EQ(nullptr,
              CreateWindowEx(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
}

TEST(WindowLifetime, OnlyTheOwnerThreadDestroys) {
    Handlers keep;
    UiThread ui;
    HWND w =
        ui.Run([&] { return MakeWindow(keep, [](HWND, UINT, WPARAM, LPARAM) { return std::nullopt; }); });
    // DestroyWindow from a thread other than the owner fails and leaves the window alive; the
    // owner thread succeeds.
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_TRUE(IsWindow(w));
    EXPECT_TRUE(ui.Run([&] { return DestroyWindow(w); }));
}

// ---- attributes and lookup ----

TEST(WindowAttributes, UserDataTextTreeAndLookup) {
    Handlers keep;
    HWND top = MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 100, 100}, WS_VISIBLE, u"Main Title");
    // The HMENU argument carries the child's control id, here 11.
    HWND a = CreateWindowEx(0, kClass, u"a", WS_CHILD, 0, 0, 10, 10, top, reinterpret_cast<HMENU>(11),
                            nullptr, keep.Keep(nullptr));
    HWND b = CreateWindowEx(0, kClass, u"b", WS_CHILD, 0, 0, 10, 10, top, reinterpret_cast<HMENU>(12),
                            nullptr, keep.Keep(nullptr));
    EXPECT_EQ(top, GetParent(a));
    // Children are listed newest first, so b comes before a.
    EXPECT_EQ(b, GetWindow(top, GW_CHILD)); // the newest child is on top
    EXPECT_EQ(a, GetWindow(b, GW_HWNDNEXT));
    EXPECT_EQ(a, GetDlgItem(top, 11));
    EXPECT_EQ(12, GetDlgCtrlID(b));
    // Title lookup ignores case, and only top-level windows match.
    EXPECT_EQ(top, FindWindow(kClass, u"main title"));
    EXPECT_EQ(top, FindWindow(nullptr, u"Main Title"));
    EXPECT_EQ(nullptr, FindWindow(nullptr, u"a")); // children are not top-level windows

    // GWL_ID changes the control id that GetDlgItem searches by.
    SetWindowLong(a, GWL_ID, 99); // user data slots on the handler's own are separate
    EXPECT_EQ(a, GetDlgItem(top, 99));
    // An index past the extra bytes reads 0.
    EXPECT_EQ(0, GetWindowLong(a, 4096)); // beyond the extra bytes
    EXPECT_TRUE(SetWindowText(a, u"new text"));
    EXPECT_EQ(u"new text", GetWindowTextString(a));
    char16_t small[4];
    // A 4-character buffer takes 3 characters plus the terminator, and the call returns 3.
    EXPECT_EQ(3, GetWindowText(a, small, 4));
    EXPECT_EQ(std::u16string(u"new"), small);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(a));
}

TEST(WindowAttributes, FocusMovesWithMessagesOnTheThread) {
    Handlers keep;
    Log log;
    auto h = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SETFOCUS || m == WM_KILLFOCUS)
            log.Add(m);
        return std::nullopt;
    };
    HWND one = MakeWindow(keep, h);
    HWND two = MakeWindow(keep, h);
    // SetFocus returns the previous focus. The log shows one gaining focus, one losing it, then
    // two gaining it.
    EXPECT_EQ(nullptr, SetFocus(one));
    EXPECT_EQ(one, SetFocus(two));
    EXPECT_EQ(two, GetFocus());
    EXPECT_EQ((std::vector<UINT>{WM_SETFOCUS, WM_KILLFOCUS, WM_SETFOCUS}), log.Messages());
    DestroyWindow(two);
    // Destroying the focused window leaves no focus.
    EXPECT_EQ(nullptr, GetFocus());
    DestroyWindow(one);
}

} // namespace
