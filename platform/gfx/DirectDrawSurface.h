// The DirectDraw subset's surfaces: the primary surface (the screen) and off-screen surfaces in the
// screen's RGB565 format or in 32 bits, with blits, colour fills, colour keys, constant-alpha blits,
// locks, device contexts and lost-surface errors.
#pragma once

#include "platform/gfx/Gdi.h"
#include "platform/gfx/Raster.h"

#include <memory>
#include <vector>

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x88760082u);
constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760096u);
constexpr HRESULT DDERR_NOCLIPLIST = static_cast<HRESULT>(0x887600CDu);
constexpr HRESULT DDERR_NOCOLORKEY = static_cast<HRESULT>(0x887600D7u);
constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AEu);
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2u);
constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x88760248u);
constexpr HRESULT DDERR_DCALREADYCREATED = static_cast<HRESULT>(0x8876026Cu);

// Surface description flags.
constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_LPSURFACE = 0x800;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDSD_CKSRCBLT = 0x10000;

// Capabilities, as the program passes them.
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x40;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x80;

constexpr DWORD DDPF_RGB = 0x40;
constexpr DWORD DDPF_ALPHAPIXELS = 0x1;

// Blt flags.
constexpr DWORD DDBLT_COLORFILL = 0x400;
constexpr DWORD DDBLT_KEYSRC = 0x8000;
constexpr DWORD DDBLT_WAIT = 0x1000000;
constexpr DWORD DDBLT_WAITNOTBUSY = DDBLT_WAIT;
// BltFast flags.
constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x0;
constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x1;
constexpr DWORD DDBLTFAST_WAIT = 0x10;
// Lock flags.
constexpr DWORD DDLOCK_WAIT = 0x1;
constexpr DWORD DDLOCK_READONLY = 0x10;
constexpr DWORD DDLOCK_WRITEONLY = 0x20;
// Colour key kinds.
constexpr DWORD DDCKEY_SRCBLT = 0x8;

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue = 0;
    DWORD dwColorSpaceHighValue = 0;
};

struct DDPIXELFORMAT {
    DWORD dwSize = sizeof(DDPIXELFORMAT);
    DWORD dwFlags = 0;
    DWORD dwFourCC = 0;
    DWORD dwRGBBitCount = 0;
    DWORD dwRBitMask = 0;
    DWORD dwGBitMask = 0;
    DWORD dwBBitMask = 0;
    DWORD dwRGBAlphaBitMask = 0;
};

struct DDSCAPS {
    DWORD dwCaps = 0;
};

struct DDSURFACEDESC {
    DWORD dwSize = sizeof(DDSURFACEDESC);
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    LONG lPitch = 0;
    void* lpSurface = nullptr;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDBLTFX {
    DWORD dwSize = sizeof(DDBLTFX);
    DWORD dwFillColor = 0; // in the destination's own pixel format (RGB565 on the screen)
    DDCOLORKEY ddckSrcColorkey;
};

class DirectDrawClipper;

class DirectDrawSurface {
public:
    ~DirectDrawSurface();
    DirectDrawSurface(const DirectDrawSurface&) = delete;
    DirectDrawSurface& operator=(const DirectDrawSurface&) = delete;

    // Copies `src` (its srcRect, or all of it) onto `dst` (or the whole surface), stretching when the
    // sizes differ; DDBLT_COLORFILL fills with fx->dwFillColor instead; DDBLT_KEYSRC leaves out the
    // source's colour key. On the primary surface the clipper's list bounds the blit.
    HRESULT Blt(const RECT* dst, DirectDrawSurface* src, const RECT* srcRect, DWORD flags, const DDBLTFX* fx);
    HRESULT BltFast(DWORD x, DWORD y, DirectDrawSurface* src, const RECT* srcRect, DWORD trans);
    // Blends `src` over this surface with a constant alpha (255 copies); DDBLT_KEYSRC as for Blt.
    HRESULT AlphaBlt(const RECT* dst, DirectDrawSurface* src, const RECT* srcRect, BYTE alpha, DWORD flags);

    HRESULT Lock(const RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event);
    HRESULT Unlock(const RECT* rect);
    HRESULT GetDC(HDC* hdc);
    HRESULT ReleaseDC(HDC hdc);

    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc);
    HRESULT SetColorKey(DWORD flags, const DDCOLORKEY* key);
    HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key);
    HRESULT SetClipper(std::shared_ptr<DirectDrawClipper> clipper);
    HRESULT GetClipper(std::shared_ptr<DirectDrawClipper>* clipper);

    // DD_OK, or DDERR_SURFACELOST once the surface's memory is gone (a display change, or a test).
    HRESULT IsLost();
    // Gives a lost surface its memory back; the contents must be drawn again.
    HRESULT Restore();

    bool IsPrimary() const { return primary_; }
    PixelFormat Format() const { return format_; }
    int Width() const;
    int Height() const;

    // For tests: the surface behaves as lost until Restore; the next `count` blits answer
    // DDERR_WASSTILLDRAWING, as a busy blitter does.
    void ForceLost();
    void ForceStillDrawing(int count);

private:
    friend class DirectDraw;
    DirectDrawSurface() = default;
    PixelBuffer Pixels() const;
    std::vector<RECT> ClipRects() const;
    HRESULT CheckUsable(bool forBlit);
    void ApplyKey(raster::CopyOptions& opt) const;
    HRESULT Transfer(const RECT* dst, DirectDrawSurface* src, const RECT* srcRect, DWORD flags,
                     const DDBLTFX* fx, BYTE alpha);
    HRESULT Draw(DirectDrawSurface* src, const RECT& dst, const RECT& srcRect, const raster::CopyOptions& opt,
                 bool clipped);

    bool primary_ = false;
    PixelFormat format_ = PixelFormat::Rgb565;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> memory_;
    unsigned generation_ = 0; // the screen generation a primary surface was made for
    bool forcedLost_ = false;
    int stillDrawing_ = 0;
    bool locked_ = false;
    HDC dc_ = nullptr;
    bool hasKey_ = false;
    DDCOLORKEY key_;
    std::shared_ptr<DirectDrawClipper> clipper_;
};

using DDSurfacePtr = std::shared_ptr<DirectDrawSurface>;
