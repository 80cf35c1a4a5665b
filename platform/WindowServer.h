// The process's window server: the emulated screen the windows of every thread draw on, the
// presenter that shows it, and the routing of pen and key input to the thread that owns the
// window it is meant for.
//
// Pen input (the host's mouse) becomes WM_LBUTTONDOWN, WM_MOUSEMOVE while the pen is down, and
// WM_LBUTTONUP, in client coordinates of the capture window or else the window under the pen. Keys
// go to the focus window of the foreground window's thread (the foreground window itself when that
// thread has no focus): WM_KEYDOWN/WM_KEYUP with the virtual key, typed text as WM_CHAR. Closing
// the host window posts WM_CLOSE to the main window; minimizing it posts WM_SIZE with
// SIZE_MINIMIZED. A resize of the screen gives full-screen windows their new size (WM_SIZE) and
// posts WM_SETTINGCHANGE to every top-level window.
#pragma once

#include "platform/Screen.h"
#include "platform/Window.h"

#include <mutex>
#include <string_view>

class WindowServer {
public:
    static WindowServer& Instance();

    // Opens the host window when a display exists and makes the calling thread (the program's UI
    // thread) pump its input; installs the on-screen message boxes. True when a host window opened.
    bool OpenDisplay(const char* title = "Nuvra Zavive");

    // Routes one input event as the presenter delivers it (tests inject input through this).
    void InjectInput(const ScreenInput& input);
    void PenDown(int x, int y);
    void PenMove(int x, int y);
    void PenUp(int x, int y);
    void Tap(int x, int y);
    void KeyPress(UINT vk); // down and up
    void TypeText(std::u16string_view text);

    // Shows the screen (done after every dispatched window message and every EndPaint).
    void Present();

    // The window that closing or minimizing the host window talks to: the one set, else the
    // oldest top-level non-popup window.
    HWND MainWindow() const;
    void SetMainWindow(HWND hwnd);

    // Where the pen is, for the tap-and-hold recogniser and GetMessagePos.
    struct PenState {
        bool down = false;
        POINT downAt{};
        POINT at{};
        uint64_t presses = 0; // counts pen-downs
        DWORD downTick = 0;
    };
    PenState Pen() const;
    // Moves from the down point within this many pixels still count as holding still.
    int HoldTolerance() const;

private:
    WindowServer();
    void OnScreenResized(const ScreenMode& mode);
    void RoutePen(const ScreenInput& input);
    void RouteKey(UINT msg, WPARAM wParam, LPARAM lParam);

    mutable std::mutex mu_;
    PenState pen_;
    HWND mainWindow_ = nullptr;
    ScreenMode mode_;
};
