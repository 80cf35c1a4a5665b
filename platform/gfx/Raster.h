// Pixel buffers and the software raster operations that surfaces, bitmaps and device contexts share.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <optional>

// A colour as the drawing calls take it: 0x00BBGGRR.
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

enum class PixelFormat { Rgb565, Argb32 };

// A view of rows of pixels; whoever made it owns the memory. Row 0 is the top row; the stride may be
// negative (bottom-up bitmaps). 32-bit pixels are 0xAARRGGBB words with premultiplied alpha.
struct PixelBuffer {
    BYTE* origin = nullptr;
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;
    PixelFormat format = PixelFormat::Rgb565;

    BYTE* Row(int y) const { return origin + y * stride; }
    bool Empty() const { return origin == nullptr || width <= 0 || height <= 0; }
    RECT Bounds() const { return RECT{0, 0, width, height}; }
    int BytesPerPixel() const { return format == PixelFormat::Rgb565 ? 2 : 4; }

    // 32-bit pixels, `width` to a row, top row first.
    static PixelBuffer Argb(const uint32_t* pixels, int width, int height) {
        return {reinterpret_cast<BYTE*>(const_cast<uint32_t*>(pixels)), width, height,
                static_cast<ptrdiff_t>(width) * 4, PixelFormat::Argb32};
    }
};

namespace raster {

// Opaque 0xFFRRGGBB from a COLORREF.
constexpr uint32_t FromColorRef(COLORREF c) {
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr uint16_t To565(uint32_t argb) {
    return static_cast<uint16_t>(((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x001F));
}
constexpr uint32_t From565(uint16_t p) {
    const uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}
// A colour in the buffer's own pixel value (what a colour-key or colour-fill value means there).
constexpr uint32_t ToNative(PixelFormat f, uint32_t argb) {
    return f == PixelFormat::Rgb565 ? To565(argb) : argb;
}
constexpr uint32_t FromNative(PixelFormat f, uint32_t v) {
    return f == PixelFormat::Rgb565 ? From565(static_cast<uint16_t>(v)) : v;
}

constexpr bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
RECT Intersect(const RECT& a, const RECT& b);
RECT Offset(RECT r, LONG dx, LONG dy);

// Every operation draws only inside `clip` and the buffer's bounds.
uint32_t GetPixel(const PixelBuffer& buf, int x, int y); // 0xAARRGGBB (premultiplied)
void FillNative(const PixelBuffer& buf, const RECT& r, const RECT& clip, uint32_t native);
inline void Fill(const PixelBuffer& buf, const RECT& r, const RECT& clip, uint32_t argb) {
    FillNative(buf, r, clip, ToNative(buf.format, argb));
}
// Blends an 8-bit coverage mask (glyph) of `argb` at (x, y).
void BlendMask(const PixelBuffer& buf, const RECT& clip, int x, int y, const BYTE* mask, int w, int h,
               int pitch, uint32_t argb);
// Two-colour gradient over `r`: left to right, or top to bottom when vertical.
void Gradient(const PixelBuffer& buf, const RECT& r, const RECT& clip, uint32_t from, uint32_t to,
              bool vertical);

struct CopyOptions {
    std::optional<uint32_t> keyLow; // source colour key range in the source's own pixel values
    uint32_t keyHigh = 0;
    uint32_t keyMask = 0xFFFFFFFFu; // the bits of a source pixel that the key compares
    BYTE constantAlpha = 255;
    bool sourceAlpha = false; // per-pixel premultiplied alpha of a 32-bit source
};
// Copies srcRect of src onto dstRect of dst, stretched (nearest pixel) when the sizes differ; with
// a key, source pixels in the key range are left out; with alpha, blends. Pixels whose source lies
// outside the source buffer are left alone. dst and src may be the same buffer.
void Copy(const PixelBuffer& dst, const RECT& dstRect, const PixelBuffer& src, const RECT& srcRect,
          const RECT& clip, const CopyOptions& opt = {});

} // namespace raster
