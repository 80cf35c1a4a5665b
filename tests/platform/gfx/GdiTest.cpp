/*
 * Checks the GDI layer's primitives by painting onto small memory bitmaps and reading exact pixels
 * back. It covers shapes with pens and brushes, gradients, clipping and the viewport origin, blits
 * from bottom-up DIB sections, and alpha blending. It also checks how deleted, stock and malformed
 * handles are treated. Canvas owns a memory context with its bitmap, restores the previous bitmap
 * before deleting, and clears through a temporary solid brush. Expected colours come from
 * hand-traced geometry, with a one-step tolerance only where blending rounds.
 */
#include "platform/gfx/Gdi.h"
#include "platform/window/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A memory context on a 32-bit bitmap, cleared to one colour.
class Canvas {
public:
    Canvas(int w, int h, COLORREF fill = RGB(0, 0, 0)) : w_(w), h_(h) {
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateCompatibleBitmap(dc, w, h);
        // The previous bitmap is kept so the destructor can reselect it; a selected object
        // outlives DeleteObject until deselected, as GdiObjects shows.
        old_ = SelectObject(dc, bmp);
        Clear(fill);
    }
    ~Canvas() {
        SelectObject(dc, old_);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    void Clear(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        const RECT all{0, 0, w_, h_};
        FillRect(dc, &all, b);
        DeleteObject(b);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    // Pixels that differ from `bg` inside `r`, and their bounding box.
    int Ink(COLORREF bg, RECT* box = nullptr, RECT r = {0, 0, 0, 0}) const {
        // A right edge of 0 stands for the default argument and widens the scan to the whole
        // canvas.
        if (r.right == 0)
            r = RECT{0, 0, w_, h_};
        int n = 0;
        // The box starts inverted with right and bottom at -1; the caller receives it unchanged
        // when no pixel differs.
        RECT b{w_, h_, -1, -1};
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (At(x, y) != bg) {
                    ++n;
                    b = RECT{std::min<LONG>(b.left, x), std::min<LONG>(b.top, y),
                             std::max<LONG>(b.right, x + 1), std::max<LONG>(b.bottom, y + 1)};
                }
        if (box)
            *box = b;
        return n;
    }
    HDC dc;
    HBITMAP bmp;

private:
    int w_, h_;
    HGDIOBJ old_;
};

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255), kBlack = 0;

TEST(GdiShapes, RectanglesRoundRectsAndLines) {
    Canvas c(40, 40);
    HPEN pen = CreatePen(PS_SOLID, 2, kRed);
    HBRUSH brush = CreateSolidBrush(kBlue);
    SelectObject(c.dc, pen);
    SelectObject(c.dc, brush);
    // With a 2-pixel pen the outline covers columns 5 and 6, the blue fill starts at 7, and the
    // outline stays within 5..14 so 15,15 is untouched.
    ASSERT_TRUE(Rectangle(c.dc, 5, 5, 15, 15));
    EXPECT_EQ(c.At(5, 5), kRed);
    EXPECT_EQ(c.At(6, 10), kRed) << "a pen of 2 pixels";
    EXPECT_EQ(c.At(7, 10), kBlue);
    EXPECT_EQ(c.At(14, 14), kRed) << "right and bottom edges lie inside the given rectangle";
    EXPECT_EQ(c.At(15, 15), kBlack);

    c.Clear(kBlack);
    // A 30x20 shape with 12x12 corner ellipses: 0,0 is cut away, the middles of the top and left
    // edges carry the pen, and 15,10 is filled.
    ASSERT_TRUE(RoundRect(c.dc, 0, 0, 30, 20, 12, 12));
    EXPECT_EQ(c.At(0, 0), kBlack) << "corners are cut";
    EXPECT_EQ(c.At(15, 0), kRed);
    EXPECT_EQ(c.At(0, 10), kRed);
    EXPECT_EQ(c.At(15, 10), kBlue);

    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    c.Clear(kWhite);
    Rectangle(c.dc, 0, 0, 10, 10);
    EXPECT_EQ(c.At(5, 5), kWhite) << "a hollow brush keeps the inside";
    // The pen is removed after the hollow-brush rectangle, so the next rectangle is edged by the
    // brush alone.
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, brush);
    Rectangle(c.dc, 20, 20, 30, 30);
    EXPECT_EQ(c.At(20, 20), kBlue) << "no pen: the brush fills the edge";

    // Lines leave out their end point, so joined segments touch each pixel once.
    c.Clear(kBlack);
    HPEN thin = CreatePen(PS_SOLID, 1, kWhite);
    SelectObject(c.dc, thin);
    POINT prev;
    // The line from x=2 to x=10 lights columns 2 through 9, leaving the end point at 10 dark.
    MoveToEx(c.dc, 2, 2, &prev);
    LineTo(c.dc, 10, 2);
    EXPECT_EQ(c.At(2, 2), kWhite);
    EXPECT_EQ(c.At(9, 2), kWhite);
    EXPECT_EQ(c.At(10, 2), kBlack);
    const POINT pts[] = {{20, 5}, {20, 15}, {30, 15}};
    ASSERT_TRUE(Polyline(c.dc, pts, 3));
    // The points sample the vertical leg (20,5)-(20,15) and the horizontal leg ending at 30,15.
    EXPECT_EQ(c.At(20, 10), kWhite);
    EXPECT_EQ(c.At(25, 15), kWhite);
    // Stock objects are selected first so that none of the three pen and brush objects is still in
    // use when deleted.
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(thin);
    DeleteObject(brush);
}

TEST(GdiShapes, GradientsEndOnTheirColours) {
    Canvas c(11, 11);
    TRIVERTEX v[2];
    v[0].x = 0;
    v[0].y = 0;
    // Colour channels are 16-bit: 0xFF00 becomes 255 in the pixel.
    v[0].Red = 0xFF00;
    v[1].x = 11;
    v[1].y = 11;
    v[1].Blue = 0xFF00;
    GRADIENT_RECT g{0, 1};
    ASSERT_TRUE(GradientFill(c.dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H));
    // Horizontally, column 0 is pure red, column 10 pure blue, and the middle column about half of
    // each, 128.
    EXPECT_EQ(c.At(0, 5), kRed);
    EXPECT_EQ(c.At(10, 5), kBlue);
    EXPECT_NEAR(GetRValue(c.At(5, 0)), 128, 1);
    EXPECT_NEAR(GetBValue(c.At(5, 0)), 128, 1);
    ASSERT_TRUE(GradientFill(c.dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(c.At(5, 0), kRed);
    EXPECT_EQ(c.At(5, 10), kBlue);
    // Corners given in the other order keep their colours with them.
    GRADIENT_RECT reversed{1, 0};
    // Swapping the corner indices still puts vertex 0's red at the top, because the colour follows
    // the vertex, not the order given.
    ASSERT_TRUE(GradientFill(c.dc, v, 2, &reversed, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(c.At(5, 0), kRed);
    GRADIENT_RECT bad{0, 7};
    // Index 7 is beyond the two vertices, so the fill fails.
    EXPECT_FALSE(GradientFill(c.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H)) << "vertex index out of range";
}

TEST(GdiShapes, ClipRectanglesAndRegions) {
    Canvas c(20, 20);
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    const RECT all{0, 0, 20, 20};
    // Both clips intersect to x 10..15 by y 5..15, so of the sampled points only 12,12 takes the
    // fill, and the clip box reports left 10 and right 15.
    EXPECT_EQ(IntersectClipRect(c.dc, 5, 5, 15, 15), SIMPLEREGION);
    EXPECT_EQ(IntersectClipRect(c.dc, 10, 0, 20, 20), SIMPLEREGION);
    FillRect(c.dc, &all, white);
    EXPECT_EQ(c.At(12, 12), kWhite);
    EXPECT_EQ(c.At(7, 7), kBlack);
    EXPECT_EQ(c.At(16, 16), kBlack);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.right, 15);
    // A rectangle disjoint from the current clip leaves an empty region.
    EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 2, 2), NULLREGION);

    HRGN rgn = CreateRectRgn(0, 0, 3, 3);
    c.Clear(kBlack); // still clipped to nothing
    // The black clear fell entirely outside the empty clip, so the earlier white remains.
    EXPECT_EQ(c.At(12, 12), kWhite);
    // Selecting a region replaces the clip rather than intersecting it, so the gray fill lands
    // inside 0..3 only.
    EXPECT_EQ(SelectClipRgn(c.dc, rgn), SIMPLEREGION);
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    EXPECT_EQ(c.At(1, 1), RGB(128, 128, 128));
    EXPECT_EQ(c.At(4, 4), kBlack);
    DeleteObject(rgn);
    // A null region removes clipping, which lets the white fill reach the far corner.
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    FillRect(c.dc, &all, white);
    EXPECT_EQ(c.At(19, 19), kWhite);

    // A moved viewport origin moves every drawing call with it.
    c.Clear(kBlack);
    POINT prev{-1, -1};
    // The previous origin is written back, 0 here, before the new one, 5,6, takes effect.
    ASSERT_TRUE(SetViewportOrgEx(c.dc, 5, 6, &prev));
    EXPECT_EQ(prev.x, 0);
    const RECT dot{0, 0, 1, 1};
    FillRect(c.dc, &dot, white);
    // Reading also goes through the origin, so logical 0,0 returns the pixel just filled at device
    // 5,6.
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kWhite);
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(c.At(5, 6), kWhite);
    EXPECT_EQ(c.At(0, 0), kBlack);
}

TEST(GdiBlits, CopyStretchAndBottomUpBitmaps) {
    // A bottom-up bitmap keeps its top row last in memory.
    HDC src = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 2;
    // A positive height makes the DIB bottom-up, so memory row 0 is the bottom row.
    bi.bmiHeader.biHeight = 2;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    auto* px = static_cast<uint32_t*>(bits);
    px[0] = 0xFFFF0000; // memory row 0 = bottom row: red, green
    px[1] = 0xFF00FF00;
    px[2] = 0xFF0000FF; // top row: blue, white
    px[3] = 0xFFFFFFFF;
    HGDIOBJ old = SelectObject(src, bmp);
    EXPECT_EQ(GetPixel(src, 0, 0), kBlue);
    EXPECT_EQ(GetPixel(src, 0, 1), kRed);

    Canvas c(8, 8);
    // A 2x2 copy to 1,1: the source's top-left blue lands at 1,1 and its bottom-right green at
    // 2,2.
    ASSERT_TRUE(BitBlt(c.dc, 1, 1, 2, 2, src, 0, 0, SRCCOPY));
    EXPECT_EQ(c.At(1, 1), kBlue);
    EXPECT_EQ(c.At(2, 2), RGB(0, 255, 0));
    EXPECT_EQ(c.At(0, 0), kBlack);
    // Doubled into 4x4 at y=4, each source pixel covers a 2x2 block: 1,5 is blue, 3,5 white, 0,7
    // red.
    ASSERT_TRUE(StretchBlt(c.dc, 0, 4, 4, 4, src, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(c.At(1, 5), kBlue);
    EXPECT_EQ(c.At(3, 5), kWhite);
    EXPECT_EQ(c.At(0, 7), kRed);
    // Reading beyond the source leaves the target alone instead of reading stray memory.
    c.Clear(kBlack);
    // Starting at source 1,1, only one source pixel exists; it lands at 0,0 and everything else
    // stays black.
    ASSERT_TRUE(BitBlt(c.dc, 0, 0, 8, 8, src, 1, 1, SRCCOPY));
    EXPECT_EQ(c.At(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(c.At(1, 1), kBlack);
    // WHITENESS uses no source, so a null source context is accepted.
    ASSERT_TRUE(BitBlt(c.dc, 0, 0, 8, 8, nullptr, 0, 0, WHITENESS));
    EXPECT_EQ(c.At(7, 7), kWhite);

    SelectObject(src, old);
    DeleteObject(bmp);
    DeleteDC(src);
}

TEST(GdiBlits, AlphaBlendConstantAndPerPixel) {
    Canvas src(2, 1);
    // Premultiplied: half-transparent red, and a fully transparent pixel.
    auto* px = static_cast<uint32_t*>(nullptr);
    BITMAP bm;
    ASSERT_EQ(GetObject(src.bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    // The pixels are written straight into the bitmap's memory, as ARGB words with colour already
    // multiplied by alpha.
    px = static_cast<uint32_t*>(bm.bmBits);
    px[0] = 0x80800000;
    px[1] = 0x00000000;

    Canvas dst(8, 4, kBlue);
    const BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, perPixel));
    const COLORREF mixed = dst.At(0, 0);
    // Alpha 0x80 over blue: red stays 128 and blue becomes 255 * (1 - 128/255) = 127.
    EXPECT_NEAR(GetRValue(mixed), 128, 1);
    EXPECT_NEAR(GetBValue(mixed), 127, 1);
    EXPECT_EQ(dst.At(1, 0), kBlue) << "transparent pixels leave the target";

    // Stretched x4 with a constant alpha of 128 over the per-pixel alpha: a quarter of the red.
    const BLENDFUNCTION both{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 1, 8, 2, src.dc, 0, 0, 2, 1, both));
    // Constant alpha 128 scales both colour and alpha by 128/255: red about 64 and alpha about 64,
    // leaving blue 255 - 64 = 191. Columns 4..7 come from the transparent pixel and stay blue.
    EXPECT_NEAR(GetRValue(dst.At(3, 2)), 64, 1);
    EXPECT_NEAR(GetBValue(dst.At(3, 2)), 191, 1);
    EXPECT_EQ(dst.At(4, 2), kBlue);

    // Without per-pixel alpha the source counts as opaque.
    const BLENDFUNCTION constant{AC_SRC_OVER, 0, 255, 0};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 3, 2, 1, src.dc, 0, 0, 2, 1, constant));
    // Without AC_SRC_ALPHA the all-zero second pixel is copied as opaque black.
    EXPECT_EQ(dst.At(1, 3), kBlack);
    // Two pixels from x=1 would run past the 2-pixel-wide source.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 1, 0, 2, 1, perPixel)) << "source beyond the bitmap";
}

TEST(GdiObjects, HandlesAreCheckedAndSelectedObjectsOutliveDeletion) {
    Canvas c(4, 4);
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ old = SelectObject(c.dc, brush);
    // Deleting a selected brush reports success but only marks it; it is released once deselected.
    EXPECT_EQ(DeleteObject(brush), TRUE);
    // The context still draws with it (freeing it now would leave the context pointing at nothing).
    Rectangle(c.dc, 0, 0, 4, 4);
    EXPECT_EQ(c.At(1, 1), kRed);
    SelectObject(c.dc, old); // now it goes
    // After release the handle is invalid: its type is 0, deleting again fails, and selecting it
    // returns null.
    EXPECT_EQ(GetObjectType(brush), 0u);
    EXPECT_EQ(DeleteObject(brush), FALSE);
    EXPECT_EQ(SelectObject(c.dc, brush), nullptr);
    // Deleting a stock object reports success yet leaves it usable.
    EXPECT_EQ(DeleteObject(GetStockObject(BLACK_BRUSH)), TRUE);
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH) << "stock objects stay";

    HDC gone = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(DeleteDC(gone));
    EXPECT_FALSE(DeleteDC(gone));
    // Calls on a deleted context fail, as does an unknown background mode.
    EXPECT_EQ(SetBkMode(gone, TRANSPARENT), 0);
    EXPECT_FALSE(Rectangle(gone, 0, 0, 1, 1));
    EXPECT_EQ(SetBkMode(c.dc, 7), 0) << "unknown mode";

    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = 4;
    bi.bmiHeader.biBitCount = 8;
    // The sentinel shows that a failed creation writes null into the bits pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    bi.bmiHeader.biBitCount = 32;
    // 2^20 by 2^20 pixels at 4 bytes each is 4 TiB, and the creation is refused.
    bi.bmiHeader.biWidth = 1 << 20;
    bi.bmiHeader.biHeight = 1 << 20;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // A face name filling its whole field without an end is cut, not read past.
    LOGFONTW lf;
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'A');
    HFONT f = CreateFontIndirect(&lf);
    ASSERT_NE(f, nullptr);
    LOGFONTW back;
    ASSERT_EQ(GetObject(f, sizeof back, &back), static_cast<int>(sizeof back));
    // All LF_FACESIZE characters are 'A' with no terminator, so the stored name keeps LF_FACESIZE
    // - 1 of them.
    EXPECT_EQ(std::u16string(back.lfFaceName), std::u16string(LF_FACESIZE - 1, u'A'));
    DeleteObject(f);

    // Both a memory context and a null context report the screen's DPI.
    EXPECT_EQ(GetDeviceCaps(c.dc, LOGPIXELSX), Screen::Instance().Dpi());
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), Screen::Instance().Dpi());
}

} // namespace
