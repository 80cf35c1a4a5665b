// An image button of a DirectDraw panel: its normal image is a rectangle of an image strip and its
// pressed image the same-sized rectangle directly below.
#pragma once

#include "platform/gfx/DirectDraw.h"

class DDControl {
public:
    DDControl(int id, const RECT& rect, const RECT& imageRect, DDSurfacePtr image);
    virtual ~DDControl() = default;
    DDControl(const DDControl&) = delete;
    DDControl& operator=(const DDControl&) = delete;

    // alpha 0 is a plain copy; a dimmed control is drawn at half alpha, a pressed one with its
    // pressed image.
    virtual void Draw(DirectDrawSurface* surface, BYTE alpha);
    virtual void DrawText(HDC /*hdc*/) {}
    // Inside: pressed and true. Outside: dimmed (another control of the row is held) and false.
    virtual bool OnLButtonDown(int x, int y);
    // Ends the dimming; reports the pressed state.
    virtual bool OnLButtonUp(int x, int y);

    int GetId() const { return id_; }
    const RECT& GetRect() const { return rect_; }
    void SetRect(const RECT& rect) { rect_ = rect; }
    const RECT& GetImageRect() const { return imageRect_; }
    const DDSurfacePtr& GetImage() const { return image_; }
    bool Contains(int x, int y) const;
    bool IsPressed() const { return pressed_; }
    void SetPressed(bool pressed) { pressed_ = pressed; }
    bool IsDimmed() const { return dimmed_; }
    void SetDimmed(bool dimmed) { dimmed_ = dimmed; }

protected:
    int id_;
    RECT rect_;
    RECT imageRect_;
    DDSurfacePtr image_;
    bool pressed_ = false;
    bool dimmed_ = false;
};
