// The DirectDraw window on the in-memory screen: set-up, the redraw timer, stylus routing to the
// panels, tap-and-hold, drawing and presenting panels, and tear-down.
#include "DDTestSupport.h"
#include "MessageBoxRecorder.h"
#include "WindowTestSupport.h"

#include "platform/kernel/Time.h"
#include "platform/window/WindowServer.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"
#include "ui/screens/DDWindow.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace ddtest;
using namespace wintest;

namespace {

// Panels are placed in window coordinates, so a pixel check adds kTop to a panel's y to find it on
// the screen.
constexpr int kTop = 40; // the DirectDraw window's top on the screen
// These values are in the same 16-bit form that ScreenPixel and PixelAt return, so the pixel
// checks compare them directly.
constexpr WORD kGreen = 0x07E0, kRed = 0xF800, kBlue = 0x001F;

// Each test opens the window itself through Open.
class DDWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureThreadQueue();
        // Deletes any view manager a previous test left, so that each test starts without one.
        DDViewManager::DeleteInstance();
    }
    void TearDown() override {
        // The DDWindow object goes before its parent frame, and the view manager singleton is
        // deleted after both.
        window.reset();
        // The frame stays null unless Open ran.
        if (frame)
            DestroyWindow(frame);
        DDViewManager::DeleteInstance();
        // Uninstalls the manual clock, so that a later test does not run on this test's clock.
        SetTestClock(nullptr);
    }

    // The frame covering the screen and the DirectDraw window below its top strip.
    void Open() {
        // The frame covers the whole screen, and the DirectDraw window takes everything below
        // kTop; the back buffer's height is therefore Height() - kTop, which the first test
        // checks.
        const int w = Screen::Instance().Width(), h = Screen::Instance().Height();
        // The frame's handler records only WM_VIEW_TAPHOLD; for every other message it returns no
        // value.
        frame = MakeWindow(
            keep,
            [this](HWND, UINT m, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
                if (m == WM_VIEW_TAPHOLD) {
                    tapHoldFrom = reinterpret_cast<HWND>(wParam);
                    // The point is copied out of lParam so that the test can check it after the
                    // message has returned.
                    tapHoldAt = *reinterpret_cast<const POINT*>(lParam);
                    ++tapHolds;
                    return 0;
                }
                return std::nullopt;
            },
            nullptr, RECT{0, 0, w, h});
        window = std::make_unique<DDWindow>();
        ASSERT_TRUE(window->Create(frame, RECT{0, kTop, w, h}, 1234));
        // This is the singleton that creating the window has readied.
        vm = DDViewManager::Instance();
    }

    // The view manager takes ownership of the new panel and returns a raw pointer, which is cast
    // back to P. With shared set, the panel draws into the view manager's back buffer; own-surface
    // tests call vm->AddPanel directly instead.
    template <class P = RecordingPanel> P* AddPanel(RECT r, bool shared = true) {
        auto* p = static_cast<P*>(vm->AddPanel(std::make_unique<P>()));
        // This is EXPECT rather than ASSERT, so the panel is still returned when Create fails.
        EXPECT_TRUE(p->Create(r.left, r.top, r.right, r.bottom));
        if (shared)
            p->SetSurface(vm->GetBackBuffer());
        return p;
    }

    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessage(window->GetSafeHwnd(), msg, wParam, lParam);
    }
    // The release carries wParam 0 because the button is no longer down; down and move carry
    // MK_LBUTTON, and a move without it reaches no panel, as the pen-input test shows.
    void Pen(UINT msg, int x, int y) { Send(msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y)); }

    // Timer ticks driven by this clock happen only when a test calls Advance.
    ManualTestClock clock; // installed by the tests that want it, until tear-down
    Handlers keep;
    HWND frame = nullptr;
    std::unique_ptr<DDWindow> window;
    DDViewManager* vm = nullptr;
    // These record the last WM_VIEW_TAPHOLD the frame received, and how many arrived.
    HWND tapHoldFrom = nullptr;
    POINT tapHoldAt{};
    int tapHolds = 0;
};

TEST_F(DDWindowTest, CreationReadiesTheViewManagerAndStartsTheSlowTimer) {
    Open();
    EXPECT_TRUE(vm->IsReady());
    EXPECT_FALSE(vm->IsInputReady()); // until the start-up screen ends
    EXPECT_EQ(frame, vm->GetFrameWindow());
    EXPECT_EQ(frame, window->GetParentWindow());
    EXPECT_EQ(window->GetSafeHwnd(), vm->GetDDWindow());
    EXPECT_EQ(DDWindow::kSlowTimerMs, window->GetTimerPeriod());
    ASSERT_TRUE(vm->GetBackBuffer());
    // The back buffer covers only the DirectDraw window, not the frame's top strip.
    EXPECT_EQ(Screen::Instance().Height() - kTop, vm->GetBackBuffer()->Height());
    EXPECT_GT(vm->GetTextHeight(), 0);
    EXPECT_GT(vm->GetAverageCharWidth(), 0);
    EXPECT_EQ(1, Scale(1));
    // A nonzero reply to WM_ERASEBKGND tells Windows that the background is erased, so no default
    // erase runs.
    EXPECT_EQ(1, SendMessage(window->GetSafeHwnd(), WM_ERASEBKGND, 0, 0));
}

TEST_F(DDWindowTest, WithoutDirectDrawTheWindowStaysButNothingRuns) {
    nztest::MessageBoxRecorder boxes;
    // Makes the next single DirectDraw creation fail. Resetting the count to 0 afterwards keeps
    // later creations working.
    DirectDraw::FailNextCreates(1);
    Open();
    DirectDraw::FailNextCreates(0);
    EXPECT_TRUE(IsWindow(window->GetSafeHwnd()));
    EXPECT_FALSE(vm->IsReady());
    EXPECT_FALSE(window->IsTimerRunning());
    ASSERT_EQ(1u, boxes.Count());
    // The box text ends in a code in parentheses; it differs from the "(5)" of the panel-surface
    // failure further down.
    EXPECT_EQ(u"Unable to launch render acceleration function.(0)", boxes.Boxes()[0].text);
    EXPECT_EQ(u"Hardware error", boxes.Boxes()[0].caption);
    EXPECT_EQ(MB_ICONEXCLAMATION, boxes.Boxes()[0].flags & MB_ICONMASK);
    // Input and timer messages are harmless.
    Pen(WM_LBUTTONDOWN, 5, 5);
    // Neither message may fail while the view manager is not ready.
    Send(WM_TIMER, DDWindow::ID_TIMER_DDWINDOW);
}

// The messages are sent in order, and period is the one expected afterwards; it is 0 where the
// messages leave the timer stopped.
struct TimerCase {
    const char* name;
    std::vector<UINT> messages; // WM_PAINT stands for an invalidated window being painted
    UINT period;
};
// gtest finds this PrintTo by argument lookup and prints the case name in failure output instead
// of the raw bytes.
void PrintTo(const TimerCase& c, std::ostream* os) {
    *os << c.name;
}

class DDWindowTimer : public DDWindowTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(DDWindowTimer, Period) {
    Open();
    for (UINT m : GetParam().messages) {
        // UpdateWindow sends WM_PAINT only when the update region is not empty, so the whole
        // window is invalidated first.
        if (m == WM_PAINT) {
            InvalidateRect(window->GetSafeHwnd(), nullptr, FALSE);
            UpdateWindow(window->GetSafeHwnd());
        } else {
            Send(m);
        }
    }
    // In the table below, a fast timer runs at 33 and a slow one at 100. A paint or a slow request
    // never lowers a running fast timer, but after a stop, either of them restarts the timer at
    // the slow period.
    EXPECT_EQ(GetParam().period, window->GetTimerPeriod());
}

INSTANTIATE_TEST_SUITE_P(
    Rates, DDWindowTimer,
    ::testing::Values(TimerCase{"Fast", {WM_DDTIMER_FAST}, 33},
                      TimerCase{"PaintDoesNotSlowFast", {WM_DDTIMER_FAST, WM_PAINT}, 33},
                      TimerCase{"SlowDoesNotSlowFast", {WM_DDTIMER_FAST, WM_DDTIMER_SLOW}, 33},
                      TimerCase{"Stop", {WM_DDTIMER_FAST, WM_DDTIMER_STOP}, 0},
                      TimerCase{"PaintRestartsSlow", {WM_DDTIMER_STOP, WM_PAINT}, 100},
                      TimerCase{"SlowRestartsSlow", {WM_DDTIMER_STOP, WM_DDTIMER_SLOW}, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DDWindowTest, TheTimerRedrawsAfterAPaintThenRunsAnimationsThenStops) {
    // The manual clock is installed before the window opens; from here on, ticks come only from
    // Advance.
    SetTestClock(&clock);
    Open();
    auto* panel = AddPanel(RECT{0, 0, 100, 50});
    panel->SetBackground(kGreen);
    vm->SetShownPanels({panel});
    // A paint only marks a redraw as pending, so the screen is not green yet.
    InvalidateRect(window->GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(window->GetSafeHwnd());
    ASSERT_TRUE(window->IsRedrawPending());
    EXPECT_NE(kGreen, ScreenPixel(10, kTop + 10));

    // One slow tick draws the pending redraw. The pixel at y 60 lies below the 50-high panel and
    // stays untouched.
    clock.Advance(DDWindow::kSlowTimerMs);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsRedrawPending(); }));
    EXPECT_EQ(kGreen, ScreenPixel(10, kTop + 10));
    EXPECT_NE(kGreen, ScreenPixel(10, kTop + 60));

    auto anim = std::make_unique<DDAnimation>(panel, 3, 6);
    anim->SetDistance(30);
    // The animation runs on fast ticks. Each Advance of kFastTimerMs gives one step, and the third
    // step reaches the distance 30, after which nothing is animating.
    vm->StartAnimation(std::move(anim));
    Send(WM_DDTIMER_FAST);
    for (int i = 0; i < 3; ++i) {
        clock.Advance(DDWindow::kFastTimerMs);
        // The cast makes the comparison unsigned, matching size().
        ASSERT_TRUE(PumpUntil([&] { return panel->steps.size() == static_cast<size_t>(i + 1); }));
    }
    EXPECT_EQ(30, panel->steps.back());
    EXPECT_FALSE(vm->IsAnimating());
    // The next tick finds nothing running and stops the timer.
    clock.Advance(DDWindow::kFastTimerMs);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsTimerRunning(); }));
}

// A panel that starts a fling on release, as the lists do.
class FlingPanel : public RecordingPanel {
public:
    // The owner's fling flag is set after the base class has recorded the release; the last check
    // of the pen-input test shows that this flag leaves the timer at the fast period.
    void OnLButtonUp(int x, int y) override {
        RecordingPanel::OnLButtonUp(x, y);
        GetOwner()->SetFlingActive(true);
    }
};

TEST_F(DDWindowTest, PenInputReachesTheTabAndTheActiveViewInTheirOwnCoordinates) {
    Open();
    auto* tab = AddPanel(RECT{0, 0, 480, 100});
    auto* list = AddPanel<FlingPanel>(RECT{0, 100, 480, 600});
    auto* hidden = AddPanel(RECT{0, 0, 480, 600});
    // With an input origin of {0, 100}, the list receives y minus 100, so the press at 150 arrives
    // as 50; the tab, at origin 0, receives the window's coordinates unchanged.
    list->SetInputOrigin(POINT{0, 100});
    // The invisible panel is shown but gets no events.
    hidden->SetVisible(false);
    vm->SetMainTab(tab);
    vm->SetActiveView(list);
    vm->SetShownPanels({tab, list, hidden});

    // Input starts blocked, as the first test shows with IsInputReady.
    Pen(WM_LBUTTONDOWN, 10, 150); // blocked until start-up ends
    EXPECT_TRUE(tab->events.empty());
    vm->SetInputBlocked(false);

    Pen(WM_LBUTTONDOWN, 10, 150);
    // The press captures the pen for the window, so that moves outside it still arrive; the
    // release frees the capture again.
    EXPECT_EQ(window->GetSafeHwnd(), GetCapture());
    Pen(WM_MOUSEMOVE, 12, 160);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(14, 170)); // the button is not down
    Pen(WM_LBUTTONUP, 12, 160);
    using E = RecordingPanel::Event;
    EXPECT_EQ((std::vector<E>{{'d', 10, 150}, {'m', 12, 160}, {'u', 12, 160}}), tab->events);
    EXPECT_EQ((std::vector<E>{{'d', 10, 50}, {'m', 12, 60}, {'u', 12, 60}}), list->events);
    EXPECT_TRUE(hidden->events.empty());
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ(DDWindow::kFastTimerMs, window->GetTimerPeriod()); // the fling flag
}

TEST_F(DDWindowTest, APressStopsAFlingButNotAnotherAnimation) {
    Open();
    vm->SetInputBlocked(false);
    auto* list = AddPanel(RECT{0, 0, 480, 600});
    auto* tab = AddPanel(RECT{0, 0, 480, 100});
    vm->SetActiveView(list);
    vm->SetShownPanels({list});
    list->row = 0; // on a row, yet a stopped fling gives no tap-and-hold

    // The tab's animation is not marked stoppable. While it alone runs, the whole press, move and
    // release are kept from the list, and the animation runs on.
    vm->StartAnimation(std::make_unique<DDAnimation>(tab, 30, 1));
    Pen(WM_LBUTTONDOWN, 10, 10);
    Pen(WM_MOUSEMOVE, 10, 20);
    Pen(WM_LBUTTONUP, 10, 20);
    EXPECT_TRUE(list->events.empty());
    EXPECT_TRUE(vm->IsAnimating());

    auto fling = std::make_unique<DDAnimation>(list, 30, 6);
    fling->SetStoppable(true);
    vm->StartAnimation(std::move(fling));
    vm->StartAnimation(std::make_unique<DDAnimation>(list, 5, 8));
    // This press stops both of the list's animations and reaches the list as a down. No
    // tap-and-hold follows, although the pen is on row 0.
    Pen(WM_LBUTTONDOWN, 10, 10);
    EXPECT_EQ((std::vector<RecordingPanel::Event>{{'d', 10, 10}}), list->events);
    EXPECT_EQ(0, tapHolds);
    // Both of the list's animations stopped; the tab's runs on.
    EXPECT_TRUE(vm->IsAnimating());
    // Returns false because no stoppable animation is left.
    EXPECT_FALSE(vm->StopFirstStoppable());
    vm->StopAnimations(tab);
    EXPECT_FALSE(vm->IsAnimating());
}

TEST_F(DDWindowTest, HoldingThePenOnARowSendsTapAndHoldToTheFrame) {
    Open();
    vm->SetInputBlocked(false);
    auto* list = AddPanel(RECT{0, 0, 480, 600});
    vm->SetActiveView(list);
    vm->SetShownPanels({list});
    // Pen events go through the window server in screen coordinates, so the test pumps messages
    // until they arrive.
    WindowServer& server = WindowServer::Instance();

    // Not on a row, or under an overlay: no recognition (the handler returns at once).
    for (bool overlay : {false, true}) {
        // Row -1 puts the pen on no row. In the overlay round, the pen is on row 0, and only the
        // overlay lock keeps recognition off.
        list->row = overlay ? 0 : -1;
        vm->SetOverlayLock(overlay);
        list->events.clear();
        server.PenDown(30, kTop + 40);
        ASSERT_TRUE(PumpUntil([&] { return !list->events.empty(); }));
        EXPECT_EQ(0, tapHolds);
        server.PenUp(30, kTop + 40);
        // Waits until both the down and the up have reached the list.
        ASSERT_TRUE(PumpUntil([&] { return list->events.size() == 2; }));
    }

    vm->SetOverlayLock(false);
    list->row = 0;
    server.PenDown(30, kTop + 40);
    // Keeping the pen down on a row sends one WM_VIEW_TAPHOLD to the frame. It names the
    // DirectDraw window and gives the point in window coordinates: screen y kTop + 40 arrives as
    // 40.
    ASSERT_TRUE(PumpUntil([&] { return tapHolds == 1; }));
    EXPECT_EQ(window->GetSafeHwnd(), tapHoldFrom);
    EXPECT_EQ(30, tapHoldAt.x);
    EXPECT_EQ(40, tapHoldAt.y);
    // The release that follows still reaches the list.
    server.PenUp(30, kTop + 40);
    ASSERT_TRUE(PumpUntil([&] { return !list->events.empty() && list->events.back().kind == 'u'; }));
}

TEST_F(DDWindowTest, PanelsDrawTheirBackgroundAndDebugFrameAtTheWindowsPlace) {
    Open();
    auto* panel = AddPanel(RECT{0, 0, 100, 50});
    panel->SetBackground(kGreen);
    panel->SetDebugFrame(true);
    // Redraw draws the panel and puts it on the screen. The debug frame is the one-pixel red edge
    // from (0, 0) to (99, 49), and the background fills the inside.
    panel->Redraw();
    EXPECT_EQ(kRed, ScreenPixel(0, kTop));
    EXPECT_EQ(kRed, ScreenPixel(99, kTop + 49));
    EXPECT_EQ(kGreen, ScreenPixel(1, kTop + 1));
    EXPECT_EQ(kGreen, ScreenPixel(98, kTop + 48));

    panel->SetBackground(kBlue);
    // A panel that is not drawable leaves the screen unchanged on Redraw, so the pixel stays
    // green.
    panel->SetDrawable(false);
    panel->Redraw();
    EXPECT_EQ(kGreen, ScreenPixel(50, kTop + 20));

    // A panel without owner neither draws nor presents.
    RecordingPanel loose;
    loose.Create(0, 0, 100, 50);
    loose.SetSurface(vm->GetBackBuffer());
    loose.SetBackground(kBlue);
    loose.Redraw();
    loose.Draw();
    // The back buffer is checked rather than the screen, which shows that Draw wrote nothing
    // either.
    EXPECT_EQ(kGreen, PixelAt(*vm->GetBackBuffer(), 50, 20));
}

TEST_F(DDWindowTest, PresentCopiesThePresentRectangleWhenAskedTo) {
    Open();
    auto* panel = AddPanel(RECT{0, 0, 200, 100});
    panel->SetBackground(kBlue);
    // Draw fills only the back buffer; the screen changes at PresentOnly.
    panel->Draw();
    panel->SetPresentByRects(false);
    // With present-by-rects off, only x 50 to 100 is copied to the screen, so x 60 turns blue and
    // x 10 does not.
    panel->SetPresentRect(RECT{50, 0, 100, 100});
    panel->PresentOnly();
    EXPECT_EQ(kBlue, ScreenPixel(60, kTop + 10));
    EXPECT_NE(kBlue, ScreenPixel(10, kTop + 10));
}

TEST_F(DDWindowTest, OwnSurfacePanelDrawsFromItsCornerAndReportsAFailedSurface) {
    Open();
    auto* own = static_cast<RecordingPanel*>(vm->AddPanel(std::make_unique<RecordingPanel>()));
    own->SetOwnSurface(true);
    ASSERT_TRUE(own->Create(100, 200, 300, 300));
    ASSERT_TRUE(own->GetSurface());
    // The surface is as wide as the panel: 300 - 100 = 200. Its draw rectangle starts at 0, the
    // surface's own corner.
    EXPECT_EQ(200, own->GetSurface()->Width());
    EXPECT_EQ(0, own->GetDrawRect().left);
    own->SetBackground(kBlue);
    own->Redraw();
    // The panel still appears at its place, x 100 to 299 and y 200 to 299 of the window. The right
    // edge is exclusive, so x 300 stays unchanged.
    EXPECT_EQ(kBlue, ScreenPixel(150, kTop + 250));
    EXPECT_EQ(kBlue, ScreenPixel(299, kTop + 299));
    EXPECT_NE(kBlue, ScreenPixel(300, kTop + 250));
    own->ReleaseSurfaces();
    EXPECT_FALSE(own->GetSurface());

    nztest::MessageBoxRecorder boxes;
    DirectDraw::FailNextCreates(1);
    // When the surface cannot be created, Create returns false and shows one box.
    EXPECT_FALSE(own->Create(0, 0, 50, 50));
    DirectDraw::FailNextCreates(0);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(u"Unable to launch render acceleration function.(5)", boxes.Boxes()[0].text);
    // A zero-width back buffer comes back empty without another box, so the count stays at 1.
    EXPECT_FALSE(CreateBackBuffer(vm->GetDirectDraw(), 0, 10));
    EXPECT_EQ(1u, boxes.Count());
}

TEST_F(DDWindowTest, LostAndBusySurfacesRecoverByTheNextRedraw) {
    Open();
    auto* panel = AddPanel(RECT{0, 0, 100, 50});
    vm->SetShownPanels({panel});
    panel->SetBackground(kGreen);
    // The back buffer reports itself busy three times; the same Redraw still gets the panel onto
    // the screen.
    vm->GetBackBuffer()->ForceStillDrawing(3);
    vm->Redraw();
    EXPECT_EQ(kGreen, ScreenPixel(10, kTop + 10));

    panel->SetBackground(kBlue);
    vm->GetBackBuffer()->ForceLost();
    vm->Redraw(); // lost: restored, nothing shown yet
    // DD_OK from IsLost means the surface is no longer lost.
    EXPECT_EQ(DD_OK, vm->GetBackBuffer()->IsLost());
    vm->Redraw();
    EXPECT_EQ(kBlue, ScreenPixel(10, kTop + 10));
}

TEST_F(DDWindowTest, ResizeTakesTheNewSharedSurfaceAndGrows) {
    Open();
    auto* shared = AddPanel(RECT{0, 50, 480, 600});
    auto* own = static_cast<RecordingPanel*>(vm->AddPanel(std::make_unique<RecordingPanel>()));
    own->SetOwnSurface(true);
    ASSERT_TRUE(own->Create(0, 0, 480, 600));
    const DDSurfacePtr ownSurface = own->GetSurface();
    DDSurfacePtr wider = CreateBackBuffer(vm->GetDirectDraw(), 640, 440);
    for (DDrawPanel* p : {static_cast<DDrawPanel*>(shared), static_cast<DDrawPanel*>(own)})
        p->Resize(wider, 160, -160);
    EXPECT_EQ(wider, shared->GetSurface());
    EXPECT_EQ(640, shared->GetRect().right);
    EXPECT_EQ(440, shared->GetDrawRect().bottom);
    EXPECT_EQ(50, shared->GetDrawRect().top);
    EXPECT_EQ(ownSurface, own->GetSurface());
    EXPECT_EQ(480, own->GetDrawRect().right); // never beyond its own surface
    EXPECT_EQ(440, own->GetDrawRect().bottom);
}

TEST_F(DDWindowTest, DestroyingTheWindowDeletesTheViewManagerAndItsPanels) {
    Open();
    AddPanel(RECT{0, 0, 10, 10});
    // The manager owns this panel-less animation, so the window's destruction must delete it.
    vm->StartAnimation(std::make_unique<DDAnimation>(nullptr, 5, 0));
    // Collects the debug output written during Destroy, which includes the destructors' traces.
    DebugCapture capture;
    window->Destroy();
    const std::string out = capture.Take();
    EXPECT_FALSE(DDViewManager::HasInstance());
    EXPECT_NE(std::string::npos, out.find("DDrawPanel::~DDrawPanel. \n"));
    EXPECT_NE(std::string::npos, out.find("DDAnimation::~DDAnimation. \n"));
}

// Steps that stop or start animations while the tick runs them.
class MeddlingPanel : public DDrawPanel {
public:
    // stopSelf stops every animation of this panel during its own step. startAnother, on the first
    // step only, starts a two-step animation without a panel, of the kind that is stepping.
    void OnAnimationStep(DDAnimation* a) override {
        ++steps;
        if (stopSelf)
            GetOwner()->StopAnimations(this);
        if (startAnother && steps == 1)
            GetOwner()->StartAnimation(std::make_unique<DDAnimation>(nullptr, 2, a->GetKind()));
    }
    int steps = 0;
    bool stopSelf = false;
    bool startAnother = false;
};

TEST_F(DDWindowTest, AStepMayStopOrStartAnimations) {
    Open();
    auto* stopper = static_cast<MeddlingPanel*>(vm->AddPanel(std::make_unique<MeddlingPanel>()));
    auto* starter = static_cast<MeddlingPanel*>(vm->AddPanel(std::make_unique<MeddlingPanel>()));
    stopper->stopSelf = true;
    starter->startAnother = true;
    vm->StartAnimation(std::make_unique<DDAnimation>(stopper, 10, 6));
    vm->StartAnimation(std::make_unique<DDAnimation>(stopper, 10, 7));
    vm->StartAnimation(std::make_unique<DDAnimation>(starter, 3, 6));
    // The first tick steps the stopper's first animation, which stops both of the stopper's
    // animations, so the second one never steps. The starter steps once and adds the two-step
    // animation.
    vm->Tick();
    EXPECT_EQ(1, stopper->steps); // the first step stopped both of its animations
    EXPECT_EQ(1, starter->steps);
    for (int i = 0; i < 5; ++i)
        vm->Tick();
    // The starter's three-step animation finishes within the following ticks, and so does the
    // panel-less one.
    EXPECT_EQ(3, starter->steps);
    EXPECT_FALSE(vm->IsAnimating());
    vm->Tick();
    // A tick that finds nothing animating stops the window's timer.
    EXPECT_FALSE(window->IsTimerRunning());
}

struct Press {
    DWORD down, up, duration;
};

TEST(PenTiming, APressLastsAtLeastOneMillisecond) {
    // The duration is up minus down in DWORD arithmetic, but never less than 1: equal times give
    // 1. The wrapped case 0x10 - 0xFFFFFFF0 gives 0x20 modulo 2^32. The speed is the distance
    // divided by the duration, for example 120 / 33.
    const Press cases[] = {{5000, 5000, 1}, {5000, 5001, 1}, {5000, 5033, 33}, {0xFFFFFFF0u, 0x10, 0x20}};
    for (const Press& c : cases) {
        EXPECT_EQ(c.duration, DDrawPanel::PressDuration(c.down, c.up)) << c.down << " " << c.up;
        EXPECT_DOUBLE_EQ(120.0 / c.duration, DDrawPanel::PenSpeed(120, c.down, c.up));
    }
}

} // namespace
