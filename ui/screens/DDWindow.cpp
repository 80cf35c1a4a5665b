/*
 * Hosts the DDViewManager singleton in a child window and feeds it the window's messages. Create
 * registers the class once per instance and passes this object as creation data; StaticProc stores
 * it in the window's user data at WM_NCCREATE and routes each later message to WindowProc.
 * WM_CREATE initializes the manager and WM_DESTROY frees it. Pen presses, moves and releases reach
 * the manager only when it is ready for input, and mostly only when it is not animating. One
 * timer, at a slow or a fast period, drives both the manager's ticks and the redraws that WM_PAINT
 * defers.
 */
#include "ui/screens/DDWindow.h"

#include "platform/window/Gesture.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"

namespace {
constexpr DWORD kGestureRecordSize = 20; // the platform's tap-and-hold record
}

DDWindow::~DDWindow() {
    Destroy();
}

// Messages that come before WM_NCCREATE find no object in the user data and go to DefWindowProc.
LRESULT DDWindow::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        auto* self = static_cast<DDWindow*>(cs->lpCreateParams);
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self)
            self->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<DDWindow*>(GetWindowLong(hwnd, GWL_USERDATA));
    return self ? self->WindowProc(msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

bool DDWindow::Create(HWND parent, const RECT& rect, UINT id, HINSTANCE instance) {
    WNDCLASS wc;
    if (!GetClassInfo(instance, kClassName, &wc)) {
        wc = WNDCLASS{};
        wc.lpfnWndProc = &DDWindow::StaticProc;
        wc.hInstance = instance;
        wc.lpszClassName = kClassName;
        RegisterClass(&wc);
    }
    return CreateWindowEx(0, kClassName, u"", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), instance, this) != nullptr;
}

void DDWindow::Destroy() {
    // IsWindow guards against a handle that is already gone; after WM_NCDESTROY, hwnd_ is null and
    // nothing is done.
    if (hwnd_ && IsWindow(hwnd_))
        DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

LRESULT DDWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The handle is copied first: a handler below can destroy the window and null hwnd_, and the
    // default processing at the end still needs the handle.
    const HWND hwnd = hwnd_;
    switch (msg) {
    case WM_CREATE:
        return OnCreate(reinterpret_cast<const CREATESTRUCT*>(lParam));
    case WM_DESTROY:
        // Default processing runs first, then the manager is torn down.
        DefWindowProc(hwnd, msg, wParam, lParam);
        OnDestroy();
        return 0;
    case WM_NCDESTROY: {
        const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
        // Clearing the user data and hwnd_ keeps later messages, and Destroy, from reaching this
        // object.
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        hwnd_ = nullptr;
        return r;
    }
    case WM_LBUTTONDOWN:
        OnLButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        OnCaptureChanged();
        return 0;
    case WM_TIMER:
        // Other timers go to default processing.
        if (wParam != ID_TIMER_DDWINDOW)
            break;
        OnTimer();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        // Returning 1 reports the background as erased, so nothing is painted under the manager's
        // drawing unless erase_ asks for the default.
        if (erase_)
            break;
        return 1;
    case WM_DDTIMER_SLOW:
        // A slow request does not slow a timer that is already running.
        if (!timerRunning_)
            StartTimer(kSlowTimerMs);
        return 0;
    case WM_DDTIMER_FAST:
        StartTimer(kFastTimerMs);
        return 0;
    case WM_DDTIMER_STOP:
        StopTimer();
        return 0;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT DDWindow::OnCreate(const CREATESTRUCT* cs) {
    DDViewManager* vm = DDViewManager::Instance();
    vm->SetSettings(settings_);
    // Presenting needs screen coordinates; the creation rectangle is in the parent's.
    RECT rect{cs->x, cs->y, cs->x + cs->cx, cs->y + cs->cy};
    // The creation rectangle is replaced by the window's screen rectangle.
    GetWindowRect(hwnd_, &rect);
    // Without DirectDraw the window still exists; the manager stays not ready and nothing is drawn.
    if (vm->Initialize(hwnd_, cs->hInstance, rect)) {
        parent_ = cs->hwndParent;
        vm->SetFrameWindow(parent_);
        StartTimer(kSlowTimerMs);
    }
    return 0;
}

void DDWindow::OnDestroy() {
    StopTimer();
    if (!DDViewManager::HasInstance())
        return;
    DDViewManager* vm = DDViewManager::Instance();
    vm->ReleaseAll();
    vm->FreeImages();
    DDViewManager::DeleteInstance();
}

void DDWindow::OnLButtonDown(int x, int y) {
    DDViewManager* vm = DDViewManager::Instance();
    if (!vm->IsInputReady())
        return;
    bool stopped = false;
    if (vm->IsAnimating()) {
        // A press stops a fling; any other animation runs on and the press is dropped.
        if (!vm->StopFirstStoppable())
            return;
        stopped = true;
    }
    // Capture keeps the release coming here even if the pen leaves the window.
    SetCapture(hwnd_);
    pressing_ = true;
    vm->OnLButtonDown(x, y);
    const int mode = vm->GetViewMode();
    // Tap-and-hold is looked for only on a list row, with no overlay open or locked and no fling
    // just stopped.
    if (vm->GetOverlayLock() || mode == VIEW_MENU || mode == VIEW_TASKDETAIL || stopped ||
        !vm->HitTestActiveList(x, y))
        return;
    SHRGINFO info;
    info.cbSize = kGestureRecordSize;
    info.hwndClient = hwnd_;
    info.ptDown = POINT{x, y};
    info.dwFlags = SHRG_RETURNCMD;
    // The call waits for the gesture; any result other than a context menu ends the press handling
    // here.
    if (SHRecognizeGesture(&info) != GN_CONTEXTMENU)
        return;
    // The handlers above may have destroyed the window while the gesture waited.
    if (!hwnd_)
        return;
    POINT point{x, y};
    // Without a parent, the press goes to default processing again.
    if (parent_)
        SendMessage(parent_, WM_VIEW_TAPHOLD, reinterpret_cast<WPARAM>(hwnd_),
                    reinterpret_cast<LPARAM>(&point));
    else
        DefWindowProc(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
}

void DDWindow::OnMouseMove(WPARAM keys, int x, int y) {
    DDViewManager* vm = DDViewManager::Instance();
    // Moves are passed on only while the left button alone is held.
    if (vm->IsInputReady() && !vm->IsAnimating() && keys == MK_LBUTTON)
        vm->OnMouseMove(x, y);
}

void DDWindow::OnLButtonUp(int x, int y) {
    // Capture is released even when input is not ready, so a press never leaves the window holding
    // it.
    pressing_ = false;
    ReleaseCapture();
    DDViewManager* vm = DDViewManager::Instance();
    if (!vm->IsInputReady() || vm->IsAnimating())
        return;
    vm->OnLButtonUp(x, y);
    // A release that starts a fling switches to the fast timer.
    if (vm->IsFlingActive())
        StartTimer(kFastTimerMs);
}

void DDWindow::OnCaptureChanged() {
    // The notice of this window's own release, or of a capture it has taken again since, comes
    // late: only a press whose pen went elsewhere (a box that came up) ends here.
    if (!pressing_ || GetCapture() == hwnd_)
        return;
    pressing_ = false;
    DDViewManager* vm = DDViewManager::Instance();
    if (vm->IsInputReady())
        vm->OnPressCancelled();
}

void DDWindow::OnTimer() {
    DDViewManager* vm = DDViewManager::Instance();
    // A pending redraw takes that tick in place of Tick, and the flag is cleared even when the
    // manager is not ready.
    if (redrawPending_) {
        if (vm->IsReady())
            vm->Redraw();
        redrawPending_ = false;
    } else if (vm->IsReady()) {
        vm->Tick();
    }
}

void DDWindow::OnPaint() {
    PAINTSTRUCT ps;
    // Painting only validates the window; the drawing happens on the next timer tick.
    BeginPaint(hwnd_, &ps);
    EndPaint(hwnd_, &ps);
    redrawPending_ = true;
    // Only an idle window starts the timer: a running 33 ms timer keeps its pace.
    if (!timerRunning_)
        StartTimer(kSlowTimerMs);
}

void DDWindow::StartTimer(UINT periodMs) {
    if (!hwnd_)
        return;
    // Setting the same timer id again replaces its period.
    SetTimer(hwnd_, ID_TIMER_DDWINDOW, periodMs, nullptr);
    timerRunning_ = true;
    timerPeriod_ = periodMs;
}

void DDWindow::StopTimer() {
    if (hwnd_)
        KillTimer(hwnd_, ID_TIMER_DDWINDOW);
    // The flag is cleared even when there is no window to kill the timer on.
    timerRunning_ = false;
}
