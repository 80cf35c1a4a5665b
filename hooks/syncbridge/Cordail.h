// The desktop-sync bridge: remote-API extension exports that forward each sync command to the
// running reader's main window, or start the reader through its start link.
#pragma once

#include "platform/kernel/LocalHeap.h"
#include "platform/kernel/Types.h"

#include <cstring>
#include <string>

// The remote-API extension calling form. The input is a local-heap block that the export frees.
using RapiExtensionFn = int (*)(DWORD inputBytes, BYTE* input, DWORD* outputBytes, BYTE** output, void* stream);

// For tests: replaces the pauses of SyncCheck and SyncWaitStart (null restores Sleep).
using CordailSleepFn = void (*)(DWORD ms);

// Calls an export the way the remote-API link does: the input text (if any) travels in a
// local-heap block that the export frees; no output is expected.
inline int CallRapiExtension(RapiExtensionFn fn, const std::string* input, DWORD* outputBytes = nullptr,
                             BYTE** output = nullptr) {
    BYTE* block = nullptr;
    DWORD bytes = 0;
    if (input) {
        bytes = static_cast<DWORD>(input->size());
        block = static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
        std::memcpy(block, input->data(), bytes);
    }
    DWORD outBytes = 0;
    BYTE* out = nullptr;
    return fn(bytes, block, outputBytes ? outputBytes : &outBytes, output ? output : &out, nullptr);
}
