// The static control (class "STATIC"): a text label, an icon or a bitmap. Before it paints it asks
// its parent for its colours with WM_CTLCOLORSTATIC.
#pragma once

#include "platform/controls/ControlLook.h"

inline constexpr char16_t WC_STATIC[] = u"STATIC";

constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
constexpr DWORD SS_BITMAP = 0x000E;
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr DWORD SS_CENTERIMAGE = 0x0200;

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr WPARAM IMAGE_BITMAP = 0;
constexpr WPARAM IMAGE_ICON = 1;

constexpr WORD STN_CLICKED = 0;

namespace controls {
void RegisterStaticClass();
// How a text static of this style lays its text out (DrawText format flags).
UINT StaticTextFormat(DWORD style);
} // namespace controls
