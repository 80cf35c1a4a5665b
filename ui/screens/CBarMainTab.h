// The tab bar's main row: the news, podcast and synched-folder buttons and the pin.
#pragma once

#include "ui/screens/DDToolbar.h"

#include <initializer_list>

class CBarMainTab : public DDToolbar {
public:
    static constexpr int kNews = 0;
    static constexpr int kPodcast = 1;
    static constexpr int kSynched = 2;
    static constexpr int kPin = 3;

    RECT CreateButtons() override;

protected:
    struct ButtonSpec {
        int id;
        int width; // design pixels
    };
    // Buttons from the bar's left edge, each showing the strip slice at its own x, then the pin at
    // the right edge with the slice after the last button's; the first listed id is the default.
    RECT MakeButtons(std::initializer_list<ButtonSpec> buttons, int defaultId, int pinId);
};
