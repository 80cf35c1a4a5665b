// The clipper of the primary surface: a list of screen rectangles to draw into, given directly or
// taken from a window (its visible parts, as the window layer reports them).
#pragma once

#include "platform/kernel/Types.h"

#include <functional>
#include <optional>
#include <vector>

class DirectDrawClipper {
public:
    // The window layer installs this: the visible rectangles of a window, in screen coordinates
    // (leaving out windows above it).
    using WindowClipProvider = std::function<std::vector<RECT>(HWND)>;
    // Returns the provider it replaced, so that a caller can put it back.
    static WindowClipProvider SetWindowClipProvider(WindowClipProvider provider);

    HRESULT SetClipList(const RECT* rects, DWORD count, DWORD flags = 0);
    HRESULT SetClipList(const std::vector<RECT>& rects) {
        return SetClipList(rects.data(), static_cast<DWORD>(rects.size()));
    }
    HRESULT GetClipList(std::vector<RECT>& rects) const;
    HRESULT SetHWnd(DWORD flags, HWND hwnd);
    HRESULT GetHWnd(HWND* hwnd) const;

    // What a blit onto the primary surface may touch, in screen coordinates; none while the clipper
    // has neither a list nor a window.
    std::optional<std::vector<RECT>> Rects() const;

private:
    std::vector<RECT> list_;
    bool hasList_ = false;
    HWND hwnd_ = nullptr;
};
