// The program's version block: the fixed file information, the translation list and the string
// tables that the about box and the version queries read.
#pragma once

#include "platform/kernel/Types.h"

#include <string>
#include <string_view>
#include <vector>

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;

// The platform's fixed file-information record.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature = 0;
    DWORD dwStrucVersion = 0;
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0;
    DWORD dwFileType = 0;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};

struct LANGANDCODEPAGE {
    WORD wLanguage = 0;
    WORD wCodePage = 0;
};

struct VersionStringTable {
    LANGANDCODEPAGE id;
    std::vector<std::pair<std::u16string, std::u16string>> strings; // name, value
};

struct VersionBlock {
    VS_FIXEDFILEINFO fixed;
    std::vector<LANGANDCODEPAGE> translations;
    std::vector<VersionStringTable> tables;
};

// The version block of a module: the program's own for an empty name or the program's file name
// (with or without its folder); null for a module without one.
const VersionBlock* FindVersionBlock(std::u16string_view module);

// Reads one entry of a block by its query path, as the platform's version query does:
// "\" gives the fixed information, "\VarFileInfo\Translation" the translation list and
// "\StringFileInfo\<language><code page in hex>\<name>" a string (with its terminator). The data
// stays owned by the block. False when the entry is absent.
bool VerQueryValue(const VersionBlock& block, std::u16string_view subBlock, const void** data, UINT* length);
