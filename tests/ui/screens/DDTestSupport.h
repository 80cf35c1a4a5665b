// Helpers of the DirectDraw panel tests: pixel reads, a panel that records what reaches it, and a
// stub for capturing destructor traces.
#pragma once

#include "platform/gfx/DirectDraw.h"
#include "platform/kernel/Debug.h"
#include "platform/window/Screen.h"
#include "ui/screens/DDAnimation.h"
#include "ui/screens/DDrawPanel.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ddtest {

// Creates an offscreen plain surface of w by h pixels. A failed creation is recorded as a
// non-fatal expectation, and the pointer is returned as it stands.
inline DDSurfacePtr MakeSurface(DirectDraw& dd, int w, int h) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    DDSurfacePtr s;
    EXPECT_EQ(DD_OK, dd.CreateSurface(&desc, &s));
    return s;
}

// Colour-fills the rectangle r, or the whole surface when r is null. The colour is a raw 16-bit
// pixel value.
inline void Fill(DirectDrawSurface& s, WORD color, const RECT* r = nullptr) {
    DDBLTFX fx;
    fx.dwFillColor = color;
    EXPECT_EQ(DD_OK, s.Blt(r, nullptr, nullptr, DDBLT_COLORFILL, &fx));
}

inline WORD PixelAt(DirectDrawSurface& s, int x, int y) {
    DDSURFACEDESC d;
    EXPECT_EQ(DD_OK, s.Lock(nullptr, &d, DDLOCK_WAIT, nullptr));
    // The row is found through lPitch, the surface's bytes per row, so any padding at the end of a
    // row is skipped. The pixel is then read as a 16-bit word at column x.
    const WORD v = reinterpret_cast<const WORD*>(static_cast<const BYTE*>(d.lpSurface) + y * d.lPitch)[x];
    s.Unlock(nullptr);
    return v;
}

// Holds the screen's lock while reading its buffer and converts the pixel to RGB565, so it
// compares directly with To565 expectations.
inline WORD ScreenPixel(int x, int y) {
    Screen& s = Screen::Instance();
    auto lock = s.Lock();
    return raster::To565(raster::GetPixel(s.Buffer(), x, y));
}

// A panel that records the input and animation frames that reach it.
class RecordingPanel : public DDrawPanel {
public:
    struct Event {
        char kind; // 'd'own, 'm'ove, 'u'p, 'h'old
        int x, y;
        bool operator==(const Event&) const = default;
    };
    using DDrawPanel::DDrawPanel;

    void OnLButtonDown(int x, int y) override { events.push_back({'d', x, y}); }
    void OnMouseMove(int x, int y) override { events.push_back({'m', x, y}); }
    void OnLButtonUp(int x, int y) override { events.push_back({'u', x, y}); }
    void OnTapAndHold(int x, int y) override { events.push_back({'h', x, y}); }
    // Stores the animation's Step() for each frame. RunCurve returns these values as the positions
    // of the curve.
    void OnAnimationStep(DDAnimation* a) override { steps.push_back(a->Step()); }
    // Every point hits the same row, which is -1 until a test sets it.
    int HitTest(int, int) const override { return row; }

    std::vector<Event> events;
    std::vector<int> steps;
    int row = -1;
};

// Captures the debug output written while it lives.
class DebugCapture {
public:
    // Remembers whether debug output was on, turns it on and starts capturing stderr.
    DebugCapture() : was_(IsDebugOutputEnabled()) {
        EnableDebugOutput(true);
        ::testing::internal::CaptureStderr();
    }
    // If Take was never called, it ends the capture here, which also restores the debug-output
    // setting.
    ~DebugCapture() {
        if (!taken_)
            Take();
    }
    std::string Take() {
        // Marks the capture as taken so the destructor does not end it a second time.
        taken_ = true;
        std::string out = ::testing::internal::GetCapturedStderr();
        EnableDebugOutput(was_);
        return out;
    }

private:
    bool was_;
    bool taken_ = false;
};

} // namespace ddtest
