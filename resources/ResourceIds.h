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

// ---- main frame ----
constexpr UINT IDR_MAINFRAME = 128; // the frame's own resources (icon 128 is the program's)
// Softkey bars by view.
constexpr UINT IDR_MENU_BAR_POPUP = 221;           // popup menu open: Cancel
constexpr UINT IDR_MENU_BAR_CHANNELS = 222;        // channel list, tab bar shown: Hide, Menu
constexpr UINT IDR_MENU_BAR_CHANNELS_HIDDEN = 223; // channel list, tab bar collapsed: Show, Menu
constexpr UINT IDR_MENU_BAR_ENTRIES = 224;         // entry lists: Back, Menu
// "Menu" softkey popups by service, channel level then entry level.
constexpr UINT IDR_MENU_NEWS_CHANNELS = 225;
constexpr UINT IDR_MENU_PODCAST_CHANNELS = 226;
constexpr UINT IDR_MENU_WATCH_CHANNELS = 227;
constexpr UINT IDR_MENU_PLAYLIST_CHANNELS = 228;
constexpr UINT IDR_MENU_LIBRARY_CHANNELS = 229;
constexpr UINT IDR_MENU_NEWS_ENTRIES = 230;
constexpr UINT IDR_MENU_PODCAST_ENTRIES = 231;
constexpr UINT IDR_MENU_WATCH_ENTRIES = 232;
constexpr UINT IDR_MENU_PLAYLIST_ENTRIES = 233;
constexpr UINT IDR_MENU_LIBRARY_ENTRIES = 234;
// Context menus by the kind of the object held.
constexpr UINT IDR_CONTEXT_CHANNEL = 184;   // news and podcast channels
constexpr UINT IDR_CONTEXT_WATCH = 195;     // watch channel
constexpr UINT IDR_CONTEXT_PLAYLIST = 193;  // playlist
constexpr UINT IDR_CONTEXT_FOLDER = 8079;   // library folder
constexpr UINT IDR_CONTEXT_ENTRY = 219;     // news and watch entries
constexpr UINT IDR_CONTEXT_PODCAST = 220;   // podcast and playlist entries
constexpr UINT IDR_CONTEXT_DOCUMENT = 8080; // library document
// Commands.
constexpr UINT IDM_REFRESH = 32880;
constexpr UINT IDM_REFRESH_ALL = 32896;
constexpr UINT IDM_NEW_CHANNEL = 32807;
constexpr UINT IDM_PROPERTIES = 32796;
constexpr UINT IDM_DELETE_CHANNEL = 8081;
constexpr UINT IDM_REMOVE_ALL = 32791;
constexpr UINT IDM_REMOVE_ALL_ENTRIES = 32853;
constexpr UINT IDM_SETTING = 32797;
constexpr UINT IDM_EXPORT_OPML = 32833;
constexpr UINT IDM_ABOUT = 32785;
constexpr UINT IDM_EXIT = 32784;
constexpr UINT IDM_BACK = 32851;
constexpr UINT IDM_TEXT_ONLY = 32878;
constexpr UINT IDM_SUMMARY = 32854;
constexpr UINT IDM_PLAY = 32903;
constexpr UINT IDM_FULL_PAGE = 32879;
constexpr UINT IDM_DELETE_ITEM = 32810;
constexpr UINT IDM_NEXT_CHANNEL = 8083;
constexpr UINT IDM_PREVIOUS_CHANNEL = 8082;
constexpr UINT IDM_PLAY_ALL = 32921;
constexpr UINT IDM_PURGE = 32799;
constexpr UINT IDM_DOWNLOAD = 32857;
constexpr UINT IDM_STOP_DOWNLOAD = 32858;
constexpr UINT IDM_SHARE = 32922;
constexpr UINT IDM_CANCEL_SYNC = 32900;
constexpr UINT IDM_HIDE_TABS = 32942;
constexpr UINT IDM_SHOW_TABS = 32943;
constexpr UINT IDM_MENU = 32940;
constexpr UINT IDM_CANCEL_MENU = 32941;

// ---- item reader ----
constexpr UINT IDD_READER = 155; // empty: the HTML control fills it
constexpr UINT IDR_MENU_READER = 171;
constexpr UINT IDM_READER_BACK = 32864;
constexpr UINT IDM_READER_NEXT = 32883;
constexpr UINT IDM_READER_PREVIOUS = 32884;
constexpr UINT IDM_READER_TEXT_MODE = 32859; // inserted "Summary" or "Text-only"
constexpr UINT IDM_READER_FULL_PAGE = 32866;
constexpr UINT IDM_READER_SWITCH_BG = 32948;
constexpr UINT IDM_READER_FONT_UP = 32949;
constexpr UINT IDM_READER_FONT_DOWN = 32950;
constexpr UINT IDM_READER_PLAY = 32898;
constexpr UINT IDM_READER_DOWNLOAD = 32905;

// ---- settings sheet ----
constexpr UINT IDD_SETTING_COMMON = 207;
constexpr UINT IDD_SETTING_CONTENT = 211;
constexpr UINT IDD_SETTING_REORGANIZATION = 246;
constexpr UINT IDD_SETTING_STORAGE = 247;
// "General"
constexpr UINT IDC_COMMON_FREQUENCY_LABEL = 1123;
constexpr UINT IDC_COMMON_FREQUENCY = 1124;
constexpr UINT IDC_COMMON_LIMIT_LABEL = 1107;
constexpr UINT IDC_COMMON_LIMIT = 1087;
constexpr UINT IDC_COMMON_WELCOME = 1122;
// "Contents": a caption per reader, then its counts
constexpr UINT IDC_CONTENT_NEWS = 1107;
constexpr UINT IDC_CONTENT_NEWS_CHANNELS = 1054;
constexpr UINT IDC_CONTENT_NEWS_ITEMS = 1055;
constexpr UINT IDC_CONTENT_PODCAST = 1108;
constexpr UINT IDC_CONTENT_PODCAST_CHANNELS = 1096;
constexpr UINT IDC_CONTENT_PODCAST_ITEMS = 1097;
constexpr UINT IDC_CONTENT_PODCAST_FILES = 1098;
constexpr UINT IDC_CONTENT_WATCH = 1109;
constexpr UINT IDC_CONTENT_WATCH_CHANNELS = 1092;
constexpr UINT IDC_CONTENT_WATCH_ITEMS = 1093;
constexpr UINT IDC_CONTENT_PLAYLIST = 1110;
constexpr UINT IDC_CONTENT_PLAYLIST_CHANNELS = 1094;
constexpr UINT IDC_CONTENT_PLAYLIST_ITEMS = 1095;
constexpr UINT IDC_CONTENT_LIBRARY = 1111;
constexpr UINT IDC_CONTENT_LIBRARY_CHANNELS = 1112;
constexpr UINT IDC_CONTENT_LIBRARY_ITEMS = 1113;
constexpr UINT IDC_CONTENT_DB_VERSION_LABEL = 1114;
constexpr UINT IDC_CONTENT_DB_VERSION = 1115;
// "Database"
constexpr UINT IDC_REORG_AUTO_LABEL = 1117;
constexpr UINT IDC_REORG_COUNT_LABEL = 1118;
constexpr UINT IDC_REORG_COUNT = 1119;
constexpr UINT IDC_REORG_AT_EXIT = 1120;
// "Save"
constexpr UINT IDC_STORAGE_LOCATION = 1086;
constexpr UINT IDC_STORAGE_USED = 1097;
constexpr UINT IDC_STORAGE_FREE = 1098;
constexpr UINT IDC_STORAGE_LOCATION_LABEL = 1104;
constexpr UINT IDC_STORAGE_USED_LABEL = 1105;
constexpr UINT IDC_STORAGE_FREE_LABEL = 1106;

// ---- new-channel, import and welcome wizards ----
constexpr UINT IDD_IMPORT_CHANNEL = 137;
constexpr UINT IDD_IMPORT_CHANNEL_LIST = 215;
constexpr UINT IDD_IMPORT_FEED_URL = 139;
constexpr UINT IDD_IMPORT_FILE = 144;
constexpr UINT IDD_IMPORT_OPML_URL = 143;
constexpr UINT IDD_IMPORT_FIRST_USE = 106;
// Start page
constexpr UINT IDC_IMPORT_PROMPT = 1121;
constexpr UINT IDC_IMPORT_HIGHLIGHTS = 1002;
constexpr UINT IDC_IMPORT_FEED_URL = 1003;
constexpr UINT IDC_IMPORT_OPML_FILE = 1004;
constexpr UINT IDC_IMPORT_OPML_URL = 1005;
// Channel list
constexpr UINT IDC_IMPORT_TREE = 1000;
// Tree images (folder, news channel, podcast channel): 16-pixel strip and mask, 32-pixel ones
constexpr UINT IDB_IMPORT_TREE_MASK = 221;
constexpr UINT IDB_IMPORT_TREE = 222;
constexpr UINT IDB_IMPORT_TREE_HIGH_MASK = 223;
constexpr UINT IDB_IMPORT_TREE_HIGH = 224;
// Feed address page
constexpr UINT IDC_FEED_URL_LABEL = 1039;
constexpr UINT IDC_FEED_URL = 1026;
constexpr UINT IDC_FEED_TITLE_LABEL = 1040;
constexpr UINT IDC_FEED_TITLE = 1027;
// Destination of the feed, OPML file and OPML address pages
constexpr UINT IDC_DESTINATION_LABEL = 1025;
constexpr UINT IDC_DESTINATION_NEWS = 1070;
constexpr UINT IDC_DESTINATION_PODCAST = 1071;
// OPML file page
constexpr UINT IDC_OPML_FILE_LABEL = 1042;
constexpr UINT IDC_OPML_FILE_PATH = 1032;
constexpr UINT IDC_OPML_FILE_BROWSE = 1031;
// OPML address page
constexpr UINT IDC_OPML_URL_LABEL = 1043;
constexpr UINT IDC_OPML_URL = 1006;
// Welcome page
constexpr UINT IDC_FIRST_USE_LABEL = 1058;
constexpr UINT IDC_FIRST_USE_ALL = 1002;
constexpr UINT IDC_FIRST_USE_SELECT = 1003;
constexpr UINT IDC_FIRST_USE_LATER = 1004;
constexpr UINT IDC_FIRST_USE_NONE = 1005;
constexpr UINT IDR_MENU_CANCEL_NEXT = 138;      // Cancel, Next
constexpr UINT IDR_MENU_RETURN_NEXT = 140;      // Return, Next
constexpr UINT IDR_MENU_RETURN_ADD = 164;       // Return, Add
constexpr UINT IDR_MENU_BACK_IMPORT_FILE = 141; // Back, Import (OPML file)
constexpr UINT IDR_MENU_BACK_IMPORT = 142;      // Back, Import (list, OPML address)
constexpr UINT IDM_WIZARD_CANCEL = 32805;
constexpr UINT IDM_WIZARD_NEXT = 32806;
constexpr UINT IDM_FEED_RETURN = 32814;
constexpr UINT IDM_FEED_NEXT = 32815;
constexpr UINT IDM_FEED_RETURN_EDIT = 32877;
constexpr UINT IDM_FEED_ADD = 32899;
constexpr UINT IDM_FILE_BACK = 32822;
constexpr UINT IDM_FILE_IMPORT = 32823;
constexpr UINT IDM_LIST_BACK = 32818;
constexpr UINT IDM_LIST_IMPORT = 32819;

// ---- purge ----
constexpr UINT IDD_PURGE = 219;
constexpr UINT IDR_MENU_PURGE = 156;
constexpr UINT IDM_PURGE_CANCEL = 32838;
constexpr UINT IDM_PURGE_OK = 32839;
constexpr UINT IDC_PURGE_SCOPE_LABEL = 1110;
constexpr UINT IDC_PURGE_SELECTED = 1104;
constexpr UINT IDC_PURGE_ALL = 1105;
constexpr UINT IDC_PURGE_CONDITIONS_LABEL = 1111;
constexpr UINT IDC_PURGE_BY_DAY = 1106;
constexpr UINT IDC_PURGE_DAYS = 1108;
constexpr UINT IDC_PURGE_BY_COUNT = 1107;
constexpr UINT IDC_PURGE_COUNT = 1109;
