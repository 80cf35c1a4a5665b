// The emulated screen: one process-wide RGB565 framebuffer, and the presenter that shows it.
#pragma once

#include "platform/gfx/Raster.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Key codes the presenter reports, in the platform's virtual-key numbering.
enum class ScreenKey : UINT {
    Back = 0x08,
    Tab = 0x09,
    Return = 0x0D,
    Escape = 0x1B,
    Space = 0x20,
    Left = 0x25,
    Up = 0x26,
    Right = 0x27,
    Down = 0x28,
    Shift = 0x10,
    Control = 0x11,
    PageUp = 0x21,
    PageDown = 0x22,
    End = 0x23,
    Home = 0x24,
    Insert = 0x2D,
    Delete = 0x2E,
    Apps = 0x5D, // the menu key
    // Letters are their capitals, 'A' (0x41) to 'Z' (0x5A); the presenter reports them with Control
    // held (the text they type comes as Char).
    F1 = 0x70,
    F2 = 0x71,
    F10 = 0x79,
};

// One event of the host's pen (mouse) and keyboard, in screen pixels.
struct ScreenInput {
    // Wheel: notches turned at (x, y); MiddleClick: the middle button pressed at (x, y).
    enum class Kind {
        PenDown,
        PenMove,
        PenUp,
        KeyDown,
        KeyUp,
        Char,
        Close,
        Minimize,
        Restore,
        Wheel,
        MiddleClick
    };
    Kind kind = Kind::PenDown;
    int x = 0;
    int y = 0;
    UINT key = 0;    // ScreenKey value for KeyDown and KeyUp
    char16_t ch = 0; // one UTF-16 unit for Char
    DWORD time = 0;  // the event's tick count; 0: the moment it is routed
    int notches = 0; // for Wheel: positive turned up (away from the user)
};

struct ScreenMode {
    int width = 480;
    int height = 640;
    int dpi = 192;
};

// Parses "WxH" or "WxH@DPI" (DPI defaults to 96 below 480 pixels across the short side, else 192).
bool ParseScreenMode(std::string_view text, ScreenMode& out);

// Shows finished frames somewhere and delivers host input.
class ScreenPresenter {
public:
    virtual ~ScreenPresenter() = default;
    virtual const char* Name() const = 0;
    // True when only the thread that opened it may present and pump (SDL).
    virtual bool ThreadBound() const = 0;
    virtual void Present(const PixelBuffer& frame) = 0;
    virtual void Resize(int width, int height) = 0;
    // Delivers waiting host input to `sink`; false when the presenter is gone.
    virtual bool PumpInput(const std::function<void(const ScreenInput&)>& sink) = 0;
    // The last presented frame as opaque 0xFFRRGGBB pixels.
    virtual bool ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) = 0;
    // The host's clipboard (primary: the selection a middle click pastes); false when the presenter
    // has none.
    virtual bool ReadClipboard(bool /*primary*/, std::u16string& /*text*/) { return false; }
    virtual bool WriteClipboard(bool /*primary*/, const std::u16string& /*text*/) { return false; }
    // Brings the host window in front of the host's other windows and gives it the keyboard, asking
    // the window manager where one runs, restored first when it is minimized; nothing without a host
    // window.
    virtual void Raise() {}
};

class Screen {
public:
    // The process's screen, made on first use in the mode $NUVRA_SCREEN names (default 480x640@192),
    // with the in-memory presenter.
    static Screen& Instance();

    int Width() const;
    int Height() const;
    int Dpi() const;
    // Changes with every resize; surfaces on the old framebuffer compare it to know they are lost.
    unsigned Generation() const;

    // The framebuffer. Hold Lock() while touching its pixels: other threads draw and present too.
    PixelBuffer Buffer() const;
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(mutex_); }
    std::recursive_mutex& Mutex() const { return mutex_; }

    // New size and DPI: a black framebuffer, the presenter resized, the resize hook called.
    void Resize(const ScreenMode& mode);
    // Called after every resize (the window layer turns it into WM_SIZE and WM_SETTINGCHANGE).
    // Returns the hook it replaced, so that a caller can put it back.
    std::function<void(const ScreenMode&)> SetResizeHook(std::function<void(const ScreenMode&)> hook);

    // Opens the SDL2 window when a display exists ($DISPLAY set and SDL starts); otherwise keeps the
    // in-memory presenter. The calling thread becomes the presenter's thread. True when SDL is used.
    bool OpenDisplayPresenter(const char* title = "Nuvra Zavive");
    // Back to the in-memory presenter (closes an SDL window; on the presenter's thread).
    void UseMemoryPresenter();
    const char* PresenterName() const;

    // Shows the framebuffer. On a thread other than the presenter's thread it is only marked and
    // done by that thread's next Present or PumpInput.
    void Present();
    // Delivers host input to the input hook (presenter's thread); false once the host window is gone.
    bool PumpInput();
    // Brings the host window to the front of the host's desktop, with the keyboard. On a thread other
    // than the presenter's thread it is only marked and done by that thread's next PumpInput.
    void RaiseHostWindow();
    // True while the host window is minimized (from the presenter's Minimize to its Restore).
    bool HostWindowMinimized() const { return hostMinimized_; }
    // Where pen and key input goes (the window layer's router).
    void SetInputHook(std::function<void(const ScreenInput&)> hook);

    // Drawn over every frame as it is presented and never kept in the framebuffer (the wait mark),
    // so that windows painting meanwhile neither cover it nor get stale pixels back when it goes.
    // Null removes it. It runs under the screen's lock.
    void SetOverlay(std::function<void(const PixelBuffer&)> draw);

    // The last presented frame, what a user sees, as opaque 0xFFRRGGBB pixels; false before the
    // first.
    bool ReadPresented(std::vector<uint32_t>& pixels, int& width, int& height);
    // Writes the last presented frame as PNG.
    bool SaveScreenPng(const std::filesystem::path& path);
    // The presenter's clipboard (call on the presenter's thread); false when it has none.
    bool ReadHostClipboard(bool primary, std::u16string& text);
    bool WriteHostClipboard(bool primary, const std::u16string& text);

private:
    Screen();
    void PresentNow();
    bool OnPresenterThread() const;

    mutable std::recursive_mutex mutex_;
    ScreenMode mode_;
    unsigned generation_ = 1;
    std::vector<uint16_t> pixels_;
    std::unique_ptr<ScreenPresenter> presenter_;
    std::thread::id presenterThread_;
    bool presentPending_ = false;
    bool raisePending_ = false;
    std::atomic<bool> hostMinimized_{false};
    std::function<void(const ScreenMode&)> resizeHook_;
    std::function<void(const ScreenInput&)> inputHook_;
    std::function<void(const PixelBuffer&)> overlay_;
    std::vector<uint16_t> overlaid_; // the framebuffer with the overlay, as last presented
};
