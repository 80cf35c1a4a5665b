// The desktop-sync commands (window messages from the sync bridge) and their answers.
#pragma once

#include "platform/kernel/Types.h"

constexpr UINT WM_SYNC_START = 0x465;
constexpr UINT WM_SYNC_DATA = 0x466;
constexpr UINT WM_SYNC_CHECK = 0x467;
constexpr UINT WM_SYNC_END = 0x468;
constexpr UINT WM_SYNC_UPDATE = 0x469;
constexpr UINT WM_SYNC_FILE = 0x46A;
constexpr UINT WM_SYNC_PROGRESS = 0x46B;
constexpr UINT WM_SYNC_VER_CHECK = 0x46C;
constexpr UINT WM_SYNC_CLOSE = 0x46E;
constexpr UINT WM_SYNC_WAIT_START = 0x46F;
constexpr UINT WM_SYNC_CANCEL = 0x472;
constexpr UINT WM_SYNC_CHECK_CANCEL = 0x473;

constexpr LONG SYNC_OK = 1;
constexpr LONG SYNC_FAIL = -99;
// Answers of WM_SYNC_CHECK.
constexpr LONG SYNC_CHECK_BUSY = 0;
constexpr LONG SYNC_CHECK_READY = 1;
// Answers of WM_SYNC_VER_CHECK.
constexpr LONG SYNC_VER_DEVICE_TOO_OLD = 10;
constexpr LONG SYNC_VER_DESKTOP_TOO_OLD = 11;
constexpr LONG SYNC_VER_COMPATIBLE = 12;
