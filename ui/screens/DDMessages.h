// Private window messages between the DirectDraw panels, the DirectDraw window and the main frame,
// and the view modes of the DirectDraw screen.
#pragma once

#include "platform/kernel/Types.h"

constexpr UINT WM_TAB_BUTTONDOWN = 0x2400;
constexpr UINT WM_TAB_SLIDE = 0x2401;
constexpr UINT WM_TAB_BARCHANGED = 0x2402;
constexpr UINT WM_TAB_SELECT = 0x2403;
constexpr UINT WM_STARTUP_DONE = 0x2404;
constexpr UINT WM_LIST_SELECT = 0x2405;
constexpr UINT WM_LIST_OPEN = 0x2406;
constexpr UINT WM_VIEW_TAPHOLD = 0x2407;
constexpr UINT WM_DDTIMER_SLOW = 0x2409;
constexpr UINT WM_DDTIMER_FAST = 0x240A;
constexpr UINT WM_DDTIMER_STOP = 0x240B;
constexpr UINT WM_LIST_SWIPELEFT = 0x240C;
constexpr UINT WM_LIST_SWIPERIGHT = 0x240D;
constexpr UINT WM_LIST_SHOWTASKS = 0x240E;

enum ViewMode : int {
    VIEW_STARTUP = 3,
    VIEW_MENU = 4,
    VIEW_CHANNELS = 5,
    VIEW_NEWS = 6,
    VIEW_PODITEMS = 7,
    VIEW_LIBITEMS = 8,
    VIEW_TASKDETAIL = 9,
};
