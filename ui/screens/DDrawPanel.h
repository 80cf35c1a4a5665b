// The base of every panel of the DirectDraw screen: a rectangle of the screen drawn from a rectangle
// of a surface (the shared back buffer, or a surface of its own), with stylus and animation hooks.
#pragma once

#include "platform/gfx/DirectDraw.h"

#include <array>

class DDViewHost;
class DDAnimation;

class DDrawPanel {
public:
    // The panel's default background (RGB565).
    static constexpr WORD kDefaultBackground = 0x39C7;

    explicit DDrawPanel(DDViewHost* owner = nullptr);
    virtual ~DDrawPanel();
    DDrawPanel(const DDrawPanel&) = delete;
    DDrawPanel& operator=(const DDrawPanel&) = delete;

    virtual RECT GetRect() const { return rect_; }
    virtual RECT GetDrawRect() const { return drawRect_; }
    // Sets the rectangles; a panel with a surface of its own makes it here (false when that fails).
    virtual bool Create(int left, int top, int right, int bottom);
    virtual bool LoadImages() { return true; }
    virtual void ReleaseImages() {}
    virtual void ReleaseSurfaces();
    virtual bool RestoreSurfaces();
    virtual void Draw();
    virtual void OnAnimationStep(DDAnimation* /*animation*/) {}
    virtual void OnLButtonDown(int /*x*/, int /*y*/) {}
    virtual void OnTapAndHold(int /*x*/, int /*y*/) {}
    virtual void OnMouseMove(int /*x*/, int /*y*/) {}
    virtual void OnLButtonUp(int /*x*/, int /*y*/) {}
    // The press ended without a release (the pen was taken away): nothing acts, the press's look goes.
    virtual void OnPressCancelled() { ResetState(); }
    virtual void ResetState() {}
    // A display size change: the new shared surface (unless the panel owns one) and the growth.
    virtual void Resize(DDSurfacePtr shared, int dx, int dy);
    // The row under a point in panel coordinates, -1 for none (panels without rows).
    virtual int HitTest(int /*x*/, int /*y*/) const { return -1; }

    // Draw, then present (nothing without owner).
    void Redraw();
    void PresentOnly();
    void SetVisible(bool visible) { visible_ = visible; }
    bool IsVisible() const { return visible_; }

    DDViewHost* GetOwner() const { return owner_; }
    void SetOwner(DDViewHost* owner) { owner_ = owner; }
    // Surface 0 is what the panel draws on; 1 and 2 are for subclasses. Setting one releases the old.
    const DDSurfacePtr& GetSurface(int index = 0) const { return surfaces_.at(index); }
    void SetSurface(DDSurfacePtr surface, int index = 0) { surfaces_.at(index) = std::move(surface); }
    bool OwnsSurface() const { return ownSurface_; }
    void SetOwnSurface(bool own) { ownSurface_ = own; }
    void SetDebugFrame(bool on) { debugFrame_ = on; }
    bool IsDrawable() const { return drawable_; }
    void SetDrawable(bool on) { drawable_ = on; }
    WORD GetBackground() const { return background_; }
    void SetBackground(WORD color) { background_ = color; }
    POINT GetInputOrigin() const { return inputOrigin_; }
    void SetInputOrigin(POINT origin) { inputOrigin_ = origin; }
    RECT GetPresentRect() const { return presentRect_; }
    void SetPresentRect(const RECT& rect) { presentRect_ = rect; }
    bool PresentsByRects() const { return presentByRects_; }
    void SetPresentByRects(bool on) { presentByRects_ = on; }

    // Time between a press and its release in ms, never below 1 (both in one tick would otherwise
    // divide by zero); the tick count's wrap is taken into account.
    static DWORD PressDuration(DWORD pressTick, DWORD releaseTick);
    // Pen speed in pixels per ms over a press.
    static double PenSpeed(int distance, DWORD pressTick, DWORD releaseTick);

protected:
    DDViewHost* owner_ = nullptr;
    RECT rect_{};
    RECT drawRect_{};
    RECT presentRect_{};
    POINT inputOrigin_{};
    std::array<DDSurfacePtr, 3> surfaces_;
    bool debugFrame_ = false;
    bool ownSurface_ = false;
    bool visible_ = true;
    bool drawable_ = true;
    bool presentByRects_ = true;
    WORD background_ = kDefaultBackground;
};
