// Shared libraries named by device paths. LoadLibrary opens the host file a device path maps to with
// dlopen; loading one file again gives the same handle and counts one more reference. A library's
// handle is also a resource-module handle: the resources a translation library carries (its
// exported FillResourceModule) are found through it, as on the platform.
#pragma once

#include "platform/kernel/Types.h"

using FARPROC = void (*)();

// Null when the file is missing or is no loadable library (GetLastError says which).
HMODULE LoadLibrary(LPCWSTR devicePath);
// Drops one reference; the last one unloads the library and its resource module.
BOOL FreeLibrary(HMODULE module);
// The exported function `name`; null when the library has none (or the handle is no library).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
