// The dimmed picture of the screen under the popup menu: a surface of its own, put back into the
// shared back buffer under the menu on every draw of the menu.
#pragma once

#include "ui/screens/DDrawPanel.h"

class CViewLockScreen : public DDrawPanel {
public:
    static constexpr BYTE kDimAlpha = 128;

    explicit CViewLockScreen(DDViewHost* owner = nullptr);
    ~CViewLockScreen() override;

    // Never shown as a panel of its own: the popup menu draws it first, which copies the snapshot
    // into the back buffer at the panel's place.
    void Draw() override;
    // Grey under the back buffer at half alpha; false without a surface or a back buffer.
    bool Snapshot(DirectDrawSurface* backBuffer);
};
