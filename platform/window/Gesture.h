// Tap-and-hold recognition, called by a window's WM_LBUTTONDOWN handler: it waits while the pen
// stays down and still, and reports the context-menu gesture once the hold time has passed. It
// takes no message out of the queue: the moves and the release that follow still reach the window.
#pragma once

#include "platform/window/Window.h"

struct SHRGINFO {
    DWORD cbSize = sizeof(SHRGINFO);
    HWND hwndClient = nullptr;
    POINT ptDown{};
    DWORD dwFlags = 0;
};
constexpr DWORD SHRG_RETURNCMD = 0x1;
constexpr DWORD SHRG_NOTIFYPARENT = 0x2;
constexpr DWORD SHRG_LONGDELAY = 0x8;
constexpr DWORD GN_CONTEXTMENU = 1000;

constexpr DWORD kTapAndHoldMs = 500;
constexpr DWORD kLongTapAndHoldMs = 1000;

// GN_CONTEXTMENU after the hold; 0 when the pen lifts or moves away first. Without
// SHRG_RETURNCMD the window (or with SHRG_NOTIFYPARENT its parent) also gets WM_CONTEXTMENU with
// the screen point. The record's size may be the platform's 20 bytes or this build's own.
DWORD SHRecognizeGesture(SHRGINFO* info);
