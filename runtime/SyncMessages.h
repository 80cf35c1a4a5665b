// The desktop-sync commands (window messages from the sync bridge) and their answers. The numbers
// and results are the ones the bridge sends and expects: they come from the bridge's own protocol
// header, so the two sides cannot drift apart.
#pragma once

#include "hooks/syncbridge/SyncProtocol.h"
#include "platform/kernel/Types.h"

// Answers of WM_SYNC_CHECK.
constexpr LONG SYNC_CHECK_BUSY = 0;
constexpr LONG SYNC_CHECK_READY = 1;
