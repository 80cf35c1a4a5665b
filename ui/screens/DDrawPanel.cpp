/*
 * Implements the base panel. Create records the screen rectangle. For a panel with a surface of
 * its own, it also makes a back buffer of the panel's size through the owner's DirectDraw object;
 * otherwise surface 0 arrives later through Resize or SetSurface, and drawing uses the screen
 * rectangle itself. Draw fills the draw rectangle with the background and can outline it with a
 * one-pixel frame. Redraw draws and then asks the owner to present the panel. ReleaseSurfaces and
 * RestoreSurfaces deal with surface loss, and the static helpers turn press and release ticks into
 * a duration and a speed.
 */
#include "ui/screens/DDrawPanel.h"

#include "platform/kernel/Debug.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDViewHost.h"

#include <algorithm>

namespace {
constexpr WORD kDebugFrameColor = 0xF800; // red
}

DDrawPanel::DDrawPanel(DDViewHost* owner) : owner_(owner) {}

DDrawPanel::~DDrawPanel() {
    DebugTrace(u"DDrawPanel::~DDrawPanel. \n");
    for (auto& s : surfaces_)
        s.reset();
}

bool DDrawPanel::Create(int left, int top, int right, int bottom) {
    rect_ = RECT{left, top, right, bottom};
    drawRect_ = rect_;
    inputOrigin_ = POINT{};
    if (!ownSurface_)
        return true;
    surfaces_[0] = CreateBackBuffer(owner_ ? owner_->GetDirectDraw() : nullptr, right - left, bottom - top);
    if (!surfaces_[0])
        return false;
    // A surface of its own is the panel's size: drawing starts at its corner.
    drawRect_ = RECT{0, 0, right - left, bottom - top};
    return true;
}

// A shared surface 0 is left in its slot; only an owned one is released, while slots 1 and 2 are
// released in every case.
void DDrawPanel::ReleaseSurfaces() {
    if (ownSurface_)
        surfaces_[0].reset();
    surfaces_[1].reset();
    surfaces_[2].reset();
}

// Only surfaces whose IsLost reports something other than DD_OK are restored; every slot is tried
// even after one fails, and the result is false if any restore failed.
bool DDrawPanel::RestoreSurfaces() {
    bool ok = true;
    for (auto& s : surfaces_)
        if (s && s->IsLost() != DD_OK && s->Restore() != DD_OK)
            ok = false;
    return ok;
}

void DDrawPanel::Draw() {
    DirectDrawSurface* surface = surfaces_[0].get();
    if (!drawable_ || !owner_ || !surface)
        return;
    FillSurface(surface, drawRect_, background_);
    if (!debugFrame_)
        return;
    const RECT& r = drawRect_;
    // One-pixel strips along the top, bottom, left and right edges, drawn over the background
    // fill.
    FillSurface(surface, RECT{r.left, r.top, r.right, r.top + 1}, kDebugFrameColor);
    FillSurface(surface, RECT{r.left, r.bottom - 1, r.right, r.bottom}, kDebugFrameColor);
    FillSurface(surface, RECT{r.left, r.top, r.left + 1, r.bottom}, kDebugFrameColor);
    FillSurface(surface, RECT{r.right - 1, r.top, r.right, r.bottom}, kDebugFrameColor);
}

void DDrawPanel::Resize(DDSurfacePtr shared, int dx, int dy) {
    rect_.right += dx;
    rect_.bottom += dy;
    if (ownSurface_) {
        // The own surface keeps its size; never draw beyond it.
        const DirectDrawSurface* s = surfaces_[0].get();
        // Example: drawRect_ {0,0,200,100} on a 200x100 own surface growing by dx=40 gives right =
        // min(240, 200) = 200.
        drawRect_.right = std::min(drawRect_.left + rect_.right - rect_.left, s ? s->Width() : 0);
        drawRect_.bottom = std::min(drawRect_.top + rect_.bottom - rect_.top, s ? s->Height() : 0);
        return;
    }
    // A shared surface replaces slot 0, and the draw rectangle's far edges follow the panel's new
    // screen rectangle.
    surfaces_[0] = std::move(shared);
    drawRect_ = RECT{drawRect_.left, drawRect_.top, rect_.right, rect_.bottom};
}

void DDrawPanel::Redraw() {
    if (!owner_)
        return;
    Draw();
    owner_->Present(this);
}

void DDrawPanel::PresentOnly() {
    if (owner_)
        owner_->Present(this);
}

DWORD DDrawPanel::PressDuration(DWORD pressTick, DWORD releaseTick) {
    // Unsigned subtraction handles the wrap: press 4294967290 and release 6 give 12; press and
    // release in the same tick give 0, raised to 1.
    return std::max<DWORD>(releaseTick - pressTick, 1);
}

double DDrawPanel::PenSpeed(int distance, DWORD pressTick, DWORD releaseTick) {
    return static_cast<double>(distance) / PressDuration(pressTick, releaseTick);
}
