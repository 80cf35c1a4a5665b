// The process's window server: the emulated screen the windows of every thread draw on, the
// presenter that shows it, and the routing of pen and key input to the thread that owns the
// window it is meant for.
//
// Pen input (the host's mouse) becomes WM_LBUTTONDOWN, WM_MOUSEMOVE while the pen is down, and
// WM_LBUTTONUP, in client coordinates of the capture window or else the window under the pen. Keys
// go to the foreground window's thread, to its focus window as it is when the thread reads them
// (the foreground window itself when that thread has no focus): WM_KEYDOWN/WM_KEYUP with the
// virtual key, typed text as WM_CHAR. Closing the host window posts WM_CLOSE to the main window;
// minimizing it posts WM_SIZE with SIZE_MINIMIZED. A resize of the screen gives full-screen
// windows their new size (WM_SIZE) and posts WM_SETTINGCHANGE to every top-level window.
#pragma once

#include "platform/window/Screen.h"
#include "platform/window/Window.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

class WindowServer {
public:
    static WindowServer& Instance();

    // Opens the host window when a display exists, on a display thread that shows the frames and
    // pumps host input; installs the on-screen message boxes. True when a host window opened.
    bool OpenDisplay(const char* title = "Nuvra Zavive");
    // Closes the host window (also done at exit); the screen stays in memory.
    void CloseDisplay();
    // Writes the last shown frame as PNG (read on the display thread when there is one).
    bool SaveScreenPng(const std::filesystem::path& path);

    // Routes one input event as the presenter delivers it (tests inject input through this).
    void InjectInput(const ScreenInput& input);
    // Pen events at `time` (a tick count; 0: now), so a gesture keeps its own timing however late
    // the thread that reads it is.
    void PenDown(int x, int y, DWORD time = 0);
    void PenMove(int x, int y, DWORD time = 0);
    void PenUp(int x, int y, DWORD time = 0);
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
        DWORD upTick = 0; // of the last release
    };
    PenState Pen() const;
    // Moves from the down point within this many pixels still count as holding still.
    int HoldTolerance() const;

private:
    WindowServer();
    void OnScreenResized(const ScreenMode& mode);
    void RoutePen(const ScreenInput& input);
    void RouteKey(UINT msg, WPARAM wParam, LPARAM lParam);
    void ServeScreenshots(); // on the display thread

    mutable std::mutex mu_;
    std::mutex displayMu_;
    std::thread display_;
    std::atomic<bool> stopDisplay_{false};
    std::mutex shotsMu_;
    std::vector<std::pair<std::filesystem::path, std::promise<bool>>> shots_;
    PenState pen_;
    HWND mainWindow_ = nullptr;
    ScreenMode mode_;
};
