/*
 * Implements the software raster operations on PixelBuffer views: rectangle helpers, pixel reads,
 * solid fills, coverage-mask blending, two-colour gradients and the general copy, stretch and
 * blend. Each drawing call first intersects its rectangle with the clip and the buffer bounds,
 * then works row by row through Row(), converting between the buffer's native values and
 * premultiplied 0xAARRGGBB with FromNative and ToNative. Blending goes through Over and ScaleAll,
 * which use Div255 for rounded division by 255. Copy takes a memmove path for unscaled same-format
 * copies, and otherwise reads from a scratch copy when source and destination share their origin.
 */
#include "platform/gfx/Raster.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace raster {

namespace {

// Rounded t / 255 without a division, for products of two bytes. For t = 255 * 128 = 32640: adding
// 128 gives 32768, then (32768 + 128) >> 8 = 128. For t = 65025 the result is 255.
inline uint32_t Div255(uint32_t t) {
    t += 128;
    return (t + (t >> 8)) >> 8;
}

// Every channel (alpha too) times a / 255.
inline uint32_t ScaleAll(uint32_t p, uint32_t a) {
    // Full alpha returns the pixel untouched, skipping four rounded divisions.
    if (a == 255)
        return p;
    return (Div255((p >> 24) * a) << 24) | (Div255(((p >> 16) & 0xFF) * a) << 16) |
           (Div255(((p >> 8) & 0xFF) * a) << 8) | Div255((p & 0xFF) * a);
}

// Premultiplied source over destination.
inline uint32_t Over(uint32_t s, uint32_t d) {
    // ia is the share of the destination that shows through. With valid premultiplied inputs each
    // channel of s + d * ia / 255 stays within a byte, because a source channel never exceeds its
    // alpha.
    const uint32_t ia = 255 - (s >> 24);
    if (ia == 0)
        return s;
    if (ia == 255)
        return s + d; // s is fully transparent; adding keeps premultiplied sources that carry light
    return s + ScaleAll(d, ia);
}

// Returns the raw native value: Rgb565 rows hold 16-bit words and Argb32 rows hold 32-bit words.
inline uint32_t ReadPixel(const PixelBuffer& b, const BYTE* row, int x) {
    if (b.format == PixelFormat::Rgb565)
        return reinterpret_cast<const uint16_t*>(row)[x];
    return reinterpret_cast<const uint32_t*>(row)[x];
}

inline void WritePixel(const PixelBuffer& b, BYTE* row, int x, uint32_t argb) {
    if (b.format == PixelFormat::Rgb565)
        reinterpret_cast<uint16_t*>(row)[x] = To565(argb);
    else
        reinterpret_cast<uint32_t*>(row)[x] = argb;
}

inline uint32_t ReadArgb(const PixelBuffer& b, const BYTE* row, int x) {
    return FromNative(b.format, ReadPixel(b, row, x));
}

// Interpolates each byte lane separately in signed 64-bit arithmetic, so lanes that fall work too,
// truncating toward zero. For a lane going from 200 to 100 with i = 1 and n = 2: 200 + (-100) / 2
// = 150.
uint32_t Lerp(uint32_t from, uint32_t to, int64_t i, int64_t n) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        out |= static_cast<uint32_t>(a + (b - a) * i / n) << shift;
    }
    return out;
}

} // namespace

// An empty overlap is normalised to an all-zero RECT, so callers only need IsEmpty.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (IsEmpty(r))
        return RECT{};
    return r;
}

RECT Offset(RECT r, LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

// An empty buffer or a position outside it reads as 0, transparent black.
uint32_t GetPixel(const PixelBuffer& buf, int x, int y) {
    if (buf.Empty() || x < 0 || y < 0 || x >= buf.width || y >= buf.height)
        return 0;
    return ReadArgb(buf, buf.Row(y), x);
}

// `native` must already be in the buffer's format; for Rgb565 only its low 16 bits are stored.
void FillNative(const PixelBuffer& buf, const RECT& r, const RECT& clip, uint32_t native) {
    if (buf.Empty())
        return;
    const RECT a = Intersect(Intersect(r, clip), buf.Bounds());
    if (IsEmpty(a))
        return;
    for (int y = a.top; y < a.bottom; ++y) {
        BYTE* row = buf.Row(y);
        if (buf.format == PixelFormat::Rgb565)
            std::fill_n(reinterpret_cast<uint16_t*>(row) + a.left, a.right - a.left,
                        static_cast<uint16_t>(native));
        else
            std::fill_n(reinterpret_cast<uint32_t*>(row) + a.left, a.right - a.left, native);
    }
}

void BlendMask(const PixelBuffer& buf, const RECT& clip, int x, int y, const BYTE* mask, int w, int h,
               int pitch, uint32_t argb) {
    if (buf.Empty() || !mask)
        return;
    // Mask rows are indexed relative to (x, y), so clipping only shifts where reading starts;
    // pitch is the byte distance between mask rows.
    const RECT a = Intersect(Intersect(RECT{x, y, x + w, y + h}, clip), buf.Bounds());
    if (IsEmpty(a))
        return;
    // The colour's own alpha is ignored: coverage alone supplies the alpha.
    const uint32_t opaque = argb | 0xFF000000u;
    for (int py = a.top; py < a.bottom; ++py) {
        BYTE* row = buf.Row(py);
        const BYTE* m = mask + static_cast<ptrdiff_t>(py - y) * pitch;
        for (int px = a.left; px < a.right; ++px) {
            const uint32_t cov = m[px - x];
            if (cov == 0)
                continue;
            if (cov == 255) {
                WritePixel(buf, row, px, opaque);
                continue;
            }
            // Scaling the opaque colour by coverage premultiplies it. Red at coverage 128 becomes
            // 0x80800000, which is then composited over the existing pixel.
            WritePixel(buf, row, px, Over(ScaleAll(opaque, cov), ReadArgb(buf, row, px)));
        }
    }
}

void Gradient(const PixelBuffer& buf, const RECT& r, const RECT& clip, uint32_t from, uint32_t to,
              bool vertical) {
    if (buf.Empty() || IsEmpty(r))
        return;
    const RECT a = Intersect(Intersect(r, clip), buf.Bounds());
    if (IsEmpty(a))
        return;
    // The last row or column shows the end colour itself.
    const int64_t n = std::max<int64_t>(1, (vertical ? r.bottom - r.top : r.right - r.left) - 1);
    // Positions are measured from r, not the clipped area, so clipping never shifts the colours. A
    // 3-pixel span gives n = 2 and steps 0, 1/2 and 1.
    if (vertical) {
        for (int y = a.top; y < a.bottom; ++y)
            FillNative(buf, RECT{a.left, y, a.right, y + 1}, a,
                       ToNative(buf.format, Lerp(from, to, y - r.top, n)));
        return;
    }
    // A horizontal gradient is the same on every row, so one row of native values is computed once
    // and reused.
    std::vector<uint32_t> line(static_cast<size_t>(a.right - a.left));
    for (int x = a.left; x < a.right; ++x)
        line[static_cast<size_t>(x - a.left)] = ToNative(buf.format, Lerp(from, to, x - r.left, n));
    for (int y = a.top; y < a.bottom; ++y) {
        BYTE* row = buf.Row(y);
        for (int x = a.left; x < a.right; ++x) {
            const uint32_t v = line[static_cast<size_t>(x - a.left)];
            if (buf.format == PixelFormat::Rgb565)
                reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v);
            else
                reinterpret_cast<uint32_t*>(row)[x] = v;
        }
    }
}

void Copy(const PixelBuffer& dst, const RECT& dstRect, const PixelBuffer& srcIn, const RECT& srcRect,
          const RECT& clip, const CopyOptions& opt) {
    if (dst.Empty() || srcIn.Empty())
        return;
    const LONG dw = dstRect.right - dstRect.left, dh = dstRect.bottom - dstRect.top;
    const LONG sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    const bool stretch = dw != sw || dh != sh;
    // Offset from source to destination coordinates, used only when nothing is stretched.
    const LONG dx0 = dstRect.left - srcRect.left, dy0 = dstRect.top - srcRect.top;
    RECT area = Intersect(Intersect(dstRect, clip), dst.Bounds());
    // Without stretching, pixels whose source falls outside the source buffer are left out at this
    // point.
    if (!stretch)
        area = Intersect(area, Offset(srcIn.Bounds(), dx0, dy0));
    if (IsEmpty(area))
        return;

    // Per-pixel alpha is honoured only for a 32-bit source; an Rgb565 source is always treated as
    // opaque.
    const bool sourceAlpha = opt.sourceAlpha && srcIn.format == PixelFormat::Argb32;
    const bool plain = !opt.keyLow && opt.constantAlpha == 255 && !sourceAlpha;
    if (!stretch && plain && dst.format == srcIn.format) {
        const size_t bytes = static_cast<size_t>(area.right - area.left) * dst.BytesPerPixel();
        // When both views share their origin and the copy moves down, rows go bottom-up so that no
        // source row is overwritten before it is read; memmove handles overlap within a row.
        const bool upward = srcIn.origin == dst.origin && dy0 > 0; // overlapping move downwards
        for (int i = 0; i < area.bottom - area.top; ++i) {
            const int y = upward ? area.bottom - 1 - i : area.top + i;
            std::memmove(dst.Row(y) + area.left * dst.BytesPerPixel(),
                         srcIn.Row(y - dy0) + (area.left - dx0) * srcIn.BytesPerPixel(), bytes);
        }
        return;
    }

    // A blit within one buffer reads from a copy, so that what it writes never feeds what it reads.
    std::vector<BYTE> scratch;
    PixelBuffer src = srcIn;
    // Views with the same origin get a full copy of the source, so blended or keyed writes never
    // feed later reads.
    if (srcIn.origin == dst.origin) {
        const size_t rowBytes = static_cast<size_t>(srcIn.width) * srcIn.BytesPerPixel();
        scratch.resize(rowBytes * srcIn.height);
        for (int y = 0; y < srcIn.height; ++y)
            std::memcpy(scratch.data() + rowBytes * y, srcIn.Row(y), rowBytes);
        src.origin = scratch.data();
        src.stride = static_cast<ptrdiff_t>(rowBytes);
    }

    // Nearest source column for each destination column, rounding down. With dw = 4 and sw = 2,
    // columns 0 to 3 read source columns 0, 0, 1 and 1.
    std::vector<int> sxs(static_cast<size_t>(area.right - area.left));
    for (int x = area.left; x < area.right; ++x)
        sxs[static_cast<size_t>(x - area.left)] =
            stretch ? srcRect.left + static_cast<int>(static_cast<int64_t>(x - dstRect.left) * sw / dw)
                    : x - dx0;
    const uint32_t ca = opt.constantAlpha;
    for (int y = area.top; y < area.bottom; ++y) {
        const int sy = stretch
                           ? srcRect.top + static_cast<int>(static_cast<int64_t>(y - dstRect.top) * sh / dh)
                           : y - dy0;
        if (sy < 0 || sy >= src.height)
            continue;
        const BYTE* srow = src.Row(sy);
        BYTE* drow = dst.Row(y);
        for (int x = area.left; x < area.right; ++x) {
            const int sx = sxs[static_cast<size_t>(x - area.left)];
            if (sx < 0 || sx >= src.width)
                continue;
            const uint32_t native = ReadPixel(src, srow, sx);
            // Only the keyMask bits of the raw source value are compared, inclusively, against
            // keyLow and keyHigh.
            if (opt.keyLow && (native & opt.keyMask) >= *opt.keyLow && (native & opt.keyMask) <= opt.keyHigh)
                continue;
            uint32_t s = FromNative(src.format, native);
            if (!sourceAlpha)
                s |= 0xFF000000u;
            if (plain) {
                WritePixel(dst, drow, x, s);
                continue;
            }
            // constantAlpha scales every channel, including alpha, so the premultiplied source
            // stays valid for Over.
            s = ScaleAll(s, ca);
            WritePixel(dst, drow, x, Over(s, ReadArgb(dst, drow, x)));
        }
    }
}

} // namespace raster
