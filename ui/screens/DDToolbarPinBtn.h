// The pin button at the right end of a button row: it folds the row away and unfolds it.
#pragma once

#include "ui/screens/DDControl.h"

class DDToolbarPinBtn : public DDControl {
public:
    using DDControl::DDControl;

    // Pinned, the button shows the pinned image from further down the strip.
    void Draw(DirectDrawSurface* surface, BYTE alpha) override;
    bool OnLButtonDown(int x, int y) override;
    // A release inside after a press inside toggles the pinned state: true.
    bool OnLButtonUp(int x, int y) override;

    bool IsHeld() const { return held_; }
    bool IsPinned() const { return pinned_; }
    void SetPinned(bool pinned) { pinned_ = pinned; }

private:
    bool held_ = false;
    bool pinned_ = false;
};
