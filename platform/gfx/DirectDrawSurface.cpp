/*
 * Blt, AlphaBlt and BltFast all go through Transfer, which checks the surface's state and
 * rectangles, chooses between a fill and a copy, and passes the work to Draw. Draw takes the
 * screen lock when the primary surface is either side of the blit, then runs the raster operation
 * once for each clip rectangle. A primary surface takes its size and pixels from the screen, while
 * an off-screen surface keeps them in memory_. While a lock or a DC is open, blits, further locks
 * and further DCs fail with DDERR_SURFACEBUSY until Unlock or ReleaseDC is called.
 */
#include "platform/gfx/DirectDrawSurface.h"

#include "platform/gfx/DirectDrawClipper.h"
#include "platform/window/Screen.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The rectangle must be non-empty and lie within the surface: on a 640x480 surface, {0,0,640,480}
// passes and {0,0,641,480} fails.
bool Inside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && !raster::IsEmpty(r);
}

} // namespace

DirectDrawSurface::~DirectDrawSurface() {
    if (dc_)
        DestroyTargetDC(dc_); // a context left out can no longer reach freed pixels
}

int DirectDrawSurface::Width() const {
    return primary_ ? Screen::Instance().Width() : width_;
}

int DirectDrawSurface::Height() const {
    return primary_ ? Screen::Instance().Height() : height_;
}

PixelBuffer DirectDrawSurface::Pixels() const {
    if (primary_)
        return Screen::Instance().Buffer();
    PixelBuffer b;
    b.origin = reinterpret_cast<BYTE*>(const_cast<uint32_t*>(memory_.data()));
    b.width = width_;
    b.height = height_;
    b.format = format_;
    // RGB565 rows are rounded up to a multiple of 4 bytes: a width of 3 gives 6 bytes, which
    // becomes a stride of 8. 32-bit rows need no padding.
    b.stride = format_ == PixelFormat::Rgb565 ? (static_cast<ptrdiff_t>(width_) * 2 + 3) / 4 * 4
                                              : static_cast<ptrdiff_t>(width_) * 4;
    return b;
}

// If the clipper yields no rectangles, the DC falls back to the whole surface, whereas a clipped
// blit in Draw fails with DDERR_NOCLIPLIST instead.
std::vector<RECT> DirectDrawSurface::ClipRects() const {
    if (primary_ && clipper_)
        if (auto r = clipper_->Rects())
            return *r;
    return {RECT{0, 0, Width(), Height()}};
}

HRESULT DirectDrawSurface::IsLost() {
    // A primary surface becomes lost once the screen's generation moves past the one recorded at
    // creation or at the last Restore.
    if (forcedLost_ || (primary_ && generation_ != Screen::Instance().Generation()))
        return DDERR_SURFACELOST;
    return DD_OK;
}

HRESULT DirectDrawSurface::Restore() {
    if (IsLost() == DD_OK)
        return DD_OK;
    forcedLost_ = false;
    if (primary_) {
        generation_ = Screen::Instance().Generation();
        return DD_OK;
    }
    // Only an off-screen surface is cleared; a primary surface just records the current generation
    // again.
    std::fill(memory_.begin(), memory_.end(), 0); // the old contents are gone
    return DD_OK;
}

void DirectDrawSurface::ForceLost() {
    forcedLost_ = true;
}

void DirectDrawSurface::ForceStillDrawing(int count) {
    stillDrawing_ = count;
}

// The checks run in a fixed order: lost, then busy, then still drawing. Only blit destinations
// (forBlit) use up a still-drawing unit, one for each refused blit.
HRESULT DirectDrawSurface::CheckUsable(bool forBlit) {
    if (IsLost() != DD_OK)
        return DDERR_SURFACELOST;
    if (locked_ || dc_)
        return DDERR_SURFACEBUSY;
    if (forBlit && stillDrawing_ > 0) {
        --stillDrawing_;
        return DDERR_WASSTILLDRAWING;
    }
    return DD_OK;
}

HRESULT DirectDrawSurface::Draw(DirectDrawSurface* src, const RECT& dst, const RECT& srcRect,
                                const raster::CopyOptions& opt, bool clipped) {
    std::unique_lock<std::recursive_mutex> lock;
    // The lock stays empty, and is never taken, when neither side of the blit is the primary
    // surface.
    if (primary_ || (src && src->primary_))
        lock = Screen::Instance().Lock();
    std::vector<RECT> clips;
    if (clipped && primary_ && clipper_) {
        auto r = clipper_->Rects();
        // A clipper that has neither a list nor a window fails the blit outright.
        if (!r)
            return DDERR_NOCLIPLIST;
        clips = std::move(*r);
    } else {
        clips.push_back(RECT{0, 0, Width(), Height()});
    }
    const PixelBuffer d = Pixels();
    const PixelBuffer s = src ? src->Pixels() : PixelBuffer{};
    for (const RECT& c : clips) {
        if (src)
            raster::Copy(d, dst, s, srcRect, c, opt);
        else
            raster::FillNative(d, dst, c, *opt.keyLow);
    }
    return DD_OK;
}

void DirectDrawSurface::ApplyKey(raster::CopyOptions& opt) const {
    if (!hasKey_)
        return;
    opt.keyLow = key_.dwColorSpaceLowValue;
    opt.keyHigh = key_.dwColorSpaceHighValue;
    // A 32-bit surface's fourth byte is no part of its colour.
    opt.keyMask = format_ == PixelFormat::Argb32 ? 0x00FFFFFFu : 0xFFFFu;
}

HRESULT DirectDrawSurface::Blt(const RECT* dst, DirectDrawSurface* src, const RECT* srcRect, DWORD flags,
                               const DDBLTFX* fx) {
    return Transfer(dst, src, srcRect, flags, fx, 255);
}

HRESULT DirectDrawSurface::Transfer(const RECT* dst, DirectDrawSurface* src, const RECT* srcRect, DWORD flags,
                                    const DDBLTFX* fx, BYTE alpha) {
    if (HRESULT hr = CheckUsable(true); hr != DD_OK)
        return hr;
    const RECT target = dst ? *dst : RECT{0, 0, Width(), Height()};
    // Only a clipped primary surface may be given rectangles reaching beyond it.
    const bool clipped = primary_ && clipper_;
    if (!clipped && !Inside(target, Width(), Height()))
        return DDERR_INVALIDRECT;
    if (flags & DDBLT_COLORFILL) {
        if (!fx)
            return DDERR_INVALIDPARAMS;
        raster::CopyOptions fill; // the fill value travels in keyLow
        // A 32-bit fill gets an opaque top byte, and a 16-bit fill keeps only the low 16 bits. For
        // example, 0x12345678 becomes 0xFF345678 or 0x5678.
        fill.keyLow =
            format_ == PixelFormat::Argb32 ? (fx->dwFillColor | 0xFF000000u) : (fx->dwFillColor & 0xFFFF);
        return Draw(nullptr, target, RECT{}, fill, clipped);
    }
    if (!src)
        return DDERR_INVALIDPARAMS;
    // A blit from a surface onto itself was already checked as the destination.
    if (src != this)
        if (HRESULT hr = src->CheckUsable(false); hr != DD_OK)
            return hr;
    const RECT from = srcRect ? *srcRect : RECT{0, 0, src->Width(), src->Height()};
    // The source rectangle must lie inside the source even when the destination is clipped.
    if (!Inside(from, src->Width(), src->Height()))
        return DDERR_INVALIDRECT;
    raster::CopyOptions opt;
    opt.constantAlpha = alpha;
    if (flags & DDBLT_KEYSRC)
        src->ApplyKey(opt);
    return Draw(src, target, from, opt, clipped);
}

HRESULT DirectDrawSurface::BltFast(DWORD x, DWORD y, DirectDrawSurface* src, const RECT* srcRect,
                                   DWORD trans) {
    if (!src)
        return DDERR_INVALIDPARAMS;
    const RECT from = srcRect ? *srcRect : RECT{0, 0, src->Width(), src->Height()};
    // A DWORD too large for LONG turns negative here and is refused by the lx and ly checks below.
    const LONG lx = static_cast<LONG>(x), ly = static_cast<LONG>(y);
    const RECT to{lx, ly, lx + (from.right - from.left), ly + (from.bottom - from.top)};
    if (lx < 0 || ly < 0 || !Inside(to, Width(), Height()))
        return DDERR_INVALIDRECT;
    // BltFast ignores the clipper; with the full-surface rectangle the clip list plays no part.
    auto saved = std::exchange(clipper_, nullptr);
    const HRESULT hr = Blt(&to, src, &from, (trans & DDBLTFAST_SRCCOLORKEY) ? DDBLT_KEYSRC : 0, nullptr);
    clipper_ = std::move(saved);
    return hr;
}

HRESULT DirectDrawSurface::AlphaBlt(const RECT* dst, DirectDrawSurface* src, const RECT* srcRect, BYTE alpha,
                                    DWORD flags) {
    if (!src)
        return DDERR_INVALIDPARAMS;
    // The colour-fill flag is removed, so AlphaBlt always copies from src.
    return Transfer(dst, src, srcRect, flags & ~DDBLT_COLORFILL, nullptr, alpha);
}

HRESULT DirectDrawSurface::Lock(const RECT* rect, DDSURFACEDESC* desc, DWORD, HANDLE) {
    if (!desc)
        return DDERR_INVALIDPARAMS;
    if (HRESULT hr = CheckUsable(false); hr != DD_OK)
        return hr;
    const RECT area = rect ? *rect : RECT{0, 0, Width(), Height()};
    if (!Inside(area, Width(), Height()))
        return DDERR_INVALIDRECT;
    GetSurfaceDesc(desc);
    const PixelBuffer b = Pixels();
    desc->dwFlags |= DDSD_LPSURFACE | DDSD_PITCH;
    desc->lPitch = static_cast<LONG>(b.stride);
    // lpSurface points at the rectangle's top-left pixel: the row at area.top, plus area.left
    // times the bytes per pixel.
    desc->lpSurface = b.Row(area.top) + area.left * b.BytesPerPixel();
    // Locks do not nest, because CheckUsable refuses a second Lock while locked_ is set.
    locked_ = true;
    return DD_OK;
}

HRESULT DirectDrawSurface::Unlock(const RECT*) {
    if (!locked_)
        return DDERR_NOTLOCKED;
    locked_ = false;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetDC(HDC* hdc) {
    if (!hdc)
        return DDERR_INVALIDPARAMS;
    *hdc = nullptr;
    if (dc_)
        return DDERR_DCALREADYCREATED;
    if (HRESULT hr = CheckUsable(false); hr != DD_OK)
        return hr;
    DcTarget t;
    // The callback calls Pixels again on each use, so a DC on the primary surface follows the
    // screen's current buffer.
    t.buffer = [this] { return Pixels(); };
    if (primary_) {
        t.lock = &Screen::Instance().Mutex();
        t.clip = [this] { return ClipRects(); };
    }
    // dc_ is kept until ReleaseDC or the destructor, and it blocks blits and locks in the
    // meantime.
    dc_ = CreateTargetDC(std::move(t));
    *hdc = dc_;
    return DD_OK;
}

HRESULT DirectDrawSurface::ReleaseDC(HDC hdc) {
    // Only the HDC that this surface handed out can be released.
    if (!dc_ || hdc != dc_)
        return DDERR_INVALIDPARAMS;
    DestroyTargetDC(dc_);
    dc_ = nullptr;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC* desc) {
    if (!desc)
        return DDERR_INVALIDPARAMS;
    *desc = DDSURFACEDESC{};
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH;
    desc->dwWidth = static_cast<DWORD>(Width());
    desc->dwHeight = static_cast<DWORD>(Height());
    desc->lPitch = static_cast<LONG>(Pixels().stride);
    desc->ddsCaps.dwCaps = primary_ ? DDSCAPS_PRIMARYSURFACE : DDSCAPS_OFFSCREENPLAIN;
    DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
    pf.dwFlags = DDPF_RGB;
    // A primary surface never changes format_, so it always reports the RGB565 masks.
    if (format_ == PixelFormat::Rgb565) {
        pf.dwRGBBitCount = 16;
        pf.dwRBitMask = 0xF800;
        pf.dwGBitMask = 0x07E0;
        pf.dwBBitMask = 0x001F;
    } else {
        pf.dwRGBBitCount = 32;
        pf.dwRBitMask = 0xFF0000;
        pf.dwGBitMask = 0x00FF00;
        pf.dwBBitMask = 0x0000FF;
    }
    if (hasKey_) {
        desc->dwFlags |= DDSD_CKSRCBLT;
        desc->ddckCKSrcBlt = key_;
    }
    return DD_OK;
}

HRESULT DirectDrawSurface::SetColorKey(DWORD flags, const DDCOLORKEY* key) {
    if (!(flags & DDCKEY_SRCBLT))
        return DDERR_UNSUPPORTED;
    // A null key removes the colour key; flags without DDCKEY_SRCBLT are refused as unsupported.
    hasKey_ = key != nullptr;
    if (key)
        key_ = *key;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetColorKey(DWORD flags, DDCOLORKEY* key) {
    if (!key || !(flags & DDCKEY_SRCBLT))
        return DDERR_INVALIDPARAMS;
    if (!hasKey_)
        return DDERR_NOCOLORKEY;
    *key = key_;
    return DD_OK;
}

HRESULT DirectDrawSurface::SetClipper(std::shared_ptr<DirectDrawClipper> clipper) {
    clipper_ = std::move(clipper);
    return DD_OK;
}

HRESULT DirectDrawSurface::GetClipper(std::shared_ptr<DirectDrawClipper>* clipper) {
    if (!clipper)
        return DDERR_INVALIDPARAMS;
    *clipper = clipper_;
    // When no clipper is set, *clipper is set to null and DDERR_NOCLIPLIST is returned.
    return clipper_ ? DD_OK : DDERR_NOCLIPLIST;
}
