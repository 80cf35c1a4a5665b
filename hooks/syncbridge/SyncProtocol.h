// What the sync bridge and the reader share: the main window's title, the sync window messages
// (each also the data tag of its WM_COPYDATA form), the results, the start arguments and the
// registry value that tells the reader has run.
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

constexpr int SYNC_OK = 1;
constexpr int SYNC_FAIL = -99;
constexpr int SYNC_RUN_ALREADY_RUNNING = 2;
constexpr int SYNC_RUN_STARTED = 3;
constexpr int SYNC_RUN_START_FAILED = 4;
constexpr int SYNC_WAIT_READY = 6;
constexpr int SYNC_WAIT_NOT_READY = 7;
constexpr int SYNC_VER_DEVICE_TOO_OLD = 10;
constexpr int SYNC_VER_DESKTOP_TOO_OLD = 11;
constexpr int SYNC_VER_COMPATIBLE = 12;
constexpr int SYNC_CHECK_CANCEL_REPLY = 14;

// The bridge's copy of the desktop's text: at most this many bytes, the last one always 0.
constexpr size_t SYNC_TEXT_BUFFER = 1024;

inline constexpr char16_t SYNC_ARG_START[] = u"/sync start";
inline constexpr char16_t SYNC_ARG_RESTART[] = u"/sync restart";
