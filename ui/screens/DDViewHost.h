// What a panel of the DirectDraw screen asks of the screen it is drawn on: surfaces, blits and
// images, scaling and text metrics, the windows, animations and the few shared states a list
// changes. The view manager is the host; panels know only this, so the manager makes and owns the
// views while the views never reach back into it.
#pragma once

#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/Gdi.h"
#include "platform/window/Window.h"

#include <memory>
#include <vector>

class DDAnimation;
class DDrawPanel;

class DDViewHost {
public:
    // The screen's host: the view manager, made on first use.
    static DDViewHost* Current();

    virtual float GetScale() const = 0;
    int Scale(int designPixels) const { return static_cast<int>(designPixels * GetScale()); }
    virtual RECT GetDisplayRect() const = 0;
    virtual int GetTextHeight() const = 0;
    // Scale(100), or Scale(50) while the tab bar is folded.
    virtual int GetTabBarHeight() const = 0;

    virtual HWND GetDDWindow() const = 0;
    virtual HWND GetFrameWindow() const = 0;

    virtual DirectDraw* GetDirectDraw() const = 0;
    virtual const DDSurfacePtr& GetBackBuffer() const = 0;
    // A colour-keyed off-screen surface; none on failure.
    virtual DDSurfacePtr CreateSurface(int width, int height) = 0;
    virtual HRESULT Blt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src,
                        const RECT* srcRect, DWORD flags, const DDBLTFX* fx = nullptr) = 0;
    virtual HRESULT AlphaBlt(DirectDrawSurface* dst, const RECT* dstRect, DirectDrawSurface* src,
                             const RECT* srcRect, BYTE alpha, DWORD flags = 0) = 0;
    virtual void Redraw() = 0;
    virtual void Present(DDrawPanel* panel) = 0;
    virtual const std::vector<DDrawPanel*>& GetShownPanels() const = 0;

    // Images of the current image set, decoded onto transparent and cached by id (also a failure).
    virtual HBITMAP GetImage(int id, const char16_t* name) = 0;
    virtual void FreeImage(int id) = 0;
    // An image decoded onto a colour as a surface of its size; none on failure.
    virtual DDSurfacePtr LoadImageSurface(int id, const char16_t* name, COLORREF background) = 0;

    // Animations, owned by the host from the start until they end or are stopped.
    virtual DDAnimation* StartAnimation(std::unique_ptr<DDAnimation> animation) = 0;
    virtual void StopAnimations(DDrawPanel* target) = 0;
    virtual void SetFlingActive(bool on) = 0;

    // Back from the popup menu or the task list to the saved mode.
    virtual void CloseOverlay() = 0;
    // A list's strip box folds or unfolds the strip; the next list shown takes the same state.
    virtual void SetTaskStripExpanded(bool expanded) = 0;

protected:
    ~DDViewHost() = default;
};

// Design pixels in device pixels at the host's scale (1 without a host), truncated.
int Scale(int designPixels);
