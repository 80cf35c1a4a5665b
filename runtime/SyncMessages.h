// Sync window messages that the task engine checks (the sync manager's last command).
#pragma once

#include "platform/kernel/Types.h"

constexpr UINT WM_SYNC_END = 0x468;
constexpr UINT WM_SYNC_CANCEL = 0x472;
