// Colours, image ids and small geometry helpers shared by the list view's sources.
#pragma once

#include "platform/gfx/Gdi.h"

namespace viewlist {

inline constexpr COLORREF kWhite = 0xFFFFFF;
inline constexpr COLORREF kDetailText = 0xA6A6A6;
inline constexpr COLORREF kSeparatorEdge = 0x6C6B6D;
inline constexpr COLORREF kSeparatorMiddle = 0xABABAB;
inline constexpr COLORREF kTrackPen = 0x050505;
inline constexpr COLORREF kTrackBrush = 0x7E7E7F;
inline constexpr COLORREF kThumbPen = 0xC5B420;
inline constexpr COLORREF kThumbBrush = 0xF3D776;
inline constexpr COLORREF kGripPen = 0x5E5E5F;
inline constexpr COLORREF kBoxPen = 0x858585;
inline constexpr COLORREF kBoxBrush = 0x0B0B0B;
inline constexpr COLORREF kSlideFill = 0x393839;
inline constexpr COLORREF kSlideEdge = 0xABABAB;
inline constexpr COLORREF kStripPen = 0x989898;
inline constexpr COLORREF kStripBrush = 0x545454;
inline constexpr COLORREF kStripBarLeft = 0xEED1AD;
inline constexpr COLORREF kStripBarRight = 0xDF8F2B;

inline constexpr int kScrollButtonId = 2044;
inline constexpr int kScrollTipId = 2045;
inline constexpr int kStateIconsId = 2046;
inline constexpr int kTaskProgressId = 2047;

// Rows measured after a reload to warm the glyph cache: this many screens.
inline constexpr int kPreMeasureScreens = 8;

inline bool Contains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

inline bool IsEmptyRect(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

inline SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !GetObject(bitmap, sizeof(info), &info))
        return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

// The index-th square of a strip laid out left to right.
inline RECT StripCell(int index, int size) {
    return RECT{index * size, 0, (index + 1) * size, size};
}

} // namespace viewlist
