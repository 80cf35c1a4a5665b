// Popup menus (TrackPopupMenuEx, declared with the menu calls in platform/res/Menu.h): a panel of
// rows at a screen point, cascading into the popups it holds. A tap on a command row chooses it; a
// tap outside, Escape or a softkey closes the menu without a choice; Up, Down, Right, Left and
// Enter walk it. Greyed rows show but cannot be chosen.
#pragma once

#include "platform/controls/ControlLook.h"
#include "platform/res/Menu.h"

#include <string>
#include <vector>

constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;

namespace controls {

// One row of a menu as the bar and the popups show it.
struct MenuEntry {
    std::u16string text;
    UINT id = 0;
    HMENU popup = nullptr;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
};
std::vector<MenuEntry> ReadMenu(HMENU menu);

void RegisterPopupMenuClass();

} // namespace controls
