/*
 * Helpers shared by the DirectDraw panels: making a colour-keyed back buffer, blitting to and
 * filling DirectDraw surfaces while the blitter is busy, GDI fills and alpha blends on a device
 * context, and copying a GDI bitmap onto a surface. BitmapDC gives the bitmap functions a memory
 * context with the bitmap selected into it, and undoes this when it goes out of scope.
 */
#include "ui/screens/DDDrawing.h"

#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "runtime/MainWindow.h"

namespace {

// Selects a bitmap into a memory context for the scope.
class BitmapDC {
public:
    explicit BitmapDC(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
        if (dc_)
            old_ = SelectObject(dc_, bitmap);
    }
    ~BitmapDC() {
        if (dc_) {
            // The old object goes back in before the context is deleted, so the bitmap is no
            // longer selected into it.
            SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
    }
    BitmapDC(const BitmapDC&) = delete;
    BitmapDC& operator=(const BitmapDC&) = delete;
    // Null both when the context could not be made and when selecting the bitmap failed, so
    // callers need to test only this.
    HDC Get() const { return old_ ? dc_ : nullptr; }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

COLOR16 Channel16(BYTE v) {
    // TRIVERTEX channels are 16 bits wide: the byte moves to the high byte, so 0xFF gives 0xFF00.
    return static_cast<COLOR16>(v << 8);
}

} // namespace

void ShowRenderError(int marker) {
    std::u16string text = u"Unable to launch render acceleration function.";
    // A marker of 5 ends the text with "(5)".
    if (marker >= 0)
        text += FormatW(u"(%d)", marker);
    MessageBox(GetMainWindowHandle(), text.c_str(), u"Hardware error", MB_OK | MB_ICONEXCLAMATION);
}

DDSurfacePtr CreateBackBuffer(DirectDraw* dd, int width, int height) {
    if (!dd || width < 1 || height < 1)
        return nullptr;
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_CKSRCBLT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    // Equal low and high values make exactly this one colour transparent when the surface is the
    // source of a keyed blit.
    desc.ddckCKSrcBlt.dwColorSpaceLowValue = DD_COLOR_KEY;
    desc.ddckCKSrcBlt.dwColorSpaceHighValue = DD_COLOR_KEY;
    DDSurfacePtr surface;
    if (dd->CreateSurface(&desc, &surface) != DD_OK || !surface) {
        ShowRenderError(5);
        return nullptr;
    }
    return surface;
}

HRESULT BltWaiting(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect,
                   DWORD flags, const DDBLTFX* fx) {
    if (!dst)
        return DDERR_INVALIDPARAMS;
    return RepeatWhileDrawing([&] { return dst->Blt(dstRect, src, srcRect, flags, fx); });
}

HRESULT FillSurface(DirectDrawSurface* surface, const RECT& rect, WORD color) {
    DDBLTFX fx;
    fx.dwFillColor = color;
    return BltWaiting(surface, &rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void GradientFillRect(HDC hdc, int left, int top, int right, int bottom, COLORREF start, COLORREF end,
                      bool vertical) {
    TRIVERTEX v[2];
    v[0].x = left;
    v[0].y = top;
    v[0].Red = Channel16(GetRValue(start));
    v[0].Green = Channel16(GetGValue(start));
    v[0].Blue = Channel16(GetBValue(start));
    v[1].x = right;
    v[1].y = bottom;
    v[1].Red = Channel16(GetRValue(end));
    v[1].Green = Channel16(GetGValue(end));
    v[1].Blue = Channel16(GetBValue(end));
    GRADIENT_RECT mesh{0, 1};
    // A single rectangle, from vertex 0 at the top left to vertex 1 at the bottom right.
    GradientFill(hdc, v, 2, &mesh, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

void FillSolidRect(HDC hdc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &rect, brush);
    DeleteObject(brush);
}

BOOL AlphaBlendBitmap(HDC hdc, HBITMAP bitmap, const RECT& dstRect, const RECT& srcRect) {
    if (!hdc || !bitmap)
        return FALSE;
    BitmapDC src(bitmap);
    if (!src.Get())
        return FALSE;
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    BLENDFUNCTION blend;
    blend.BlendOp = AC_SRC_OVER;
    // A constant alpha of 255 leaves the blend to the bitmap's own per-pixel alpha, which
    // AlphaBlend expects premultiplied.
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    const BOOL ok = AlphaBlend(hdc, dstRect.left, dstRect.top, dstRect.right - dstRect.left,
                               dstRect.bottom - dstRect.top, src.Get(), srcRect.left, srcRect.top,
                               srcRect.right - srcRect.left, srcRect.bottom - srcRect.top, blend);
    SetBkMode(hdc, oldMode);
    return ok;
}

void OffsetRect4(RECT& rect, int dx, int dy) {
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

bool BlitBitmapToSurface(DirectDrawSurface* surface, HBITMAP bitmap) {
    if (!surface || !bitmap)
        return false;
    BITMAP info;
    if (!GetObject(bitmap, sizeof(info), &info))
        return false;
    HDC dc = nullptr;
    if (surface->GetDC(&dc) != DD_OK)
        return false;
    bool ok = false;
    {
        BitmapDC src(bitmap);
        if (src.Get())
            ok = BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, src.Get(), 0, 0, SRCCOPY) != FALSE;
    }
    surface->ReleaseDC(dc);
    return ok;
}
