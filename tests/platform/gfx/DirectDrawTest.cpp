/*
 * Checks the DirectDraw surfaces, 16-bit RGB565 unless a pixel format is given: colour fills,
 * plain, keyed and stretched copies, blits within one surface, constant alpha, a keyed 32-bit
 * source, refused requests, lost and busy surfaces, GDI contexts on a surface, and the primary
 * surface drawn through clippers into Screen's buffer. The helpers make an offscreen surface, fill
 * it, and read one pixel by locking and unlocking, so checks read the surface's memory itself.
 * Each test gets its own DirectDraw object from SetUp.
 */
#include "platform/gfx/DirectDraw.h"
#include "platform/window/Screen.h"

#include <gtest/gtest.h>

namespace {

DDSurfacePtr MakeSurface(DirectDraw& dd, int w, int h, std::optional<WORD> key = std::nullopt) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    // Low and high bounds are both set to the one key, so exactly that colour is left out when
    // copying from this surface.
    if (key) {
        desc.dwFlags |= DDSD_CKSRCBLT;
        desc.ddckCKSrcBlt.dwColorSpaceLowValue = desc.ddckCKSrcBlt.dwColorSpaceHighValue = *key;
    }
    DDSurfacePtr s;
    // A failed creation is recorded and the empty pointer is returned.
    EXPECT_EQ(dd.CreateSurface(&desc, &s), DD_OK);
    return s;
}

HRESULT Fill(DirectDrawSurface& s, WORD color, const RECT* r = nullptr) {
    DDBLTFX fx;
    fx.dwFillColor = color;
    // A null r fills the whole surface; there is no source, only the colour in fx.
    return s.Blt(r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

WORD PixelAt(DirectDrawSurface& s, int x, int y) {
    DDSURFACEDESC d;
    EXPECT_EQ(s.Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // lPitch counts bytes per row and may exceed width * 2, so the row is found in bytes before
    // casting to 16-bit pixels.
    const WORD v = reinterpret_cast<const WORD*>(static_cast<const BYTE*>(d.lpSurface) + y * d.lPitch)[x];
    s.Unlock(nullptr);
    return v;
}

// RGB565 values: red in the top 5 bits, green in the middle 6, blue in the low 5.
constexpr WORD kMagenta = 0xF81F, kRed = 0xF800, kBlue = 0x001F, kGreen = 0x07E0, kWhite = 0xFFFF;

class DirectDrawTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DirectDrawCreate(&dd), DD_OK); }
    std::shared_ptr<DirectDraw> dd;
};

TEST_F(DirectDrawTest, FillCopyStretchAndColourKey) {
    auto src = MakeSurface(*dd, 4, 4, kMagenta);
    ASSERT_EQ(Fill(*src, kMagenta), DD_OK);
    const RECT inner{1, 1, 3, 3};
    // RECT right and bottom are exclusive, so this is the 2x2 centre {1,1}..{2,2} inside a
    // one-pixel magenta border.
    ASSERT_EQ(Fill(*src, kRed, &inner), DD_OK);

    auto dst = MakeSurface(*dd, 8, 8);
    Fill(*dst, kBlue);
    // Keyed copy: the magenta frame is left out.
    ASSERT_EQ(dst->BltFast(0, 0, src.get(), nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(PixelAt(*dst, 0, 0), kBlue);
    EXPECT_EQ(PixelAt(*dst, 1, 1), kRed);
    // Plain copy takes the key colour along.
    ASSERT_EQ(dst->BltFast(4, 0, src.get(), nullptr, DDBLTFAST_NOCOLORKEY), DD_OK);
    EXPECT_EQ(PixelAt(*dst, 4, 0), kMagenta);
    // Stretched x2 with the key: source pixel (1,1) covers (2..3, 2..3) of the target.
    Fill(*dst, kBlue);
    const RECT big{0, 0, 8, 8};
    // 4x4 into 8x8 doubles each pixel: source (2,2) lands on 4..5, so (5,5) is red, while (6,6)
    // comes from magenta source (3,3), is keyed out and stays blue.
    ASSERT_EQ(dst->Blt(&big, src.get(), nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(PixelAt(*dst, 1, 1), kBlue);
    EXPECT_EQ(PixelAt(*dst, 2, 2), kRed);
    EXPECT_EQ(PixelAt(*dst, 5, 5), kRed);
    EXPECT_EQ(PixelAt(*dst, 6, 6), kBlue);
}

TEST_F(DirectDrawTest, BlitWithinOneSurfaceMovesWithoutSmearing) {
    // Scrolling a list is a blit of a surface onto itself, shifted.
    auto s = MakeSurface(*dd, 4, 6);
    // Row y holds y + 1, so each row's value shows where it came from.
    for (int y = 0; y < 6; ++y) {
        const RECT row{0, y, 4, y + 1};
        Fill(*s, static_cast<WORD>(y + 1), &row);
    }
    const RECT down{0, 1, 4, 6}, from{0, 0, 4, 5};
    // Source rows 0..4 go to 1..5; a top-down copy in place would spread row 0's value over every
    // row, so afterwards row y must hold y, the old value of row y - 1.
    ASSERT_EQ(s->Blt(&down, s.get(), &from, DDBLT_WAIT, nullptr), DD_OK);
    for (int y = 1; y < 6; ++y)
        EXPECT_EQ(PixelAt(*s, 2, y), y) << "row " << y;
    const RECT up{0, 0, 4, 5}, below{0, 1, 4, 6};
    // Back up by one: rows 1..5 go to 0..4, so row y holds y + 1 again.
    ASSERT_EQ(s->Blt(&up, s.get(), &below, DDBLT_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(PixelAt(*s, 2, y), y + 1) << "row " << y;
}

TEST_F(DirectDrawTest, ConstantAlphaBlit) {
    auto white = MakeSurface(*dd, 2, 2);
    Fill(*white, kWhite);
    auto dst = MakeSurface(*dd, 2, 2);
    Fill(*dst, 0);
    // 128 of 255 over black leaves about half of white: red near 16 of 31, green near 32 of 63;
    // the tolerance of 1 allows either rounding.
    ASSERT_EQ(dst->AlphaBlt(nullptr, white.get(), nullptr, 128, DDBLT_WAIT), DD_OK);
    const WORD p = PixelAt(*dst, 0, 0);
    EXPECT_NEAR((p >> 11) & 0x1F, 16, 1);
    EXPECT_NEAR((p >> 5) & 0x3F, 32, 1);
    // 255 copies the source fully; 0 then leaves the white target as it was.
    ASSERT_EQ(dst->AlphaBlt(nullptr, white.get(), nullptr, 255, DDBLT_WAIT), DD_OK);
    EXPECT_EQ(PixelAt(*dst, 1, 1), kWhite);
    ASSERT_EQ(dst->AlphaBlt(nullptr, white.get(), nullptr, 0, DDBLT_WAIT), DD_OK);
    EXPECT_EQ(PixelAt(*dst, 1, 1), kWhite);
}

TEST_F(DirectDrawTest, ThirtyTwoBitSurfaceAndKeyIgnoresAlphaByte) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_CKSRCBLT;
    desc.dwWidth = desc.dwHeight = 2;
    // The 32-bit format is asked for by bit count alone; the key is given without an alpha byte.
    desc.ddpfPixelFormat.dwRGBBitCount = 32;
    desc.ddckCKSrcBlt.dwColorSpaceLowValue = desc.ddckCKSrcBlt.dwColorSpaceHighValue = 0xFF00FF;
    DDSurfacePtr s;
    ASSERT_EQ(dd->CreateSurface(&desc, &s), DD_OK);
    EXPECT_EQ(s->Format(), PixelFormat::Argb32);
    DDBLTFX fx;
    fx.dwFillColor = 0xFF00FF;
    ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    auto dst = MakeSurface(*dd, 2, 2);
    Fill(*dst, kGreen);
    // The whole source is the key colour, so a key compared on colour alone leaves out every pixel
    // and the target stays green.
    ASSERT_EQ(dst->Blt(nullptr, s.get(), nullptr, DDBLT_KEYSRC, nullptr), DD_OK);
    EXPECT_EQ(PixelAt(*dst, 0, 0), kGreen);
}

TEST_F(DirectDrawTest, BadRequestsAreRefused) {
    auto s = MakeSurface(*dd, 4, 4);
    auto other = MakeSurface(*dd, 2, 2);
    // outside runs past the right and bottom edges of a 4x4 surface; empty has left equal to
    // right, zero width.
    const RECT outside{2, 2, 6, 6}, empty{1, 1, 1, 3};
    struct Case {
        const char* what;
        HRESULT got;
        HRESULT want;
    } cases[] = {
        {"fill beyond the surface", Fill(*s, 1, &outside), DDERR_INVALIDRECT},
        {"empty rectangle", Fill(*s, 1, &empty), DDERR_INVALIDRECT},
        {"source rectangle beyond the source", s->Blt(nullptr, other.get(), &outside, 0, nullptr),
         DDERR_INVALIDRECT},
        {"no source", s->Blt(nullptr, nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS},
        {"fill without its value", s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr),
         DDERR_INVALIDPARAMS},
        {"BltFast past the edge", s->BltFast(3, 3, other.get(), nullptr, 0), DDERR_INVALIDRECT},
        {"unlock without lock", s->Unlock(nullptr), DDERR_NOTLOCKED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    DDSurfacePtr out;
    desc.dwWidth = 0;
    desc.dwHeight = 5;
    // Zero width is refused as a bad parameter, not as lack of memory.
    EXPECT_EQ(dd->CreateSurface(&desc, &out), DDERR_INVALIDPARAMS);
    desc.dwWidth = desc.dwHeight = 100000;
    // 100000 by 100000 is 10^10 pixels, too large to allocate, and out stays null.
    EXPECT_EQ(dd->CreateSurface(&desc, &out), DDERR_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    // One injected failure is used up by the next creation, so the one after succeeds.
    DirectDraw::FailNextCreates(1);
    desc.dwWidth = desc.dwHeight = 4;
    EXPECT_NE(dd->CreateSurface(&desc, &out), DD_OK);
    EXPECT_EQ(dd->CreateSurface(&desc, &out), DD_OK);
}

TEST_F(DirectDrawTest, LostAndBusySurfaces) {
    auto s = MakeSurface(*dd, 4, 4);
    auto src = MakeSurface(*dd, 4, 4);
    Fill(*s, kRed);
    // Only this surface is lost, and it fails even when used only as a source.
    s->ForceLost();
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(Fill(*s, kBlue), DDERR_SURFACELOST);
    EXPECT_EQ(src->Blt(nullptr, s.get(), nullptr, 0, nullptr), DDERR_SURFACELOST)
        << "a lost source fails too";
    HDC hdc = nullptr;
    EXPECT_EQ(s->GetDC(&hdc), DDERR_SURFACELOST);
    ASSERT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    EXPECT_EQ(PixelAt(*s, 0, 0), 0) << "restored memory holds nothing of the old picture";

    // Loses every surface of this DirectDraw; RestoreAllSurfaces brings them back in one call.
    dd->ForceSurfacesLost();
    EXPECT_EQ(src->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(dd->RestoreAllSurfaces(), DD_OK);
    EXPECT_EQ(src->IsLost(), DD_OK);

    // The next two calls fail with DDERR_WASSTILLDRAWING despite DDBLT_WAIT; the third goes
    // through.
    s->ForceStillDrawing(2);
    EXPECT_EQ(Fill(*s, kBlue), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(Fill(*s, kBlue), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(Fill(*s, kBlue), DD_OK);
}

TEST_F(DirectDrawTest, DeviceContextOnASurface) {
    auto s = MakeSurface(*dd, 8, 8);
    Fill(*s, 0);
    HDC hdc = nullptr;
    // One context per surface: while it is out, a second GetDC and any blit are refused.
    ASSERT_EQ(s->GetDC(&hdc), DD_OK);
    HDC second = nullptr;
    EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
    EXPECT_EQ(Fill(*s, kBlue), DDERR_SURFACEBUSY) << "no blit while GDI holds the surface";
    EXPECT_EQ(DeleteDC(hdc), FALSE) << "a surface's context is given back with ReleaseDC";
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT r{2, 2, 4, 4};
    // {2,2}..{4,4} with exclusive ends turns only (2,2)..(3,3) red, so after release (2,2) is red
    // and (4,4) is still 0.
    EXPECT_EQ(FillRect(hdc, &r, red), 1);
    EXPECT_EQ(GetDeviceCaps(hdc, BITSPIXEL), 16);
    ASSERT_EQ(s->ReleaseDC(hdc), DD_OK);
    EXPECT_EQ(PixelAt(*s, 2, 2), kRed);
    EXPECT_EQ(PixelAt(*s, 4, 4), 0);
    EXPECT_EQ(FillRect(hdc, &r, red), 0) << "a released context is refused";

    // A surface released while its context is out takes the context with it.
    ASSERT_EQ(s->GetDC(&hdc), DD_OK);
    // s was the only pointer to the surface, so dropping it frees the surface.
    s.reset();
    EXPECT_EQ(FillRect(hdc, &r, red), 0);
    DeleteObject(red);
}

TEST_F(DirectDrawTest, PrimarySurfaceDrawsOnlyInsideTheClipList) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    DDSurfacePtr primary;
    // No size flags: the primary surface takes the Screen's size.
    ASSERT_EQ(dd->CreateSurface(&desc, &primary), DD_OK);
    Screen& screen = Screen::Instance();
    EXPECT_EQ(primary->Width(), screen.Width());
    Fill(*primary, 0);

    std::shared_ptr<DirectDrawClipper> clipper;
    ASSERT_EQ(dd->CreateClipper(0, &clipper), DD_OK);
    primary->SetClipper(clipper);
    // A clipper with neither a clip list nor a window makes drawing on the primary fail.
    EXPECT_EQ(Fill(*primary, kRed), DDERR_NOCLIPLIST);
    // Two 10x10 visible areas with a gap from x 10 to 20: the fill lands only in them, so (5,5)
    // and (25,5) turn red and (15,5) stays 0.
    const std::vector<RECT> visible = {RECT{0, 0, 10, 10}, RECT{20, 0, 30, 10}};
    ASSERT_EQ(clipper->SetClipList(visible), DD_OK);
    // A rectangle reaching beyond the screen is cut, not refused, on the primary surface.
    const RECT wide{-5, 0, screen.Width() + 5, 10};
    ASSERT_EQ(Fill(*primary, kRed, &wide), DD_OK);
    // Reads Screen's buffer and converts to 565 for comparison with the surface colours.
    const auto at = [&](int x, int y) { return raster::To565(raster::GetPixel(screen.Buffer(), x, y)); };
    EXPECT_EQ(at(5, 5), kRed);
    EXPECT_EQ(at(15, 5), 0);
    EXPECT_EQ(at(25, 5), kRed);

    // Bound to a window, the clipper asks the window layer for the window's visible parts.
    HWND window = reinterpret_cast<HWND>(0x1234);
    // The window layer's provider goes back afterwards: later tests of this process need it.
    auto windowLayer = DirectDrawClipper::SetWindowClipProvider([&](HWND h) {
        // One visible rectangle, x 40..49, for this window and none for any other; window is only
        // compared, never dereferenced.
        return h == window ? std::vector<RECT>{RECT{40, 0, 50, 10}} : std::vector<RECT>{};
    });
    std::shared_ptr<DirectDrawClipper> byWindow;
    dd->CreateClipper(0, &byWindow);
    byWindow->SetHWnd(0, window);
    primary->SetClipper(byWindow);
    // Only x 40..49 turns green; the red left at (5,5) by the previous clipper stays.
    ASSERT_EQ(Fill(*primary, kGreen, &wide), DD_OK);
    EXPECT_EQ(at(45, 5), kGreen);
    EXPECT_EQ(at(5, 5), kRed);
    HDC hdc = nullptr;
    ASSERT_EQ(primary->GetDC(&hdc), DD_OK);
    const RECT all{0, 0, 100, 10};
    // Covers x 0..99, yet only the window's rectangle changes.
    FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    primary->ReleaseDC(hdc);
    EXPECT_EQ(at(45, 5), kWhite);
    EXPECT_EQ(at(5, 5), kRed) << "GDI on the primary surface keeps to the clipper too";
    // SetWindowClipProvider returned the provider it replaced; it is put back here.
    DirectDrawClipper::SetWindowClipProvider(std::move(windowLayer));

    // A display change loses the primary surface; Restore takes the new screen.
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    // The mode change loses the primary; Restore then gives it the new 640 width.
    screen.Resize(ScreenMode{640, 480, 192});
    EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(Fill(*primary, kRed), DDERR_SURFACELOST);
    ASSERT_EQ(primary->Restore(), DD_OK);
    EXPECT_EQ(primary->Width(), 640);
    // The old mode is put back so later tests of this process see the original screen.
    screen.Resize(old);
}

} // namespace
