// Menus: trees of commands, separators and popups, named by HMENU handles, loaded from a resource
// module's menu templates or built by code. The softkey bar and popup menus show them.
#pragma once

#include "platform/kernel/Types.h"
#include "platform/window/Window.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;

constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_CHECKED = 0x0008;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_RETURNCMD = 0x0100;

struct MENUITEMINFO {
    UINT cbSize = sizeof(MENUITEMINFO);
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    void* hbmpChecked = nullptr;
    void* hbmpUnchecked = nullptr;
    ULONG_PTR dwItemData = 0;
    LPWSTR dwTypeData = nullptr;
    UINT cch = 0;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// A copy of the module's menu template `id` (MAKEINTRESOURCE form); null when it has none.
HMENU LoadMenu(HINSTANCE instance, LPCWSTR name);
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags); // a removed popup is not destroyed
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags); // a deleted popup is destroyed

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);  // previous MF_CHECKED state, or -1
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags); // previous MF_GRAYED state, or -1
UINT GetMenuState(HMENU menu, UINT item, UINT flags);   // MF_* flags, or -1

int GetMenuItemCount(HMENU menu); // -1 for an invalid menu
UINT GetMenuItemID(HMENU menu, int position); // -1 for a popup or an invalid position
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuString(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info);
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);

// Shows a popup menu at a screen point and runs its modal loop; with TPM_RETURNCMD answers the chosen
// command (0 for none), otherwise posts WM_COMMAND to `owner`.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void* params);
