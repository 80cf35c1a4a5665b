// Drawing figures: presenting the whole screen, redrawing a screen of list rows, and the floor of
// copying the same number of pixels with memcpy.
#include "platform/gfx/DirectDraw.h"
#include "platform/window/Screen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 640 / 12 gives rows of 53 pixels, so 12 rows cover 636 of the 640 lines; icons are 48-pixel
// squares.
constexpr int kWidth = 480, kHeight = 640, kRows = 12, kIcon = 48;

void UseFullScreen() {
    Screen& s = Screen::Instance();
    // The screen is resized only when its size differs, so benchmarks that run one after another
    // keep the same mode.
    if (s.Width() != kWidth || s.Height() != kHeight)
        s.Resize(ScreenMode{kWidth, kHeight, 192});
}

DDSurfacePtr OffScreen(DirectDraw& dd, int w, int h) {
    DDSURFACEDESC desc;
    // The source color key is the value the icon strip is filled with in ListScreen, so blits with
    // DDBLTFAST_SRCCOLORKEY skip those pixels.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_CKSRCBLT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    desc.ddckCKSrcBlt.dwColorSpaceLowValue = desc.ddckCKSrcBlt.dwColorSpaceHighValue = 0xF81F;
    DDSurfacePtr s;
    dd.CreateSurface(&desc, &s);
    return s;
}

// A list screen as the reader draws it: background, selection, separators, an icon and two lines
// of text per row.
class ListScreen {
public:
    ListScreen() {
        UseFullScreen();
        DirectDrawCreate(&dd_);
        back_ = OffScreen(*dd_, kWidth, kHeight);
        // A strip of four icon cells, side by side.
        icons_ = OffScreen(*dd_, kIcon * 4, kIcon);
        DDBLTFX fx;
        fx.dwFillColor = 0xF81F;
        // The whole strip first takes the key color, then each cell gets a square inset 6 pixels
        // (36 by 36), so only the square shows when blitted.
        icons_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
        for (int i = 0; i < 4; ++i) {
            const RECT r{i * kIcon + 6, 6, i * kIcon + kIcon - 6, kIcon - 6};
            fx.dwFillColor = static_cast<DWORD>(0x1234 * (i + 1));
            icons_->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx);
        }
        LOGFONTW lf;
        // A negative height selects the font by character height: 22 bold for titles, 18 normal
        // for details.
        lf.lfHeight = -22;
        lf.lfWeight = FW_BOLD;
        title_ = CreateFontIndirect(&lf);
        lf.lfHeight = -18;
        lf.lfWeight = FW_NORMAL;
        detail_ = CreateFontIndirect(&lf);
        selBrush_ = CreateSolidBrush(0x577695);
        selPen_ = CreatePen(PS_SOLID, 1, 0x0279FE);
        for (int i = 0; i < kRows; ++i) {
            // Rows are lettered A to L; the long title makes DT_END_ELLIPSIS cut text in every
            // row.
            titles_.push_back(u"Channel number " + std::u16string(1, static_cast<char16_t>(u'A' + i)) +
                              u" with a title long enough to need an ellipsis at the end");
            details_.push_back(u"12 unread of 140 - updated 2 hours ago");
        }
    }
    ~ListScreen() {
        DeleteObject(title_);
        DeleteObject(detail_);
        DeleteObject(selBrush_);
        DeleteObject(selPen_);
    }

    void Draw() {
        DDBLTFX fx;
        fx.dwFillColor = 0x39C7;
        // Each frame starts from a full fill, so nothing from the previous Draw survives.
        back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        const int pitch = kHeight / kRows;
        HDC hdc = nullptr;
        // Without a DC, the frame stays the plain fill.
        if (back_->GetDC(&hdc) != DD_OK)
            return;
        SetBkMode(hdc, TRANSPARENT);
        for (int i = 0; i < kRows; ++i) {
            const int top = i * pitch;
            // Row 3 is drawn as selected; the previous brush and pen are restored at once.
            if (i == 3) {
                HGDIOBJ ob = SelectObject(hdc, selBrush_), op = SelectObject(hdc, selPen_);
                RoundRect(hdc, 1, top + 1, kWidth - 1, top + pitch - 1, 20, 20);
                SelectObject(hdc, ob);
                SelectObject(hdc, op);
            }
            TRIVERTEX v[2];
            // The two vertices span one pixel row at the bottom of the row, from x 20 to half the
            // width: a separator line.
            v[0].x = 20;
            v[0].y = top + pitch - 1;
            v[0].Red = v[0].Green = v[0].Blue = 0x6C00;
            v[1].x = kWidth / 2;
            v[1].y = top + pitch;
            v[1].Red = v[1].Green = v[1].Blue = 0xAB00;
            GRADIENT_RECT g{0, 1};
            GradientFill(hdc, v, 2, &g, 1, GRADIENT_FILL_RECT_H);
            // The title fills the upper half of the row and the detail, right-aligned, the lower
            // half, both starting past the icon at x 64.
            RECT t{kIcon + 16, top + 2, kWidth - 8, top + pitch / 2};
            SelectObject(hdc, title_);
            SetTextColor(hdc, RGB(255, 255, 255));
            DrawText(hdc, titles_[static_cast<size_t>(i)].c_str(), -1, &t,
                     DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            RECT d{kIcon + 16, top + pitch / 2, kWidth - 8, top + pitch};
            SelectObject(hdc, detail_);
            SetTextColor(hdc, RGB(170, 170, 170));
            DrawText(hdc, details_[static_cast<size_t>(i)].c_str(), -1, &d,
                     DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
        // A stock font is selected back, so neither created font stays selected in the DC when the
        // destructor deletes it.
        SelectObject(hdc, GetStockObject(SYSTEM_FONT));
        back_->ReleaseDC(hdc);
        // Icons are blitted only after ReleaseDC, 8 pixels from the left and 2 below each row top;
        // i % 4 cycles rows through the four icons.
        for (int i = 0; i < kRows; ++i) {
            const RECT src{(i % 4) * kIcon, 0, (i % 4) * kIcon + kIcon, kIcon};
            back_->BltFast(8, static_cast<DWORD>(i * pitch + 2), icons_.get(), &src, DDBLTFAST_SRCCOLORKEY);
        }
    }

    void Present() {
        // The primary surface is made on the first Present and kept for later calls.
        if (!primary_) {
            DDSURFACEDESC desc;
            desc.dwFlags = DDSD_CAPS;
            desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
            dd_->CreateSurface(&desc, &primary_);
        }
        // The whole back buffer goes to the primary surface, then the screen presents it.
        primary_->Blt(nullptr, back_.get(), nullptr, DDBLT_WAIT, nullptr);
        Screen::Instance().Present();
    }

private:
    std::shared_ptr<DirectDraw> dd_;
    DDSurfacePtr back_, icons_, primary_;
    HFONT title_ = nullptr, detail_ = nullptr;
    HBRUSH selBrush_ = nullptr;
    HPEN selPen_ = nullptr;
    std::vector<std::u16string> titles_, details_;
};

void BM_PresentScreenMemory(benchmark::State& state) {
    UseFullScreen();
    Screen::Instance().UseMemoryPresenter();
    for (auto _ : state)
        Screen::Instance().Present();
    // One item per pixel presented, so results compare with BM_MemcpyFloor.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PresentScreenMemory)->Unit(benchmark::kMicrosecond);

void BM_PresentScreenSdl(benchmark::State& state) {
    UseFullScreen();
    if (!Screen::Instance().OpenDisplayPresenter("DrawBench")) {
        state.SkipWithError("no display");
        // The empty loop lets the library end the skipped run.
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state)
        Screen::Instance().Present();
    // Later benchmarks go back to the memory presenter instead of this window.
    Screen::Instance().UseMemoryPresenter();
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PresentScreenSdl)->Unit(benchmark::kMicrosecond);

void BM_DrawListRows(benchmark::State& state) {
    ListScreen list;
    list.Draw(); // warms the glyph cache, as the reader does after a reload
    for (auto _ : state)
        list.Draw();
}
BENCHMARK(BM_DrawListRows)->Unit(benchmark::kMicrosecond);

// Argument 0: the in-memory presenter; 1: the SDL window (skipped without a display).
void BM_DrawListRowsAndPresent(benchmark::State& state) {
    UseFullScreen();
    if (state.range(0) == 1) {
        if (!Screen::Instance().OpenDisplayPresenter("DrawBench")) {
            state.SkipWithError("no display");
            for (auto _ : state) {
            }
            return;
        }
    } else {
        Screen::Instance().UseMemoryPresenter();
    }
    ListScreen list;
    list.Draw();
    for (auto _ : state) {
        list.Draw();
        list.Present();
    }
    // The memory presenter is restored after either argument.
    Screen::Instance().UseMemoryPresenter();
}
BENCHMARK(BM_DrawListRowsAndPresent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFloor(benchmark::State& state) {
    // As many 16-bit pixels as the screen; ClobberMemory keeps the copy from being dropped as
    // unused.
    std::vector<uint16_t> a(static_cast<size_t>(kWidth) * kHeight, 0x1234), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
