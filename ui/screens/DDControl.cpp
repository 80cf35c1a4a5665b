/*
 * Draws one image button from its strip and tracks its pressed and dimmed states through a press.
 * A press reaches every control of a row, so the one under the pen takes it and the others dim
 * until release.
 */
#include "ui/screens/DDControl.h"

#include "ui/screens/DDViewHost.h"

namespace {
constexpr BYTE kDimmedAlpha = 128;
}

DDControl::DDControl(int id, const RECT& rect, const RECT& imageRect, DDSurfacePtr image)
    : id_(id), rect_(rect), imageRect_(imageRect), image_(std::move(image)) {}

void DDControl::Draw(DirectDrawSurface* surface, BYTE alpha) {
    if (!surface || !image_)
        return;
    DDViewHost* vm = DDViewHost::Current();
    RECT dst = rect_;
    if (pressed_) {
        const LONG height = imageRect_.bottom - imageRect_.top;
        // The pressed image sits directly below the normal one: for imageRect {0,0,100,40} this
        // reads {0,40,100,80}.
        RECT src{imageRect_.left, imageRect_.bottom, imageRect_.right, imageRect_.bottom + height};
        vm->Blt(surface, &dst, image_.get(), &src, DDBLT_WAIT);
    } else if (dimmed_) {
        RECT src = imageRect_;
        vm->AlphaBlt(surface, &dst, image_.get(), &src, kDimmedAlpha);
    } else if (alpha == 0) {
        RECT src = imageRect_;
        vm->Blt(surface, &dst, image_.get(), &src, DDBLT_WAIT);
    } else {
        RECT src = imageRect_;
        vm->AlphaBlt(surface, &dst, image_.get(), &src, alpha);
    }
}

bool DDControl::Contains(int x, int y) const {
    return x >= rect_.left && x < rect_.right && y >= rect_.top && y < rect_.bottom;
}

bool DDControl::OnLButtonDown(int x, int y) {
    const bool inside = Contains(x, y);
    pressed_ = inside;
    dimmed_ = !inside;
    return inside;
}

bool DDControl::OnLButtonUp(int /*x*/, int /*y*/) {
    // The pressed state survives the release, so the owner decides which button stays chosen.
    dimmed_ = false;
    return pressed_;
}
