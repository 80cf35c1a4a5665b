// The tab bar's synched-folder row: Back, the watch, playlist and library buttons and the pin.
#pragma once

#include "ui/screens/CBarMainTab.h"

class CBarSyncTab : public CBarMainTab {
public:
    static constexpr int kBack = 4;
    static constexpr int kWatch = 5;
    static constexpr int kPlaylist = 6;
    static constexpr int kLibrary = 7;
    static constexpr int kPin = 8;

    RECT CreateButtons() override;
};
