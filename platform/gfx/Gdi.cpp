// The GDI calls: each checks its handles, then lets the device context or the registry act.
#include "platform/gfx/Gdi.h"

#include "platform/gfx/DeviceContext.h"
#include "platform/gfx/FontEngine.h"
#include "platform/gfx/GdiObject.h"
#include "platform/window/Screen.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Every call goes through the one process-wide registry.
GdiRegistry& Reg() {
    return GdiRegistry::Instance();
}

// An HDC is the DeviceContext's own address. It is dereferenced only after the registry confirms
// it is a live context, so a deleted or foreign handle yields null.
DeviceContext* Dc(HDC hdc) {
    return hdc && Reg().IsDC(hdc) ? hdc : nullptr;
}

// A negative count means a NUL-terminated string, and null text gives an empty view. Callers
// reject null text with a nonzero count before calling.
std::u16string_view TextOf(LPCWSTR text, int count) {
    if (!text)
        return {};
    return count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(count));
}

// The largest bitmap we make: beyond it a request is a mistake, not a picture.
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 26;

// The product is taken in 64 bits so large sides cannot overflow; 8192x8192 is exactly 2^26 and
// passes, while 8193x8192 is refused.
HBITMAP MakeBitmap(LONG width, LONG height, bool bottomUp) {
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxBitmapPixels)
        return nullptr;
    return Reg().Add(std::make_unique<GdiBitmap>(width, height, bottomUp));
}

// TRIVERTEX channels are 16-bit; keeping each high byte packs them as ARGB, e.g. Red 0xFF00
// becomes 0xFF in bits 16-23.
uint32_t VertexColor(const TRIVERTEX& v) {
    return (static_cast<uint32_t>(v.Alpha >> 8) << 24) | (static_cast<uint32_t>(v.Red >> 8) << 16) |
           (static_cast<uint32_t>(v.Green >> 8) << 8) | static_cast<uint32_t>(v.Blue >> 8);
}

// A pointer to member lets one helper serve both text and background colour. The top byte is
// cleared before storing, and the previous value is returned, or CLR_INVALID for a bad context.
COLORREF SwapColor(HDC hdc, COLORREF DeviceContext::*field, COLORREF color) {
    DeviceContext* dc = Dc(hdc);
    return dc ? std::exchange(dc->*field, color & 0xFFFFFF) : CLR_INVALID;
}

COLORREF ReadColor(HDC hdc, COLORREF DeviceContext::*field) {
    DeviceContext* dc = Dc(hdc);
    return dc ? dc->*field : CLR_INVALID;
}

// The old point is written out only when previous is given; the new one is stored either way.
BOOL SwapPoint(HDC hdc, POINT DeviceContext::*field, POINT value, POINT* previous) {
    DeviceContext* dc = Dc(hdc);
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->*field;
    dc->*field = value;
    return TRUE;
}

// The handle is taken before the move, since the moved-from unique_ptr is empty afterwards.
HDC Register(std::unique_ptr<DeviceContext> dc) {
    HDC h = dc.get();
    Reg().AddDC(std::move(dc));
    return h;
}

} // namespace

HGDIOBJ GetStockObject(int index) {
    return Reg().Stock(index);
}

HPEN CreatePen(int style, int width, COLORREF color) {
    // Only solid, dash and null pens are made; a width of 0 or less becomes 1.
    if (style != PS_SOLID && style != PS_DASH && style != PS_NULL)
        return nullptr;
    return Reg().Add(std::make_unique<GdiPen>(style, std::max(width, 1), color));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return Reg().Add(std::make_unique<GdiBrush>(false, color & 0xFFFFFF));
}

HFONT CreateFontIndirect(const LOGFONTW* lf) {
    if (!lf)
        return nullptr;
    // The copy lets the terminator be forced without writing to the caller's structure; the font
    // is resolved at the screen's DPI at creation.
    LOGFONTW copy = *lf;
    copy.lfFaceName[LF_FACESIZE - 1] = 0; // an unterminated face name is never read past its end
    auto font = FontEngine::Instance().GetFont(copy.lfHeight, copy.lfWeight, copy.lfItalic != 0,
                                               Screen::Instance().Dpi());
    return Reg().Add(std::make_unique<GdiFont>(copy, std::move(font)));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Corners are normalized, so reversed coordinates give the same rectangle.
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return Reg().Add(std::make_unique<GdiRegion>(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return MakeBitmap(width, height, false);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared first so any failure leaves the caller's pointer null.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB)
        return nullptr;
    const LONG h = info->bmiHeader.biHeight;
    // A positive height makes a bottom-up bitmap and a negative one top-down, e.g. -100 and 100
    // both give 100 rows.
    HBITMAP bmp = MakeBitmap(info->bmiHeader.biWidth, h < 0 ? -h : h, h > 0);
    if (bmp && bits)
        *bits = bmp->Bits();
    return bmp;
}

BOOL DeleteObject(HGDIOBJ obj) {
    return obj ? Reg().Delete(obj) : FALSE;
}

DWORD GetObjectType(HGDIOBJ obj) {
    GdiObject* o = Reg().Find(obj);
    return o ? o->Type() : 0;
}

int GetObject(HGDIOBJ obj, int size, void* out) {
    GdiObject* o = Reg().Find(obj);
    if (!o)
        return 0;
    if (o->Type() == OBJ_BITMAP) {
        // With no buffer, the size needed is returned; a smaller buffer gets 0.
        if (!out)
            return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        auto* b = static_cast<GdiBitmap*>(o);
        BITMAP bm;
        bm.bmWidth = b->width;
        bm.bmHeight = b->height;
        // Rows are 32-bit pixels with no padding, so the stride is width * 4.
        bm.bmWidthBytes = b->width * 4;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 32;
        bm.bmBits = b->Bits();
        std::memcpy(out, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    if (o->Type() == OBJ_FONT) {
        if (!out)
            return sizeof(LOGFONTW);
        if (size < static_cast<int>(sizeof(LOGFONTW)))
            return 0;
        std::memcpy(out, &static_cast<GdiFont*>(o)->logFont, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    return 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    DeviceContext* dc = Dc(hdc);
    GdiObject* o = Reg().Find(obj);
    if (!dc || !o)
        return nullptr;
    if (o->Type() == OBJ_REGION) // a region is copied in as the clip; the result is its kind
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(dc->SelectClip(static_cast<GdiRegion*>(o))));
    return dc->Select(o);
}

HDC CreateCompatibleDC(HDC) {
    return Register(std::make_unique<DeviceContext>());
}

BOOL DeleteDC(HDC hdc) {
    // false tells the registry to refuse contexts from CreateTargetDC; DestroyTargetDC passes true
    // and refuses the rest.
    return hdc ? Reg().DeleteDC(hdc, false) : FALSE;
}

HDC CreateTargetDC(DcTarget target) {
    return Register(std::make_unique<DeviceContext>(std::move(target)));
}

BOOL DestroyTargetDC(HDC hdc) {
    return hdc ? Reg().DeleteDC(hdc, true) : FALSE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return SwapColor(hdc, &DeviceContext::textColor, color);
}

COLORREF GetTextColor(HDC hdc) {
    return ReadColor(hdc, &DeviceContext::textColor);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return SwapColor(hdc, &DeviceContext::bkColor, color);
}

COLORREF GetBkColor(HDC hdc) {
    return ReadColor(hdc, &DeviceContext::bkColor);
}

int SetBkMode(HDC hdc, int mode) {
    DeviceContext* dc = Dc(hdc);
    // Only TRANSPARENT and OPAQUE are accepted; 0 signals failure, otherwise the previous mode is
    // returned.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(dc->bkMode, mode);
}

int GetBkMode(HDC hdc) {
    DeviceContext* dc = Dc(hdc);
    return dc ? dc->bkMode : 0;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
    return SwapPoint(hdc, &DeviceContext::viewport, POINT{x, y}, previous);
}

int GetDeviceCaps(HDC hdc, int index) {
    // A null HDC answers for the screen without a DeviceContext.
    if (!hdc) { // the screen's own context
        switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return Screen::Instance().Dpi();
        case HORZRES:
            return Screen::Instance().Width();
        case VERTRES:
            return Screen::Instance().Height();
        case BITSPIXEL:
            return 16;
        default:
            return 0;
        }
    }
    DeviceContext* dc = Dc(hdc);
    return dc ? dc->DeviceCaps(index) : 0;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    DeviceContext* dc = Dc(hdc);
    return dc ? dc->IntersectClip(RECT{left, top, right, bottom}) : RGN_ERROR;
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
    DeviceContext* dc = Dc(hdc);
    if (!dc)
        return RGN_ERROR;
    // A null region goes through as null to SelectClip.
    if (!rgn)
        return dc->SelectClip(nullptr);
    auto* r = Reg().FindAs<GdiRegion>(rgn, OBJ_REGION);
    return r ? dc->SelectClip(r) : RGN_ERROR;
}

int GetClipBox(HDC hdc, RECT* rect) {
    DeviceContext* dc = Dc(hdc);
    if (!dc || !rect)
        return RGN_ERROR;
    return dc->ClipBox(*rect);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DeviceContext* dc = Dc(hdc);
    return dc ? dc->SetPixelAt(x, y, color) : CLR_INVALID;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    DeviceContext* dc = Dc(hdc);
    return dc ? dc->PixelAt(x, y) : CLR_INVALID;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return RoundRect(hdc, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    DeviceContext* dc = Dc(hdc);
    if (!dc)
        return FALSE;
    // Corners are normalized like CreateRectRgn; Rectangle is this with zero corner radii.
    dc->RoundRect(
        RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)},
        width, height);
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    DeviceContext* dc = Dc(hdc);
    auto* b = Reg().FindAs<GdiBrush>(brush, OBJ_BRUSH);
    if (!dc || !rect || !b)
        return 0;
    dc->FillRect(*rect, *b);
    return 1;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    return SwapPoint(hdc, &DeviceContext::current, POINT{x, y}, previous);
}

BOOL LineTo(HDC hdc, int x, int y) {
    DeviceContext* dc = Dc(hdc);
    if (!dc)
        return FALSE;
    dc->LineTo(x, y);
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    DeviceContext* dc = Dc(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    // The first point becomes the current position so the first segment starts there; the caller's
    // position is restored afterwards.
    const POINT saved = dc->current; // Polyline leaves the current position alone
    dc->current = points[0];
    for (int i = 1; i < count; ++i)
        dc->LineTo(points[i].x, points[i].y);
    dc->current = saved;
    return TRUE;
}

BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh, ULONG meshCount,
                  ULONG mode) {
    DeviceContext* dc = Dc(hdc);
    if (!dc || !vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return FALSE;
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < meshCount; ++i) {
        // Indices are checked before indexing. A bad rectangle stops the call with FALSE, but the
        // rectangles before it stay drawn.
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount)
            return FALSE;
        const TRIVERTEX& a = vertices[rects[i].UpperLeft];
        const TRIVERTEX& b = vertices[rects[i].LowerRight];
        const bool vertical = mode == GRADIENT_FILL_RECT_V;
        // The colours stay with their vertices when the corners come in the other order.
        const bool swap = vertical ? b.y < a.y : b.x < a.x;
        const RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        dc->Gradient(r, VertexColor(swap ? b : a), VertexColor(swap ? a : b), vertical);
    }
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
    return StretchBlt(dst, x, y, width, height, src, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
    DeviceContext* d = Dc(dst);
    // A null source is passed on to Blit as null; a non-null handle that is not a live context
    // fails.
    DeviceContext* s = src ? Dc(src) : nullptr;
    // Negative sizes are refused, while zero sizes reach Blit.
    if (!d || (src && !s) || width < 0 || height < 0 || sw < 0 || sh < 0)
        return FALSE;
    return d->Blit(RECT{x, y, x + width, y + height}, s, RECT{sx, sy, sx + sw, sy + sh}, rop, std::nullopt)
               ? TRUE
               : FALSE;
}

BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend) {
    DeviceContext* d = Dc(dst);
    DeviceContext* s = Dc(src);
    // Unlike StretchBlt, both contexts and positive sizes are required, and only AC_SRC_OVER
    // blending is accepted.
    if (!d || !s || width <= 0 || height <= 0 || sw <= 0 || sh <= 0 || blend.BlendOp != AC_SRC_OVER)
        return FALSE;
    // The blend settings travel with SRCCOPY; StretchBlt passes nullopt in their place.
    return d->Blit(RECT{x, y, x + width, y + height}, s, RECT{sx, sy, sx + sw, sy + sh}, SRCCOPY, blend)
               ? TRUE
               : FALSE;
}

int DrawText(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
    DeviceContext* dc = Dc(hdc);
    // Null text is allowed only with a count of 0, which gives an empty string.
    if (!dc || !rect || (!text && count != 0))
        return 0;
    return dc->DrawText(TextOf(text, count), *rect, format);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                const INT* dx) {
    DeviceContext* dc = Dc(hdc);
    if (!dc || (!text && count != 0))
        return FALSE;
    dc->TextOut(x, y, options, rect, TextOf(text, static_cast<int>(count)), dx);
    return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count) {
    // A negative count is refused here instead of reaching ExtTextOut's unsigned count.
    if (count < 0)
        return FALSE;
    return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, SIZE* size) {
    DeviceContext* dc = Dc(hdc);
    // Unlike DrawText, a negative count fails instead of meaning a NUL-terminated string.
    if (!dc || !size || count < 0 || (!text && count != 0))
        return FALSE;
    *size = dc->TextExtent(TextOf(text, count));
    return TRUE;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRICW* tm) {
    DeviceContext* dc = Dc(hdc);
    if (!dc || !tm)
        return FALSE;
    dc->Metrics(*tm);
    return TRUE;
}
