/*
 * Builds the synched-folder row's four buttons and pin through MakeButtons, with Watch as the
 * default.
 */
#include "ui/screens/CBarSyncTab.h"

RECT CBarSyncTab::CreateButtons() {
    return MakeButtons({{kBack, 60}, {kWatch, 120}, {kPlaylist, 120}, {kLibrary, 120}}, kWatch, kPin);
}
