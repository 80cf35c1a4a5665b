// The screen the windows share: painting, z-order, input routing, screen changes, tap-and-hold and
// the wait cursor.
#include "WindowTestSupport.h"

#include "platform/kernel/Time.h"

#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/DirectDrawClipper.h"
#include "platform/gfx/Gdi.h"
#include "platform/window/Cursor.h"
#include "platform/window/Gesture.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowServer.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace wintest;

namespace {

constexpr UINT kA = WM_APP + 1;

// A window that paints itself in one colour.
Handler Painter(COLORREF color) {
    return [color](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH brush = CreateSolidBrush(color);
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(h, &ps);
        return 0;
    };
}

void PumpPaints() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

TEST(WindowScreen, WindowsAboveAndChildrenAreClippedOut) {
    // The bare screen is painted afresh: an earlier test of this process may have drawn on it.
    InvalidateRect(nullptr, nullptr, TRUE);
    Handlers keep;
    HWND back = MakeWindow(keep, Painter(RGB(255, 0, 0)), nullptr, RECT{0, 0, 200, 200});
    HWND front = MakeWindow(keep, Painter(RGB(0, 0, 255)), nullptr, RECT{100, 100, 300, 300});
    HWND child = MakeWindow(keep, Painter(RGB(0, 255, 0)), back, RECT{10, 10, 50, 50});
    PumpPaints();
    EXPECT_EQ(0xFF0000u, PaintedPixel(60, 60));   // back only
    EXPECT_EQ(0x0000FFu, PaintedPixel(150, 150)); // overlap: the front window
    EXPECT_EQ(0x00FF00u, PaintedPixel(20, 20));   // the child over its parent
    EXPECT_EQ(0x000000u, PaintedPixel(400, 400)); // bare screen

    // A DirectDraw clipper bound to the back window gets the same visible parts.
    DirectDrawClipper clipper;
    clipper.SetHWnd(0, back);
    const auto rects = clipper.Rects();
    ASSERT_TRUE(rects);
    int area = 0;
    for (const RECT& r : *rects)
        area += (r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(200 * 200 - 100 * 100 - 40 * 40, area);

    SetForegroundWindow(back);
    PumpPaints();
    EXPECT_EQ(0xFF0000u, PaintedPixel(150, 150));
    EXPECT_EQ(back, GetForegroundWindow());

    ShowWindow(back, SW_HIDE);
    PumpPaints();
    EXPECT_EQ(0x0000FFu, PaintedPixel(150, 150));
    EXPECT_EQ(0x000000u, PaintedPixel(60, 60)); // what the hidden window covered is bare again

    MoveWindow(front, 0, 0, 50, 50, TRUE);
    PumpPaints();
    EXPECT_EQ(0x0000FFu, PaintedPixel(25, 25));
    EXPECT_EQ(0x000000u, PaintedPixel(150, 150));
    DestroyWindow(front);
    DestroyWindow(back);
    (void)child;
}

// A thread sent work by another (a worker's notification) draws straight on the primary surface, as
// the lists do, and then waits for messages that may not come for a long time: what it drew is on
// the presented frame all the same.
TEST(WindowScreen, WhatAHandlerOfASentMessageDrawsIsShownAtOnce) {
    std::shared_ptr<DirectDraw> dd;
    ASSERT_EQ(DirectDrawCreate(&dd), DD_OK);
    const DDSurfacePtr primary = PrimarySurface(*dd);
    ASSERT_NE(primary, nullptr);
    Handlers keep;
    HWND w = MakeWindow(
        keep,
        [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (m != kA)
                return Painter(RGB(0, 0, 255))(h, m, wp, lp);
            DDBLTFX fx;
            fx.dwFillColor = 0xF800; // red
            const RECT r{10, 10, 60, 60};
            return primary->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
        },
        nullptr, RECT{0, 0, 100, 100});
    PumpPaints();
    ASSERT_EQ(0x0000FFu, ShownPixel(30, 30));
    std::atomic<LRESULT> answer{-1};
    std::thread worker([&] { answer = SendMessage(w, kA, 0, 0); });
    ASSERT_TRUE(PumpUntil([&] { return answer != -1; }));
    worker.join();
    EXPECT_EQ(1, answer);
    ASSERT_NE(0x0000FFu, PaintedPixel(30, 30)) << "the handler did not draw";
    EXPECT_EQ(PaintedPixel(30, 30), ShownPixel(30, 30)) << "drawn, but not shown";
    DestroyWindow(w);
    PumpPaints();
}

// Painting holds the screen while it asks the window table for the clip; creating a window of the
// default size reads the screen size. Both at once on two threads keep one lock order (a
// ThreadSanitizer run reports any cycle between the two locks even when no deadlock happens).
TEST(WindowScreen, CreatingDefaultSizedWindowsWhileAnotherThreadPaints) {
    Handlers keep;
    HWND painted = MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 100, 100});
    ASSERT_TRUE(painted);
    auto created = std::make_shared<std::promise<int>>();
    auto done = created->get_future();
    // Detached: were it deadlocked, the test must still end (with a failure).
    std::thread([created] {
        RegisterTestClass();
        int made = 0;
        for (int i = 0; i < 50; ++i) {
            HWND w = CreateWindowEx(0, kClass, u"", WS_POPUP, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr,
                                    nullptr, nullptr, nullptr);
            made += w ? 1 : 0;
            DestroyWindow(w);
        }
        created->set_value(made);
    }).detach();
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    RECT all{0, 0, 100, 100};
    for (int i = 0; i < 50; ++i) {
        HDC dc = GetDC(painted);
        FillRect(dc, &all, green);
        ReleaseDC(painted, dc);
    }
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::milliseconds(kWaitMs)))
        << "window creation is stuck behind painting";
    EXPECT_EQ(50, done.get());
    DeleteObject(green);
    DestroyWindow(painted);
}

TEST(WindowScreen, DefaultErasesWithTheClassBrushOnlyWhereInvalid) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = u"NzBrushWindow";
    wc.hbrBackground = red;
    ASSERT_TRUE(RegisterClass(&wc));
    EXPECT_FALSE(RegisterClass(&wc)); // the name is taken
    HWND w = CreateWindowEx(0, u"NzBrushWindow", u"", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                            nullptr);
    UpdateWindow(w);
    EXPECT_EQ(0xFF0000u, PaintedPixel(90, 90));
    HDC dc = GetDC(w);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, blue);
    ReleaseDC(w, dc);
    RECT part{0, 0, 10, 10};
    InvalidateRect(w, &part, TRUE);
    UpdateWindow(w);
    EXPECT_EQ(0xFF0000u, PaintedPixel(5, 5));
    EXPECT_EQ(0x0000FFu, PaintedPixel(50, 50));
    RECT update;
    EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
    DestroyWindow(w);
    DeleteObject(blue);
    DeleteObject(red);
}

TEST(WindowInput, PenAndKeysReachTheOwningThread) {
    Handlers keep;
    UiThread ui;
    Log log;
    std::atomic<DWORD> wrongThread{0};
    auto record = [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (GetCurrentThreadId() != ui.Id())
            wrongThread = GetCurrentThreadId();
        if ((m >= WM_MOUSEMOVE && m <= WM_LBUTTONUP) || m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR)
            log.Add(m, wp, lp);
        return std::nullopt;
    };
    HWND top = ui.Run([&] { return MakeWindow(keep, record, nullptr, RECT{40, 60, 240, 260}); });
    HWND child = ui.Run([&] {
        HWND c = MakeWindow(keep, record, top, RECT{100, 100, 150, 150});
        SetFocus(c);
        return c;
    });
    WindowServer& server = WindowServer::Instance();
    server.PenMove(50, 70); // no pen on the screen: nothing
    server.PenDown(50, 70);
    server.PenMove(52, 75);
    server.PenUp(52, 75);
    server.KeyPress(VK_DOWN);
    server.TypeText(u"h");
    server.Tap(145, 165); // on the child: (5, 5) in its client area
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() == 8; }));
    const auto e = log.Entries();
    EXPECT_EQ((std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_KEYDOWN, WM_KEYUP, WM_CHAR,
                                 WM_LBUTTONDOWN, WM_LBUTTONUP}),
              log.Messages());
    EXPECT_EQ(MK_LBUTTON, e[0].wParam);
    EXPECT_EQ(10, GET_X_LPARAM(e[0].lParam));
    EXPECT_EQ(10, GET_Y_LPARAM(e[0].lParam));
    EXPECT_EQ(15, GET_Y_LPARAM(e[1].lParam));
    EXPECT_EQ(VK_DOWN, e[3].wParam);
    EXPECT_EQ(u'h', e[5].wParam);
    EXPECT_EQ(5, GET_X_LPARAM(e.back().lParam));
    EXPECT_EQ(0u, wrongThread.load());

    // With capture, the pen goes to the capturing window wherever it is.
    ui.Run([&] { SetCapture(child); });
    const size_t before = log.Entries().size();
    server.Tap(45, 65);
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() == before + 2; }));
    EXPECT_EQ(-95, GET_X_LPARAM(log.Entries()[before].lParam));
    ui.Run([&] {
        ReleaseCapture();
        DestroyWindow(top);
    });
}

// Shift and Control count as the thread reads the keys, not as they are now: keys typed while the
// thread was busy keep their modifiers. Control with a letter types its control character; the wheel
// and the middle button go to the window under the pointer.
TEST(WindowInput, ModifiersGoWithTheKeysInOrderAndTheWheelAndMiddleButtonReachTheWindowUnderThePointer) {
    Handlers keep;
    UiThread ui;
    Log log;
    struct Seen {
        UINT msg;
        WPARAM wParam;
        bool shift, control;
    };
    std::mutex mu;
    std::vector<Seen> seen;
    auto record = [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_MOUSEWHEEL || m == WM_MBUTTONDOWN) {
            std::lock_guard lock(mu);
            seen.push_back(Seen{m, wp, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0});
            log.Add(m, wp, lp);
        }
        return std::nullopt;
    };
    HWND top = ui.Run([&] {
        HWND w = MakeWindow(keep, record, nullptr, RECT{40, 60, 240, 260});
        SetForegroundWindow(w);
        SetFocus(w);
        return w;
    });
    // The thread is kept busy while the keys come.
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::function<void()> busy = [&] { WaitForSingleObject(go, wintest::kWaitMs); };
    ui.RunLater(&busy);
    WindowServer& server = WindowServer::Instance();
    server.KeyPress(VK_TAB, VK_SHIFT);
    server.KeyPress(VK_TAB);
    server.KeyPress('V', VK_CONTROL);
    server.Wheel(140, 160, -2);
    server.MiddleClick(50, 70);
    server.Wheel(5, 5, 1); // over no window of the thread
    SetEvent(go);
    auto keysOf = [&](UINT m, WPARAM wp) {
        std::lock_guard lock(mu);
        std::vector<std::pair<bool, bool>> out;
        for (const Seen& s : seen)
            if (s.msg == m && s.wParam == wp)
                out.emplace_back(s.shift, s.control);
        return out;
    };
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() >= 10; }));
    ui.Run([] {}); // whatever else was queued has been read
    EXPECT_EQ(keysOf(WM_KEYDOWN, VK_TAB),
              (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
    EXPECT_EQ(keysOf(WM_KEYDOWN, 'V'), (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_EQ(keysOf(WM_CHAR, 0x16).size(), 1u); // Ctrl+V, typed as the V key was read
    std::vector<MSG> pointer;
    for (const MSG& e : log.Entries())
        if (e.message == WM_MOUSEWHEEL || e.message == WM_MBUTTONDOWN)
            pointer.push_back(e);
    ASSERT_EQ(pointer.size(), 2u);
    EXPECT_EQ(pointer[0].message, WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(pointer[0].wParam), -2 * WHEEL_DELTA);
    EXPECT_EQ(GET_X_LPARAM(pointer[0].lParam), 140); // screen coordinates
    EXPECT_EQ(pointer[1].message, WM_MBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(pointer[1].lParam), 10); // client coordinates
    EXPECT_EQ(GET_Y_LPARAM(pointer[1].lParam), 10);
    CloseHandle(go);
    ui.Run([&] { DestroyWindow(top); });
}

TEST(WindowInput, HostWindowEventsAndScreenResizeReachTheMainWindow) {
    Handlers keep;
    UiThread ui;
    Log log;
    HWND main = ui.Run([&] {
        return MakeWindow(
            keep,
            [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
                if (m == WM_CLOSE || m == WM_SIZE || m == WM_SETTINGCHANGE)
                    log.Add(m, wp, lp);
                return m == WM_CLOSE ? std::optional<LRESULT>(0) : std::nullopt;
            },
            nullptr, RECT{0, 0, CW_USEDEFAULT, 0});
    });
    ASSERT_TRUE(main);
    RECT r;
    GetWindowRect(main, &r);
    EXPECT_EQ(Screen::Instance().Width(), r.right); // a default-sized frame covers the screen
    EXPECT_EQ(main, WindowServer::Instance().MainWindow());

    WindowServer::Instance().InjectInput(ScreenInput{ScreenInput::Kind::Minimize});
    WindowServer::Instance().InjectInput(ScreenInput{ScreenInput::Kind::Close});
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() == 2; }));
    EXPECT_EQ(WM_SIZE, log.Entries()[0].message);
    EXPECT_EQ(SIZE_MINIMIZED, log.Entries()[0].wParam);
    EXPECT_EQ(WM_CLOSE, log.Entries()[1].message);

    const ScreenMode original{Screen::Instance().Width(), Screen::Instance().Height(),
                              Screen::Instance().Dpi()};
    Screen::Instance().Resize(ScreenMode{240, 320, 96});
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() == 4; }));
    EXPECT_EQ(WM_SIZE, log.Entries()[2].message);
    EXPECT_EQ(SIZE_RESTORED, log.Entries()[2].wParam);
    EXPECT_EQ(240, LOWORD(log.Entries()[2].lParam));
    EXPECT_EQ(320, HIWORD(log.Entries()[2].lParam));
    EXPECT_EQ(WM_SETTINGCHANGE, log.Entries()[3].message);
    ui.Run([&] { DestroyWindow(main); });
    Screen::Instance().Resize(original);
}

// ---- tap-and-hold ----

struct HoldCase {
    const char* name;
    std::function<void(WindowServer&)> afterDown; // input right after the pen-down
    DWORD gesture;
    std::vector<UINT> laterMessages; // what the window still gets after the gesture call
    bool liftAfterHold;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class TapAndHold : public ::testing::TestWithParam<HoldCase> {};

// Pen messages carry the times of the pen's events, however late their thread reads them.
TEST(PenTimes, ArriveWithTheirMessages) {
    Handlers keep;
    UiThread ui;
    std::mutex mu;
    std::vector<DWORD> times;
    ui.Run([&] {
        return MakeWindow(
            keep,
            [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (m >= WM_MOUSEMOVE && m <= WM_LBUTTONUP) {
                    std::lock_guard lock(mu);
                    times.push_back(GetMessageTime());
                }
                return std::nullopt;
            },
            nullptr, RECT{0, 0, 200, 200});
    });
    const DWORD down = GetTickCount() + 5000;
    WindowServer& server = WindowServer::Instance();
    server.PenDown(50, 50, down);
    server.PenMove(52, 52, down + 40);
    server.PenUp(52, 52, down + 120);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard lock(mu);
        return times.size() == 3;
    }));
    EXPECT_EQ((std::vector<DWORD>{down, down + 40, down + 120}), times);
}

TEST_P(TapAndHold, ReportsTheGestureWithoutSwallowingInput) {
    const HoldCase& c = GetParam();
    Handlers keep;
    UiThread ui;
    Log log;
    std::atomic<int> result{-1};
    ui.Run([&] {
        return MakeWindow(keep, [&](HWND h, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
            if (m == WM_LBUTTONDOWN) {
                SHRGINFO info;
                info.cbSize = 20; // the platform's record size is accepted too
                info.hwndClient = h;
                info.ptDown = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                info.dwFlags = SHRG_RETURNCMD;
                result = static_cast<int>(SHRecognizeGesture(&info));
            } else if (m == WM_MOUSEMOVE || m == WM_LBUTTONUP) {
                log.Add(m);
            }
            return std::nullopt;
        });
    });
    WindowServer& server = WindowServer::Instance();
    server.PenDown(50, 50);
    c.afterDown(server);
    ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
    EXPECT_EQ(c.gesture, static_cast<DWORD>(result.load()));
    if (c.liftAfterHold)
        server.PenUp(51, 51);
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() == c.laterMessages.size(); }));
    EXPECT_EQ(c.laterMessages, log.Messages());
}

const HoldCase kHoldCases[] = {
    {"HeldStillGivesTheGesture",
     [](WindowServer& s) { s.PenMove(51, 51); },
     GN_CONTEXTMENU,
     {WM_MOUSEMOVE, WM_LBUTTONUP},
     true},
    {"LiftedEarlyGivesNothing", [](WindowServer& s) { s.PenUp(50, 50); }, 0, {WM_LBUTTONUP}, false},
    // The release is measured by its own time: one after the hold is a hold even when it is
    // already waiting as the gesture is looked at.
    {"ReleasedAfterTheHoldGivesTheGesture",
     [](WindowServer& s) { s.PenUp(50, 50, s.Pen().downTick + kTapAndHoldMs + 100); },
     GN_CONTEXTMENU,
     {WM_LBUTTONUP},
     false},
    {"MovedAwayGivesNothing",
     [](WindowServer& s) {
         s.PenMove(90, 50);
         s.PenUp(90, 50);
     },
     0,
     {WM_MOUSEMOVE, WM_LBUTTONUP},
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TapAndHold, ::testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A box that comes up from another thread while the pen is held on a window takes the press: the
// hold gives no gesture, however long the pen stays, and the release reaches nobody. The clock
// stands still, so only the release's own time could complete the hold.
TEST(TapAndHoldUnderABox, ABoxFromAnotherThreadEndsTheHoldWithoutTheGesture) {
    struct ClockScope {
        ClockScope() { SetTestClock(&clock); }
        ~ClockScope() { SetTestClock(nullptr); }
        ManualTestClock clock;
    } frozen;
    // The waits below are guarded by the real clock: the test clock does not move.
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    };
    Handlers keep;
    UiThread ui;
    Log log;
    std::atomic<bool> holding{false};
    std::atomic<int> result{-1};
    ui.Run([&] {
        return MakeWindow(keep, [&](HWND h, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
            if (m == WM_LBUTTONDOWN) {
                SHRGINFO info;
                info.cbSize = sizeof info;
                info.hwndClient = h;
                info.ptDown = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                info.dwFlags = SHRG_RETURNCMD;
                holding = true;
                result = static_cast<int>(SHRecognizeGesture(&info));
            } else if (m == WM_LBUTTONUP) {
                log.Add(m);
            }
            return std::nullopt;
        });
    });
    WindowServer& server = WindowServer::Instance();
    server.PenDown(50, 50);
    ASSERT_TRUE(waitFor([&] { return holding.load(); }));
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = ShowScreenMessageBox(nullptr, u"Busy", u"Took the pen", MB_OK); });
    HWND box = nullptr;
    const bool shown = waitFor([&] {
        box = FindWindowOfThisProcess(kMessageBoxClass, u"Took the pen");
        return box && IsWindowVisible(box);
    });
    server.PenUp(50, 50, server.Pen().downTick + kTapAndHoldMs + 100);
    const bool ended = waitFor([&] { return result != -1; });
    if (box)
        server.KeyPress(VK_RETURN);
    worker.join();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(ended);
    EXPECT_EQ(0, result.load()) << "the hold under the box gave the gesture";
    EXPECT_EQ(IDOK, answer.load());
    ui.Run([] { return 0; }); // what the window was given has been handled
    EXPECT_TRUE(log.Entries().empty()) << "the release of the taken press reached the window";
}

TEST(TapAndHoldRecord, RefusesABadRecord) {
    SHRGINFO info;
    info.cbSize = 3;
    EXPECT_EQ(0u, SHRecognizeGesture(&info));
    EXPECT_EQ(0u, SHRecognizeGesture(nullptr));
}

TEST(WaitCursor, ShowsAMarkOverWhatWindowsPaintMeanwhile) {
    Handlers keep;
    COLORREF color = RGB(255, 255, 0);
    HWND w = MakeWindow(
        keep, [&](HWND h, UINT m, WPARAM wp, LPARAM lp) { return Painter(color)(h, m, wp, lp); }, nullptr,
        RECT{0, 0, CW_USEDEFAULT, 0});
    PumpPaints();
    const int cx = Screen::Instance().Width() / 2, cy = Screen::Instance().Height() / 2;
    ASSERT_EQ(0xFFFF00u, ShownPixel(cx, cy - 2));
    HCURSOR arrow = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), arrow);
    EXPECT_EQ(LoadCursor(nullptr, IDC_WAIT), GetCursor());
    EXPECT_NE(0xFFFF00u, ShownPixel(cx, cy - 2));
    EXPECT_EQ(0xFFFF00u, PaintedPixel(cx, cy - 2)) << "the mark is no part of the window's pixels";
    // The window paints anew while the mark shows: the mark stays on top, and what the window
    // painted is what shows when the mark goes.
    color = RGB(0, 0, 255);
    InvalidateRect(w, nullptr, TRUE);
    PumpPaints();
    EXPECT_EQ(0x0000FFu, ShownPixel(cx - 40, cy));
    EXPECT_NE(0x0000FFu, ShownPixel(cx, cy - 2));
    SetCursor(arrow);
    EXPECT_EQ(0x0000FFu, ShownPixel(cx, cy - 2));
    EXPECT_EQ(nullptr, LoadCursor(nullptr, reinterpret_cast<LPCWSTR>(1)));
    DestroyWindow(w);
}

} // namespace
