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
//
// While a box or dialog runs its modal loop, on whichever thread, nothing behind it takes input
// (wininternal::BlockedByModal): the pen there reaches nobody, and keys go to the modal window's
// thread. A press under way when it comes up is taken (TakePen) and ends as cancelled.
#pragma once

#include "platform/window/Screen.h"
#include "platform/window/Window.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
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
    // The key pressed while `modifier` (VK_SHIFT, VK_CONTROL) is held.
    void KeyPress(UINT vk, UINT modifier);
    void TypeText(std::u16string_view text);
    // Turns the wheel at a screen point, up for positive notches.
    void Wheel(int x, int y, int notches);
    void MiddleClick(int x, int y);

    // A modal window came up: the press under way, if any, ends as cancelled. The capture is let
    // go (its holder hears WM_CAPTURECHANGED), the rest of the press reaches nobody, and a
    // tap-and-hold of it never completes.
    void TakePen();

    // The clipboard: the desktop's through the host window when one is open, else one kept in this
    // process. `primary` is the selection a middle click pastes.
    std::u16string ClipboardText(bool primary = false);
    void SetClipboardText(std::u16string_view text, bool primary = false);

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
        DWORD upTick = 0;   // of the last release
        uint64_t taken = 0; // the press (by its count) that a modal window took
    };
    PenState Pen() const;
    // Moves from the down point within this many pixels still count as holding still.
    int HoldTolerance() const;

private:
    WindowServer();
    void OnScreenResized(const ScreenMode& mode);
    void RoutePen(const ScreenInput& input);
    void RoutePointer(const ScreenInput& input); // the wheel and the middle button
    void RouteKey(UINT msg, WPARAM wParam, LPARAM lParam);
    void ServeScreenshots(); // on the display thread, with the other display tasks
    // Runs `task` on the display thread and waits for it; false (not run) when there is none.
    bool RunOnDisplay(const std::function<void()>& task);

    mutable std::mutex mu_;
    std::mutex displayMu_;
    std::thread display_;
    std::atomic<bool> stopDisplay_{false};
    std::mutex shotsMu_;
    std::vector<std::pair<std::filesystem::path, std::promise<bool>>> shots_;
    std::vector<std::pair<std::function<void()>, std::promise<void>>> displayTasks_;
    bool displayServing_ = false; // the display thread still serves tasks (under shotsMu_)
    std::mutex clipboardMu_;
    std::u16string clipboard_[2]; // the stand-ins while no host window is open: clipboard, primary
    PenState pen_;
    HWND mainWindow_ = nullptr;
    ScreenMode mode_;
};
