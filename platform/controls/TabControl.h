// The tab control (class "SysTabControl32"): a row of tabs filling the control's width, each as wide
// as its text in the font it is drawn with (the chosen one bold) and cut only when the texts do not
// fit, the chosen one joined to the page above it (TCS_BOTTOM, as the property sheet uses it) or
// below it. A tap
// on a tab (or Left and Right while it has the focus) asks the parent with TCN_SELCHANGING and
// then tells it TCN_SELCHANGE through WM_NOTIFY.
#pragma once

#include "platform/controls/ControlLook.h"
#include "platform/controls/ImageList.h"

inline constexpr char16_t WC_TABCONTROL[] = u"SysTabControl32";

constexpr DWORD TCS_BOTTOM = 0x0002;
constexpr DWORD TCS_FIXEDWIDTH = 0x0400;

constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_IMAGE = 0x0002;
constexpr UINT TCIF_RTLREADING = 0x0004;
constexpr UINT TCIF_PARAM = 0x0008;
constexpr UINT TCIF_STATE = 0x0010;

struct TCITEM {
    UINT mask = 0;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iImage = -1;
    LPARAM lParam = 0;
};
using TCITEMW = TCITEM;

constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETIMAGELIST = TCM_FIRST + 2;
constexpr UINT TCM_SETIMAGELIST = TCM_FIRST + 3;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
constexpr UINT TCM_GETCURFOCUS = TCM_FIRST + 47;
constexpr UINT TCM_SETCURFOCUS = TCM_FIRST + 48;
constexpr UINT TCM_GETITEM = TCM_FIRST + 60;
constexpr UINT TCM_SETITEM = TCM_FIRST + 61;
constexpr UINT TCM_INSERTITEM = TCM_FIRST + 62;

constexpr UINT TCN_FIRST = static_cast<UINT>(-550);
constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;

inline int TabCtrl_GetItemCount(HWND tab) {
    return static_cast<int>(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0));
}
inline int TabCtrl_InsertItem(HWND tab, int index, const TCITEM* item) {
    return static_cast<int>(
        SendMessage(tab, TCM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
}
inline BOOL TabCtrl_SetItem(HWND tab, int index, const TCITEM* item) {
    return static_cast<BOOL>(
        SendMessage(tab, TCM_SETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
}
inline BOOL TabCtrl_GetItem(HWND tab, int index, TCITEM* item) {
    return static_cast<BOOL>(
        SendMessage(tab, TCM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
}
inline int TabCtrl_GetCurSel(HWND tab) {
    return static_cast<int>(SendMessage(tab, TCM_GETCURSEL, 0, 0));
}
inline int TabCtrl_SetCurSel(HWND tab, int index) {
    return static_cast<int>(SendMessage(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0));
}

namespace controls {
void RegisterTabControlClass();
}
