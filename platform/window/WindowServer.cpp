#include "platform/window/WindowServer.h"

#include "platform/kernel/ThreadQueue.h"
#include "platform/kernel/Time.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/WindowInternal.h"

#include <SDL_thread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

namespace {

constexpr auto kPumpPeriod = std::chrono::milliseconds(8); // host input and deferred presents

// A window takes the pen only while it and every window it lies in are enabled: the controls of a
// page that a modal box blocks take no taps either.
bool TakesPen(HWND h) {
    if (wininternal::BlockedByModal(h))
        return false; // a box or dialog is up in front of it, of whichever thread
    for (; h; h = (GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
        if (!IsWindowEnabled(h))
            return false;
    return true;
}

bool BlockedByModal(HWND h) {
    return wininternal::BlockedByModal(h);
}

LPARAM ClientPoint(HWND h, int x, int y) {
    POINT p{x, y};
    ScreenToClient(h, &p);
    return MAKELPARAM(p.x, p.y);
}

} // namespace

WindowServer& WindowServer::Instance() {
    static WindowServer* const server = new WindowServer; // never destroyed: see the window table
    return *server;
}

WindowServer::WindowServer() {
    Screen& screen = Screen::Instance();
    mode_ = ScreenMode{screen.Width(), screen.Height(), screen.Dpi()};
    screen.SetInputHook([this](const ScreenInput& in) { InjectInput(in); });
    screen.SetResizeHook([this](const ScreenMode& mode) { OnScreenResized(mode); });
}

bool WindowServer::OpenDisplay(const char* title) {
    std::lock_guard lock(displayMu_);
    if (display_.joinable())
        return true;
    // The host window lives on a thread of its own, so it shows frames and takes input while
    // every program thread is busy or waiting (a worker's message box still gets its taps).
    std::promise<bool> opened;
    auto result = opened.get_future();
    stopDisplay_ = false;
    // The thread owns the promise: this call may return while set_value is still finishing.
    display_ =
        std::thread([this, name = std::string(title ? title : ""), opened = std::move(opened)]() mutable {
            // What SDL kept for this thread, which it did not create: freed on every way out, a
            // failed open included (its error text lives there too).
            struct SdlThreadData {
                ~SdlThreadData() { SDL_TLSCleanup(); }
            } const sdlThreadData;
            Screen& screen = Screen::Instance();
            const bool ok = screen.OpenDisplayPresenter(name.c_str());
            if (ok) {
                std::lock_guard shots(shotsMu_);
                displayServing_ = true;
            }
            opened.set_value(ok);
            if (!ok)
                return;
            while (!stopDisplay_ && screen.PumpInput()) {
                ServeScreenshots();
                std::this_thread::sleep_for(kPumpPeriod);
            }
            {
                // What is still asked is served now; later asks are done without this thread.
                std::lock_guard shots(shotsMu_);
                displayServing_ = false;
            }
            ServeScreenshots();
            screen.UseMemoryPresenter();
        });
    if (!result.get()) {
        display_.join();
        return false;
    }
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit([] { Instance().CloseDisplay(); }); });
    UseScreenMessageBoxes();
    wininternal::RepaintScreenArea(RECT{0, 0, Screen::Instance().Width(), Screen::Instance().Height()});
    return true;
}

void WindowServer::CloseDisplay() {
    std::lock_guard lock(displayMu_);
    if (!display_.joinable())
        return;
    stopDisplay_ = true;
    if (std::this_thread::get_id() == display_.get_id()) {
        display_.detach(); // the host ended the process from the display thread itself
        return;
    }
    display_.join();
}

bool WindowServer::SaveScreenPng(const std::filesystem::path& path) {
    std::future<bool> done;
    {
        std::lock_guard lock(displayMu_);
        if (!display_.joinable() || std::this_thread::get_id() == display_.get_id())
            return Screen::Instance().SaveScreenPng(path);
        std::lock_guard shots(shotsMu_);
        shots_.emplace_back(path, std::promise<bool>());
        done = shots_.back().second.get_future();
    }
    return done.get();
}

void WindowServer::ServeScreenshots() {
    std::lock_guard lock(shotsMu_);
    for (auto& [path, promise] : shots_)
        promise.set_value(Screen::Instance().SaveScreenPng(path));
    shots_.clear();
    for (auto& [task, promise] : displayTasks_) {
        task();
        promise.set_value();
    }
    displayTasks_.clear();
}

bool WindowServer::RunOnDisplay(const std::function<void()>& task) {
    std::future<void> done;
    {
        std::lock_guard lock(displayMu_);
        if (!display_.joinable())
            return false;
        if (std::this_thread::get_id() == display_.get_id()) {
            task();
            return true;
        }
        std::lock_guard shots(shotsMu_);
        if (!displayServing_)
            return false;
        displayTasks_.emplace_back(task, std::promise<void>());
        done = displayTasks_.back().second.get_future();
    }
    done.get();
    return true;
}

std::u16string WindowServer::ClipboardText(bool primary) {
    // The host's clipboard belongs to the display thread: SDL waits for the owner's answer there.
    std::u16string text;
    bool host = false;
    if (RunOnDisplay([&] { host = Screen::Instance().ReadHostClipboard(primary, text); }) && host)
        return text;
    std::lock_guard lock(clipboardMu_);
    return clipboard_[primary ? 1 : 0];
}

void WindowServer::SetClipboardText(std::u16string_view text, bool primary) {
    const std::u16string copy(text);
    bool host = false;
    if (RunOnDisplay([&] { host = Screen::Instance().WriteHostClipboard(primary, copy); }) && host)
        return;
    std::lock_guard lock(clipboardMu_);
    clipboard_[primary ? 1 : 0] = copy;
}

void WindowServer::Present() {
    Screen::Instance().Present();
}

HWND WindowServer::MainWindow() const {
    {
        std::lock_guard lock(mu_);
        if (mainWindow_ && IsWindow(mainWindow_))
            return mainWindow_;
    }
    return wininternal::OldestFrameWindow();
}

void WindowServer::SetMainWindow(HWND hwnd) {
    std::lock_guard lock(mu_);
    mainWindow_ = hwnd;
}

WindowServer::PenState WindowServer::Pen() const {
    std::lock_guard lock(mu_);
    return pen_;
}

int WindowServer::HoldTolerance() const {
    return GetSystemMetrics(SM_CXDRAG);
}

void WindowServer::InjectInput(const ScreenInput& input) {
    switch (input.kind) {
    case ScreenInput::Kind::PenDown:
    case ScreenInput::Kind::PenMove:
    case ScreenInput::Kind::PenUp:
        RoutePen(input);
        break;
    case ScreenInput::Kind::KeyDown:
        RouteKey(WM_KEYDOWN, input.key, 1);
        break;
    case ScreenInput::Kind::KeyUp:
        RouteKey(WM_KEYUP, input.key, static_cast<LPARAM>(0xC0000001u));
        break;
    case ScreenInput::Kind::Char:
        RouteKey(WM_CHAR, input.ch, 1);
        break;
    case ScreenInput::Kind::Wheel:
    case ScreenInput::Kind::MiddleClick:
        RoutePointer(input);
        break;
    case ScreenInput::Kind::Close:
        if (HWND main = MainWindow())
            PostMessage(main, WM_CLOSE, 0, 0);
        break;
    case ScreenInput::Kind::Minimize:
        if (HWND main = MainWindow()) {
            RECT r{};
            GetClientRect(main, &r);
            PostMessage(main, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(r.right, r.bottom));
        }
        break;
    case ScreenInput::Kind::Restore:
        wininternal::RepaintScreenArea(RECT{0, 0, Screen::Instance().Width(), Screen::Instance().Height()});
        break;
    }
}

void WindowServer::RoutePen(const ScreenInput& input) {
    UINT msg;
    WPARAM keys = MK_LBUTTON;
    const DWORD time = input.time ? input.time : GetTickCount();
    bool taken = false; // the rest of a press that a modal window took
    {
        std::lock_guard lock(mu_);
        if (input.kind != ScreenInput::Kind::PenDown && !pen_.down)
            return; // the pen only reports moves while it touches the screen
        pen_.at = POINT{input.x, input.y};
        if (input.kind == ScreenInput::Kind::PenDown) {
            pen_.down = true;
            pen_.downAt = pen_.at;
            pen_.downTick = time;
            ++pen_.presses;
            msg = WM_LBUTTONDOWN;
        } else if (input.kind == ScreenInput::Kind::PenMove) {
            taken = pen_.taken == pen_.presses;
            msg = WM_MOUSEMOVE;
        } else {
            taken = pen_.taken == pen_.presses;
            pen_.down = false;
            pen_.upTick = time;
            msg = WM_LBUTTONUP;
            keys = 0;
        }
    }
    HWND target = GetCapture();
    const bool captured = target != nullptr;
    if (taken) {
        // A window that took the capture from a press it read late lets it go now.
        if (captured && BlockedByModal(target))
            ReleaseCapture();
        return;
    }
    if (!captured)
        target = WindowFromPoint(POINT{input.x, input.y});
    if (!target || !(captured ? IsWindowEnabled(target) && !BlockedByModal(target) : TakesPen(target)))
        return;
    if (msg == WM_LBUTTONDOWN) {
        const HWND top = wininternal::TopLevelOf(target);
        if (top != GetForegroundWindow())
            SetForegroundWindow(top);
    }
    // The message carries the event's time: the receiver measures the gesture by it.
    if (auto queue = ThreadQueue::Find(wininternal::OwnerThread(target)))
        queue->Post(MSG{target, msg, keys, ClientPoint(target, input.x, input.y), time});
}

void WindowServer::RoutePointer(const ScreenInput& input) {
    // The wheel and the middle button act on the window under the pointer, as on a desktop: there is
    // no pen down, so no capture applies.
    HWND target = WindowFromPoint(POINT{input.x, input.y});
    if (!target || !TakesPen(target))
        return;
    const DWORD thread = wininternal::OwnerThread(target);
    auto queue = ThreadQueue::Find(thread);
    if (!queue)
        return;
    if (input.kind == ScreenInput::Kind::Wheel) {
        const int delta = std::clamp(input.notches, -200, 200) * WHEEL_DELTA;
        queue->Post(MSG{target, WM_MOUSEWHEEL, static_cast<WPARAM>(MAKELONG(0, static_cast<WORD>(delta))),
                        MAKELPARAM(input.x, input.y), 0});
    } else {
        queue->Post(MSG{target, WM_MBUTTONDOWN, MK_MBUTTON, ClientPoint(target, input.x, input.y), 0});
    }
}

void WindowServer::RouteKey(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The foreground thread takes the key, and its focus when it reads the key: a tap ahead of it
    // that moves the focus has not been handled yet.
    HWND fg = GetForegroundWindow();
    // Behind a modal window the foreground takes no keys: they are the modal window's.
    if (HWND modal = wininternal::FrontModal(); modal && (!fg || BlockedByModal(fg)))
        fg = modal;
    if (fg)
        if (auto queue = ThreadQueue::Find(wininternal::OwnerThread(fg))) {
            queue->Post(MSG{ThreadQueue::FocusPlaceholder(), msg, wParam, lParam, 0});
            return;
        }
    if (HWND main = MainWindow())
        PostMessage(main, msg, wParam, lParam);
}

void WindowServer::TakePen() {
    {
        std::lock_guard lock(mu_);
        if (pen_.down)
            pen_.taken = pen_.presses;
    }
    if (GetCapture())
        ReleaseCapture();
}

void WindowServer::PenDown(int x, int y, DWORD time) {
    InjectInput(ScreenInput{ScreenInput::Kind::PenDown, x, y, 0, 0, time});
}

void WindowServer::PenMove(int x, int y, DWORD time) {
    InjectInput(ScreenInput{ScreenInput::Kind::PenMove, x, y, 0, 0, time});
}

void WindowServer::PenUp(int x, int y, DWORD time) {
    InjectInput(ScreenInput{ScreenInput::Kind::PenUp, x, y, 0, 0, time});
}

void WindowServer::Tap(int x, int y) {
    PenDown(x, y);
    PenUp(x, y);
}

void WindowServer::KeyPress(UINT vk) {
    InjectInput(ScreenInput{ScreenInput::Kind::KeyDown, 0, 0, vk});
    InjectInput(ScreenInput{ScreenInput::Kind::KeyUp, 0, 0, vk});
}

void WindowServer::KeyPress(UINT vk, UINT modifier) {
    InjectInput(ScreenInput{ScreenInput::Kind::KeyDown, 0, 0, modifier});
    KeyPress(vk);
    InjectInput(ScreenInput{ScreenInput::Kind::KeyUp, 0, 0, modifier});
}

void WindowServer::Wheel(int x, int y, int notches) {
    ScreenInput in{ScreenInput::Kind::Wheel, x, y};
    in.notches = notches;
    InjectInput(in);
}

void WindowServer::MiddleClick(int x, int y) {
    InjectInput(ScreenInput{ScreenInput::Kind::MiddleClick, x, y});
}

void WindowServer::TypeText(std::u16string_view text) {
    for (char16_t c : text)
        InjectInput(ScreenInput{ScreenInput::Kind::Char, 0, 0, 0, c});
}

void WindowServer::OnScreenResized(const ScreenMode& mode) {
    ScreenMode old;
    {
        std::lock_guard lock(mu_);
        old = mode_;
        mode_ = mode;
    }
    const std::vector<HWND> top = wininternal::TopLevelWindows();
    for (HWND h : top) {
        RECT r{};
        GetWindowRect(h, &r);
        const bool full = r.left == 0 && r.top == 0 && r.right == old.width && r.bottom == old.height;
        if (full || (GetWindowLong(h, GWL_STYLE) & WS_MAXIMIZE))
            wininternal::ResizeFromServer(h, RECT{0, 0, mode.width, mode.height});
    }
    for (HWND h : top)
        PostMessage(h, WM_SETTINGCHANGE, 0, 0);
    wininternal::RepaintScreenArea(RECT{0, 0, mode.width, mode.height});
}
