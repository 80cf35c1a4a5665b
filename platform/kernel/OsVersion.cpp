/*
 * Reports the emulated device's OS version and platform type from the device configuration,
 * falling back to fixed defaults. Both calls set the last error and return FALSE on bad input.
 */
#include "platform/kernel/OsVersion.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/text/Text.h"

#include <algorithm>

BOOL GetVersionEx(OSVERSIONINFO* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The 5.2 default stands unless the configured text contains a dot; "6.0" gives major 6 and
    // minor 0, while "6" alone keeps 5.2.
    DWORD major = 5, minor = 2;
    const std::u16string configured = GetDeviceConfigValue("os-version");
    if (const auto dot = configured.find(u'.'); dot != std::u16string::npos) {
        major = static_cast<DWORD>(WideToLong(configured.substr(0, dot)));
        minor = static_cast<DWORD>(WideToLong(configured.substr(dot + 1)));
    }
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = 1235;
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    info->szCSDVersion.clear();
    return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT uiParam, void* param, UINT) {
    if (action != SPI_GETPLATFORMTYPE || !param) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string type = GetDeviceConfigValue("platform-type", u"PocketPC");
    const size_t capacity = uiParam / sizeof(char16_t);
    // The text and its terminator must both fit. With uiParam 16 there is room for 8 characters,
    // one too few for the 8 of "PocketPC" plus the zero.
    if (capacity <= type.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<char16_t*>(param);
    std::copy(type.begin(), type.end(), out);
    out[type.size()] = 0;
    return TRUE;
}
