// Ids of the reader's dialogs, menus, controls, commands, bitmaps and icons. The resource files in
// resources/ name them, and a translation library carries the same ids. String ids are in
// StringIds.h. IDD_ dialog templates, IDR_ menus, IDC_ controls, IDM_ menu commands, IDB_ bitmaps,
// IDI_ icons. One id may name a dialog and a bitmap at once (211).
#pragma once

#include "platform/kernel/Types.h"

// Control id of static texts no code addresses.
constexpr int IDC_STATIC = -1;

// ---- icons ----
constexpr UINT IDI_PROGRAM = 128;

// ---- title header of the dialogs and settings pages ----
// The same drawing under two ids: 211 is chosen on 96-DPI screens, 225 on 192-DPI ones.
constexpr UINT IDB_DIALOG_TITLE = 211;
constexpr UINT IDB_DIALOG_TITLE_HIGH = 225;

// ---- dialog framework ----
constexpr UINT IDD_SCROLL_PAGE = 214; // an empty settings page hosting a scrolling container
constexpr UINT IDC_PAGE_CONTAINER = 1001;
constexpr UINT IDR_MENU_CANCEL_OK = 148; // the settings pages' bar
constexpr UINT IDM_PAGE_CANCEL = 32831;
constexpr UINT IDM_PAGE_OK = 32832;

// ---- login prompt ----
constexpr UINT IDD_AUTH_QUERY = 250;
constexpr UINT IDC_AUTH_USER_LABEL = 1131;
constexpr UINT IDC_AUTH_USER = 1129;
constexpr UINT IDC_AUTH_PASSWORD_LABEL = 1132;
constexpr UINT IDC_AUTH_PASSWORD = 1130;
constexpr UINT IDC_AUTH_SAVE = 1133;
constexpr UINT IDC_AUTH_ADDRESS_LABEL = 1135;
constexpr UINT IDC_AUTH_ADDRESS = 1134;
constexpr UINT IDC_AUTH_MESSAGE = 1333;
constexpr UINT IDR_MENU_AUTH_QUERY = 158;
constexpr UINT IDM_AUTH_CANCEL = 32875;
constexpr UINT IDM_AUTH_OK = 32876;

// ---- channel properties ----
constexpr UINT IDD_CHANNEL_PROPERTIES = 146;
constexpr UINT IDC_CHANNEL_URL_LABEL = 1025;
constexpr UINT IDC_CHANNEL_URL = 1029;
constexpr UINT IDC_CHANNEL_TITLE_LABEL = 1034;
constexpr UINT IDC_CHANNEL_TITLE = 1007;
constexpr UINT IDR_MENU_DONE = 145;
constexpr UINT IDM_DONE = 32827;
constexpr UINT IDM_PROPERTIES_CLOSE = 32826;

// ---- about box ----
constexpr UINT IDD_ABOUT = 135;
constexpr UINT IDC_ABOUT_LINE1 = 1047;
constexpr UINT IDC_ABOUT_LINE2 = 1048;
constexpr UINT IDC_ABOUT_LINE3 = 1049;
constexpr UINT IDC_ABOUT_ICON = 1050;
constexpr UINT IDC_ABOUT_VERSION = 1099;
constexpr UINT IDR_MENU_ABOUT = 136;
constexpr UINT IDM_ABOUT_OK = 32801;
