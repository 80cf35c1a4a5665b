// Shared libraries named by device paths. LoadLibrary opens the host file a device path maps to with
// dlopen; loading one file again gives the same handle and counts one more reference. A library's
// handle is also a resource-module handle: the resources a translation library carries (its
// exported FillResourceModule) are found through it, as on the platform.
#pragma once

#include "platform/kernel/Types.h"

#include <filesystem>
#include <string>

using FARPROC = void (*)();

// Whether the loader can map the host file whole: an ELF shared object of this machine's word size
// and byte order whose headers and segments all lie within the file. A truncated library would
// otherwise be mapped past its end and fault on first touch. False with the reason in `problem`.
bool CheckLibraryFile(const std::filesystem::path& file, std::string& problem);

// Null when the file is missing or is no loadable library (GetLastError says which); the file is
// checked (CheckLibraryFile) before it is loaded.
HMODULE LoadLibrary(LPCWSTR devicePath);
// Drops one reference; the last one unloads the library and its resource module.
BOOL FreeLibrary(HMODULE module);
// The exported function `name`; null when the library has none (or the handle is no library).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
