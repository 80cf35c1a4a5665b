// The softkey menu bar along the bottom of the screen, made from the platform's 36-byte record:
// with SHCMBF_HMENU (0x10) the record names a menu resource of its module (or holds a menu handle);
// the first item is the left softkey and the second the right one, each a command or a popup that
// opens above the bar; SHCMBF_EMPTYBAR (1) makes a bar without keys. A top-level window has one
// bar: a new bar for it (or for any window inside it) replaces the old one. A tap on a softkey, or
// the key F1 (left) or F2 (right), posts WM_COMMAND with the command to the record's window;
// greyed items show grey and do nothing. While the top-level window is disabled (a modal box or
// dialog is up over it) neither taps nor keys act. The bar reads its menu when it paints, so a
// changed item state shows after InvalidateRect on the bar.
#pragma once

#include "platform/controls/ControlLook.h"
#include "platform/res/Menu.h"

inline constexpr char16_t WC_MENUBAR[] = u"menu_worker";

constexpr DWORD SHCMBF_EMPTYBAR = 0x0001;
constexpr DWORD SHCMBF_HIDDEN = 0x0002;
constexpr DWORD SHCMBF_HIDESIPBUTTON = 0x0004;
constexpr DWORD SHCMBF_COLORBK = 0x0008;
constexpr DWORD SHCMBF_HMENU = 0x0010;

// The record's size on the platform; this build's own (larger, 64-bit) size is accepted too.
constexpr DWORD SHMENUBARINFO_PLATFORM_SIZE = 36;

struct SHMENUBARINFO {
    DWORD cbSize = sizeof(SHMENUBARINFO);
    HWND hwndParent = nullptr;
    DWORD dwFlags = 0;
    UINT_PTR nToolBarId = 0; // a menu id of hInstRes, or a menu handle
    HINSTANCE hInstRes = nullptr;
    int nBmpId = 0;
    int cBmpImages = 0;
    HWND hwndMB = nullptr; // the bar made
    COLORREF clrBk = 0;
};

constexpr UINT SHCMBM_SETSUBMENU = WM_USER + 400;
constexpr UINT SHCMBM_GETSUBMENU = WM_USER + 401; // lParam: the popup item's id
constexpr UINT SHCMBM_GETMENU = WM_USER + 402;

// Makes the bar; FALSE (and no bar) when the record is bad or its menu cannot be found.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The bar of the window's top-level window; null when it has none.
HWND SHFindMenuBar(HWND hwnd);
// The bar's height on the current screen.
int GetMenuBarHeight();
// A softkey press (VK_F1 left, VK_F2 right) for a window: its top-level window's bar acts on it.
// False when there is no bar or no such key.
bool TranslateSoftKey(HWND window, UINT vk);
// Enter on a page with softkeys: the forward softkey (the right one, or the only one) acts when it
// is a command; a popup key opens nothing. False when the window has no bar.
bool PressForwardSoftKey(HWND window);
// Escape on a page with softkeys: the left softkey acts when it is a command; false (nothing done)
// when there is no bar or that key is no command.
bool PressBackSoftKey(HWND window);
// The command of a softkey (0 left, 1 right) of the window's bar; 0 when there is none, it is a
// popup or it is greyed.
UINT SoftKeyCommand(HWND window, int side);

namespace controls {
void RegisterMenuBarClass();
}
