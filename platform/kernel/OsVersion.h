// The OS version the emulated device reports.
#pragma once

#include "platform/kernel/Types.h"

#include <string>

constexpr DWORD VER_PLATFORM_WIN32_CE = 3;

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    std::u16string szCSDVersion;
};

// 5.2 unless the device configuration's "os-version" says "major.minor" otherwise.
BOOL GetVersionEx(OSVERSIONINFO* info);

constexpr UINT SPI_GETPLATFORMTYPE = 257;
// SPI_GETPLATFORMTYPE: the platform type text ("PocketPC" unless the device configuration's
// "platform-type" says otherwise) into `param` (wide characters; `uiParam` is its size in bytes).
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* param, UINT winIni);
