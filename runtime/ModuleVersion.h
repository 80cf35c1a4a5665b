// The program's version and the platform generation it runs on.
#pragma once

#include "platform/kernel/Types.h"
#include "resources/Version.h"

#include <memory>
#include <string>
#include <string_view>

// Reads the version block of a module: its fixed information (the base) and its strings.
class CModuleVersion : public VS_FIXEDFILEINFO {
public:
    CModuleVersion() = default;
    virtual ~CModuleVersion() = default;

    // Loads the block of the named module (empty: the program). True when the fixed information
    // carries the version signature.
    bool GetFileVersionInfo(std::u16string_view module = {});
    // A string of the block's string table in the chosen language and code page; empty when absent.
    std::u16string GetValue(std::u16string_view name) const;

private:
    std::unique_ptr<VersionBlock> block_;
    WORD language_ = 0;
    WORD codePage_ = 1252;
};

std::u16string GetProductName();
// The "ProductVersion" text in dotted form with a four-digit last part: "2, 0, 1, 23" -> 2.0.1.0023.
std::u16string GetProductVersion();
std::u16string FormatProductVersion(std::u16string_view resourceText);

// Platform generation: 40 for OS 4.21, 50 for 5.1, 60 plus the AKU's major part for 5.2 (66 for
// AKU 5.3), 0 otherwise. Reads the OS version and HKLM "System\Versions" value "Aku".
int GetPlatformVersion();
int PlatformGeneration(DWORD major, DWORD minor, std::u16string_view aku);
