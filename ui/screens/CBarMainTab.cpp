#include "ui/screens/CBarMainTab.h"

#include "ui/screens/DDViewHost.h"

#include <algorithm>

RECT CBarMainTab::CreateButtons() {
    return MakeButtons({{kNews, 140}, {kPodcast, 140}, {kSynched, 140}}, kNews, kPin);
}

RECT CBarMainTab::MakeButtons(std::initializer_list<ButtonSpec> buttons, int defaultId, int pinId) {
    const RECT bar = GetRect();
    const int height = Scale(100);
    int x = 0; // from the bar's left edge, as in the strip
    for (const ButtonSpec& b : buttons) {
        const int w = Scale(b.width);
        const RECT rect{bar.left + x, bar.top, bar.left + x + w, bar.top + height};
        DDControl* button =
            AddButton(std::make_unique<DDControl>(b.id, rect, RECT{x, 0, x + w, height}, GetStrip()));
        if (b.id == defaultId)
            SetDefaultButton(button);
        x += w;
    }
    // The pin keeps to the right edge and gives way when the bar is too narrow for it.
    const int pinWidth = std::clamp<int>(bar.right - bar.left - x, 0, Scale(60));
    const RECT pin{bar.right - pinWidth, bar.top, bar.right, bar.top + height};
    SetPinButton(std::make_unique<DDToolbarPinBtn>(pinId, pin, RECT{x, 0, x + pinWidth, height}, GetStrip()));
    return pin;
}
