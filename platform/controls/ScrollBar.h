// Vertical scroll bars: the scroll-bar control (class "SCROLLBAR") and the bar of a window made
// with WS_VSCROLL, which lies over the right edge of its client area and shows only while there is
// something to scroll. Taps on the arrows, the track and the thumb send WM_VSCROLL with the
// platform's codes to the owner (lParam: the control, or 0 for a window's own bar); like the
// platform's, the bar moves only when the owner sets the new position.
#pragma once

#include "platform/controls/ControlLook.h"
#include "platform/window/ScrollInfo.h"

inline constexpr char16_t WC_SCROLLBAR[] = u"SCROLLBAR";

constexpr DWORD SBS_HORZ = 0x0000;
constexpr DWORD SBS_VERT = 0x0001;

constexpr UINT SBM_SETPOS = 0x00E0;
constexpr UINT SBM_GETPOS = 0x00E1;
constexpr UINT SBM_SETRANGE = 0x00E2;
constexpr UINT SBM_GETRANGE = 0x00E3;
constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
constexpr UINT SBM_GETSCROLLINFO = 0x00EA;

// SetScrollInfo, GetScrollInfo and GetScrollPos: platform/window/ScrollInfo.h. A WS_VSCROLL
// window's own bar is made on first use.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw); // the previous position
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);

namespace controls {
void RegisterScrollBarClass();
}
