/*
 * Keeps a dimmed copy of the panel's part of the screen in a surface of its own. Snapshot fills
 * that surface with the default background and alpha-blends the back buffer's panel area over it
 * at half alpha. Draw then copies the surface into the back buffer at rect_, so it shows whatever
 * the last Snapshot left there.
 */
#include "ui/screens/CViewLockScreen.h"

#include "platform/kernel/Debug.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDViewHost.h"

CViewLockScreen::CViewLockScreen(DDViewHost* owner) : DDrawPanel(owner) {
    // The snapshot lives in a surface apart from the back buffer that it is both taken from and
    // copied into.
    SetOwnSurface(true);
}

CViewLockScreen::~CViewLockScreen() {
    DebugTrace(u"CViewLockScreen::~CViewLockScreen. \n");
}

void CViewLockScreen::Draw() {
    DirectDrawSurface* surface = GetSurface().get();
    if (!drawable_ || !owner_ || !surface || !owner_->GetBackBuffer())
        return;
    RECT dst = rect_;
    RECT src = drawRect_;
    // drawRect_ is the picture's place inside the panel's own surface, and rect_ is its place in
    // the back buffer.
    owner_->Blt(owner_->GetBackBuffer().get(), &dst, surface, &src, DDBLT_WAIT);
}

bool CViewLockScreen::Snapshot(DirectDrawSurface* backBuffer) {
    DirectDrawSurface* surface = GetSurface().get();
    if (!owner_ || !surface || !backBuffer)
        return false;
    FillSurface(surface, drawRect_, kDefaultBackground);
    // The back buffer holds the display from its corner; the snapshot covers the panel's part of it.
    RECT src = rect_;
    return owner_->AlphaBlt(surface, &drawRect_, backBuffer, &src, kDimAlpha) == DD_OK;
}
