// The GDI subset: device contexts on surfaces, on the screen and on 32-bit memory bitmaps; pens,
// brushes, fonts, rectangle regions; shapes, gradients, blits, alpha blends and text.
#pragma once

#include "platform/gfx/GdiObject.h"
#include "platform/gfx/GdiTypes.h"
#include "platform/gfx/Raster.h"

#include <functional>
#include <mutex>
#include <vector>

// Objects and device contexts.
HGDIOBJ GetStockObject(int index);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirect(const LOGFONTW* lf);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
BOOL DeleteObject(HGDIOBJ obj);
DWORD GetObjectType(HGDIOBJ obj);
int GetObject(HGDIOBJ obj, int size, void* out);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);

// Device context state.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous);
int GetDeviceCaps(HDC hdc, int index);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int SelectClipRgn(HDC hdc, HRGN rgn);
int GetClipBox(HDC hdc, RECT* rect);

// Drawing.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh, ULONG meshCount,
                  ULONG mode);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);
BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend);

// Text.
int DrawText(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format);
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                const INT* dx);
BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count);
BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextMetrics(HDC hdc, TEXTMETRICW* tm);

// For the layers that own pixels (surfaces, the window layer): a device context drawing into a
// buffer they resolve for each operation (under `lock` when given), offset by `origin` and kept
// inside `clip` (device rectangles; no function means the whole buffer).
struct DcTarget {
    std::function<PixelBuffer()> buffer;
    std::recursive_mutex* lock = nullptr;
    POINT origin{};
    std::function<std::vector<RECT>()> clip;
};
HDC CreateTargetDC(DcTarget target);
// Ends a device context made by CreateTargetDC (DeleteDC refuses those).
BOOL DestroyTargetDC(HDC hdc);
