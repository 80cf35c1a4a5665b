// Scroll information: range, page and position of a window's scroll bars. A window made with
// WS_VSCROLL gets a drawn bar (platform/controls/ScrollBar.h); any other window keeps its scroll
// information with its window record, where nothing draws it: the window that scrolls its content
// reads the position from there and shows it as it likes.
#pragma once

#include "platform/window/Window.h"

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;

// WM_VSCROLL and WM_HSCROLL request codes (low word of wParam).
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_ENDSCROLL = 8;

constexpr UINT SIF_RANGE = 0x01;
constexpr UINT SIF_PAGE = 0x02;
constexpr UINT SIF_POS = 0x04;
constexpr UINT SIF_DISABLENOSCROLL = 0x08;
constexpr UINT SIF_TRACKPOS = 0x10;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0; // inclusive: the content spans nMax - nMin + 1 units
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// `bar` is SB_CTL for a scroll-bar control, SB_VERT or SB_HORZ for a window's own bars. Sets the
// fields fMask names; the page is kept within the range and the position within
// nMin .. nMax - nPage + 1. Returns the position that results; 0 for an unknown window or bar.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
// Fills the fields fMask names; FALSE for an unknown window or bar.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int GetScrollPos(HWND hwnd, int bar);

// The record kept with a window that has no drawn bar (SB_HORZ or SB_VERT); the calls above use
// it for such windows.
int SetWindowScrollRecord(HWND hwnd, int bar, const SCROLLINFO* info);
BOOL GetWindowScrollRecord(HWND hwnd, int bar, SCROLLINFO* info);
