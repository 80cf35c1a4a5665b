/*
 * Holds a clipper's rectangles, either as a fixed list or as a window, and resolves them when
 * Rects is called. One process-wide window provider is guarded by a mutex. Rects copies the
 * provider under that lock and calls it after the lock is released. While a window is set,
 * SetClipList is refused, and the window takes precedence over any list stored earlier.
 */
#include "platform/gfx/DirectDrawClipper.h"

#include "platform/gfx/DirectDrawSurface.h"
#include "platform/window/Screen.h"

#include <mutex>
#include <utility>

namespace {
std::mutex g_providerMutex;
DirectDrawClipper::WindowClipProvider g_provider;
} // namespace

DirectDrawClipper::WindowClipProvider DirectDrawClipper::SetWindowClipProvider(WindowClipProvider provider) {
    std::lock_guard lock(g_providerMutex);
    return std::exchange(g_provider, std::move(provider));
}

HRESULT DirectDrawClipper::SetClipList(const RECT* rects, DWORD count, DWORD) {
    if (count > 0 && !rects)
        return DDERR_INVALIDPARAMS;
    if (hwnd_)
        return DDERR_INVALIDOBJECT; // a clipper follows either its window or its list
    // A count of 0 stores an empty list but still sets hasList_. Rects then returns an empty
    // vector, so nothing is drawn, instead of reporting that there is no clip list.
    list_.assign(rects, rects + count);
    hasList_ = true;
    return DD_OK;
}

HRESULT DirectDrawClipper::GetClipList(std::vector<RECT>& rects) const {
    const auto r = Rects();
    if (!r)
        return DDERR_NOCLIPLIST;
    rects = *r;
    return DD_OK;
}

HRESULT DirectDrawClipper::SetHWnd(DWORD, HWND hwnd) {
    // Passing a null window clears it, and Rects falls back to the stored list, if there is one.
    hwnd_ = hwnd;
    return DD_OK;
}

HRESULT DirectDrawClipper::GetHWnd(HWND* hwnd) const {
    if (!hwnd)
        return DDERR_INVALIDPARAMS;
    *hwnd = hwnd_;
    return DD_OK;
}

std::optional<std::vector<RECT>> DirectDrawClipper::Rects() const {
    if (hwnd_) {
        WindowClipProvider provider;
        {
            std::lock_guard lock(g_providerMutex);
            // The provider is copied so that calling it does not hold the mutex.
            provider = g_provider;
        }
        if (provider)
            return provider(hwnd_);
        // Without a window layer every window is the whole screen.
        return std::vector<RECT>{RECT{0, 0, Screen::Instance().Width(), Screen::Instance().Height()}};
    }
    if (hasList_)
        return list_;
    return std::nullopt;
}
