// The desktop-sync bridge: remote-API extension exports that forward each sync command to the
// running reader's main window, or start the reader through its start link.
#pragma once

#include "platform/kernel/Types.h"

// The remote-API extension calling form. The input is a local-heap block that the export frees.
using RapiExtensionFn = int (*)(DWORD inputBytes, BYTE* input, DWORD* outputBytes, BYTE** output, void* stream);

// For tests: replaces the pauses of SyncCheck and SyncWaitStart (null restores Sleep).
using CordailSleepFn = void (*)(DWORD ms);
