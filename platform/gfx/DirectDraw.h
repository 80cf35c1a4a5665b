// The DirectDraw subset: one object per user that makes surfaces and clippers on the emulated screen.
#pragma once

#include "platform/gfx/DirectDrawClipper.h"
#include "platform/gfx/DirectDrawSurface.h"

#include <memory>

constexpr DWORD DDSCL_NORMAL = 0x8;

class DirectDraw {
public:
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags);
    // A primary surface (caps DDSCAPS_PRIMARYSURFACE) or an off-screen one of dwWidth x dwHeight,
    // in the screen's format unless a 32-bit pixel format is asked for; with DDSD_CKSRCBLT it gets
    // that source colour key.
    HRESULT CreateSurface(const DDSURFACEDESC* desc, DDSurfacePtr* surface);
    HRESULT CreateClipper(DWORD flags, std::shared_ptr<DirectDrawClipper>* clipper);
    HRESULT GetDisplayMode(DDSURFACEDESC* desc);
    HRESULT RestoreAllSurfaces();

    // For tests: the next `count` surface or clipper creations fail; every surface made here is lost.
    static void FailNextCreates(int count);
    void ForceSurfacesLost();

private:
    std::vector<std::weak_ptr<DirectDrawSurface>> surfaces_;
};

HRESULT DirectDrawCreate(std::shared_ptr<DirectDraw>* dd);
