// Drawing functions shared by the DirectDraw panels.
#pragma once

#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/Gdi.h"

// The colour key of every back buffer and panel surface: magenta in RGB565.
constexpr DWORD DD_COLOR_KEY = 0xF81F;

// The "Hardware error" box of a failed DirectDraw step, its marker (when not negative) appended to
// the text.
void ShowRenderError(int marker = -1);

// An off-screen surface keyed with DD_COLOR_KEY; none for a size below 1 or when creation fails
// (which shows the render error box with marker 5).
DDSurfacePtr CreateBackBuffer(DirectDraw* dd, int width, int height);

// Repeats a blit while the blitter is still drawing.
template <class Blit> HRESULT RepeatWhileDrawing(Blit blit) {
    HRESULT hr;
    do
        hr = blit();
    while (hr == DDERR_WASSTILLDRAWING);
    return hr;
}
HRESULT BltWaiting(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect,
                   DWORD flags, const DDBLTFX* fx);
// A colour fill (RGB565) of a rectangle of the surface, waiting while busy.
HRESULT FillSurface(DirectDrawSurface* surface, const RECT& rect, WORD color);

void GradientFillRect(HDC hdc, int left, int top, int right, int bottom, COLORREF start, COLORREF end,
                      bool vertical);
void FillSolidRect(HDC hdc, const RECT& rect, COLORREF color);
// Per-pixel alpha blend of the bitmap's srcRect onto dstRect (stretched when sizes differ).
BOOL AlphaBlendBitmap(HDC hdc, HBITMAP bitmap, const RECT& dstRect, const RECT& srcRect);
void OffsetRect4(RECT& rect, int dx, int dy);
// Copies the whole bitmap to the surface's top left corner.
bool BlitBitmapToSurface(DirectDrawSurface* surface, HBITMAP bitmap);
