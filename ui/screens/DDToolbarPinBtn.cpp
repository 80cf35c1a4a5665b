/*
 * Draws the pin button and turns a press followed by a release, both inside it, into a toggle of
 * the pinned state. Drawing while unpinned is left to DDControl.
 */
#include "ui/screens/DDToolbarPinBtn.h"

#include "ui/screens/DDViewHost.h"

void DDToolbarPinBtn::Draw(DirectDrawSurface* surface, BYTE alpha) {
    if (!pinned_) {
        DDControl::Draw(surface, alpha);
        return;
    }
    if (!surface || !image_)
        return;
    // The pinned image starts Scale(26) below the bottom of the normal image rect in the strip and
    // is Scale(50) high. At scale 0.5 it starts 13 pixels lower.
    const int top = imageRect_.bottom + Scale(26);
    RECT src{imageRect_.left, top, imageRect_.right, top + Scale(50)};
    RECT dst{rect_.left, rect_.top, rect_.right, rect_.top + Scale(50)};
    DDViewHost::Current()->Blt(surface, &dst, image_.get(), &src, DDBLT_WAIT);
}

bool DDToolbarPinBtn::OnLButtonDown(int x, int y) {
    held_ = Contains(x, y);
    return held_;
}

bool DDToolbarPinBtn::OnLButtonUp(int x, int y) {
    // Every release ends the hold, so a later release without a press cannot toggle.
    const bool click = held_ && Contains(x, y);
    held_ = false;
    if (click)
        pinned_ = !pinned_;
    return click;
}
