/*
 * Creates DirectDraw objects and, through them, primary surfaces, off-screen surfaces and
 * clippers, checking each surface description before any pixel memory is allocated. Each surface
 * made here is remembered through a weak pointer, so RestoreAllSurfaces and ForceSurfacesLost
 * reach only the surfaces that are still alive. A countdown set by FailNextCreates is shared by
 * every DirectDraw object and makes the next surface or clipper creations fail with DDERR_GENERIC.
 * GetDisplayMode reports the screen's size with a 16-bit RGB format.
 */
#include "platform/gfx/DirectDraw.h"

#include "platform/window/Screen.h"

#include <atomic>

namespace {
std::atomic<int> g_failNext{0};

// Takes one unit off the countdown only while it is above zero. A failed compare_exchange_weak
// reloads n, so concurrent callers each use up a different unit and the count never drops below
// zero. With 2 set, the first two calls return true and the third returns false.
bool ShouldFail() {
    int n = g_failNext.load();
    while (n > 0)
        if (g_failNext.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

// Larger than any screen this program draws; beyond it a request is a mistake.
constexpr int64_t kMaxSurfacePixels = int64_t{1} << 24;
} // namespace

HRESULT DirectDrawCreate(std::shared_ptr<DirectDraw>* dd) {
    if (!dd)
        return DDERR_INVALIDPARAMS;
    *dd = std::make_shared<DirectDraw>();
    return DD_OK;
}

void DirectDraw::FailNextCreates(int count) {
    g_failNext = count;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND, DWORD) {
    return DD_OK;
}

HRESULT DirectDraw::CreateSurface(const DDSURFACEDESC* desc, DDSurfacePtr* surface) {
    if (!desc || !surface)
        return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    // The injected failure comes before anything is allocated, and *surface stays null.
    if (ShouldFail())
        return DDERR_GENERIC;
    DDSurfacePtr s(new DirectDrawSurface);
    if ((desc->dwFlags & DDSD_CAPS) && (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) {
        s->primary_ = true;
        s->generation_ = Screen::Instance().Generation();
    } else {
        // An off-screen surface needs both DDSD_WIDTH and DDSD_HEIGHT, and both sizes must be at
        // least 1.
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc->dwWidth < 1 ||
            desc->dwHeight < 1)
            return DDERR_INVALIDPARAMS;
        // The product is taken in 64 bits so that it cannot wrap. 4096 x 4096 is exactly 1 << 24
        // and is allowed; 4097 x 4096 is refused.
        if (static_cast<int64_t>(desc->dwWidth) * desc->dwHeight > kMaxSurfacePixels)
            return DDERR_OUTOFMEMORY;
        if (desc->dwFlags & DDSD_PIXELFORMAT) {
            const DWORD bits = desc->ddpfPixelFormat.dwRGBBitCount;
            if (bits != 16 && bits != 32)
                return DDERR_UNSUPPORTED;
            // Without DDSD_PIXELFORMAT the surface keeps its default RGB565 format.
            s->format_ = bits == 32 ? PixelFormat::Argb32 : PixelFormat::Rgb565;
        }
        s->width_ = static_cast<int>(desc->dwWidth);
        s->height_ = static_cast<int>(desc->dwHeight);
        // width_, height_ and format_ must already be set, because Pixels derives the stride from
        // them.
        const PixelBuffer b = s->Pixels();
        // The buffer holds stride / 4 words per row. For example, an RGB565 surface 3 pixels wide
        // has an 8-byte stride, so it gets 2 words per row.
        s->memory_.assign(static_cast<size_t>(b.stride / 4) * s->height_, 0);
        if (desc->dwFlags & DDSD_CKSRCBLT)
            s->SetColorKey(DDCKEY_SRCBLT, &desc->ddckCKSrcBlt);
    }
    // A weak pointer is stored so that this list never keeps a surface alive.
    surfaces_.push_back(s);
    *surface = std::move(s);
    return DD_OK;
}

HRESULT DirectDraw::CreateClipper(DWORD, std::shared_ptr<DirectDrawClipper>* clipper) {
    if (!clipper)
        return DDERR_INVALIDPARAMS;
    *clipper = nullptr;
    if (ShouldFail())
        return DDERR_GENERIC;
    *clipper = std::make_shared<DirectDrawClipper>();
    return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(DDSURFACEDESC* desc) {
    if (!desc)
        return DDERR_INVALIDPARAMS;
    *desc = DDSURFACEDESC{};
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc->dwWidth = static_cast<DWORD>(Screen::Instance().Width());
    desc->dwHeight = static_cast<DWORD>(Screen::Instance().Height());
    desc->ddpfPixelFormat.dwFlags = DDPF_RGB;
    desc->ddpfPixelFormat.dwRGBBitCount = 16;
    return DD_OK;
}

HRESULT DirectDraw::RestoreAllSurfaces() {
    HRESULT result = DD_OK;
    // Every live surface is restored even after one of them fails; the last failing result is the
    // one returned.
    for (auto& w : surfaces_)
        if (auto s = w.lock())
            if (HRESULT hr = s->Restore(); hr != DD_OK)
                result = hr;
    return result;
}

void DirectDraw::ForceSurfacesLost() {
    // Expired entries are dropped only here, since CreateSurface only appends.
    std::erase_if(surfaces_, [](const auto& w) { return w.expired(); });
    for (auto& w : surfaces_)
        if (auto s = w.lock())
            s->ForceLost();
}
