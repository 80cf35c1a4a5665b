/*
 * Reads a module's version resource into a CModuleVersion and builds the product name and version
 * text from it. Separately, it maps the OS version and AKU text to a platform generation number.
 * GetFileVersionInfo must run before GetValue, which queries the copied block with the language
 * and code page taken from the first translation entry.
 */
#include "runtime/ModuleVersion.h"

#include "platform/kernel/OsVersion.h"
#include "platform/files/Registry.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstring>

bool CModuleVersion::GetFileVersionInfo(std::u16string_view module) {
    const VersionBlock* found = FindVersionBlock(module);
    if (!found)
        return false;
    // GetValue queries this copy.
    block_ = std::make_unique<VersionBlock>(*found);
    const void* data = nullptr;
    UINT length = 0;
    // The fixed information is copied over the base only when the reported length covers the whole
    // struct.
    if (VerQueryValue(*block_, u"\\", &data, &length) && length >= sizeof(VS_FIXEDFILEINFO))
        std::memcpy(static_cast<VS_FIXEDFILEINFO*>(this), data, sizeof(VS_FIXEDFILEINFO));
    // Without a translation entry the defaults stay: language 0, code page 1252.
    if (VerQueryValue(*block_, u"\\VarFileInfo\\Translation", &data, &length) && length >= 4) {
        const auto* first = static_cast<const LANGANDCODEPAGE*>(data);
        language_ = first->wLanguage;
        codePage_ = first->wCodePage;
    }
    return dwSignature == VS_FFI_SIGNATURE;
}

std::u16string CModuleVersion::GetValue(std::u16string_view name) const {
    if (!block_)
        return {};
    const void* data = nullptr;
    UINT length = 0;
    // For example, language 0x0409 and code page 1252 (0x04e4) query
    // "\StringFileInfo\040904e4\ProductName".
    if (!VerQueryValue(*block_, FormatW(u"\\StringFileInfo\\%04x%04x\\%s", language_, codePage_, name), &data,
                       &length))
        return {};
    // The text is read up to its first null character.
    return std::u16string(static_cast<const char16_t*>(data));
}

std::u16string GetProductName() {
    CModuleVersion version;
    version.GetFileVersionInfo();
    return version.GetValue(u"ProductName");
}

std::u16string FormatProductVersion(std::u16string_view resourceText) {
    std::u16string text;
    for (char16_t c : resourceText) {
        if (c == u' ')
            continue;
        text += c == u',' ? u'.' : c;
    }
    const auto dot = text.rfind(u'.');
    // Text without a dot is returned cleaned but not padded.
    if (dot == std::u16string::npos)
        return text;
    // Only the part after the last dot is padded to four digits: "23" becomes "0023".
    return FormatW(u"%s.%04d", std::u16string_view(text).substr(0, dot),
                   static_cast<int>(WideToLong(std::u16string_view(text).substr(dot + 1))));
}

std::u16string GetProductVersion() {
    CModuleVersion version;
    version.GetFileVersionInfo();
    return FormatProductVersion(version.GetValue(u"ProductVersion"));
}

int PlatformGeneration(DWORD major, DWORD minor, std::u16string_view aku) {
    if (major == 4 && minor == 21)
        return 40;
    if (major == 5 && minor == 1)
        return 50;
    if (major != 5 || minor != 2)
        return 0;
    // The AKU text reads like ".5.3.0": its major part runs from the second character to the next
    // ".", its minor part from there to the following ".".
    std::u16string_view akuMajor, akuMinor;
    if (aku.size() > 1) {
        const auto dot = aku.find(u'.', 1);
        akuMajor = aku.substr(1, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - 1);
        if (dot != std::u16string_view::npos) {
            const auto rest = aku.substr(dot + 1);
            akuMinor = rest.substr(0, rest.find(u'.'));
        }
    }
    // For ".5.3.0", dot is 2, so the major part is "5" and rest is "3.0", giving a minor part of
    // "3"; 60 + 5 = 65, which the minor part "3" turns into 66.
    const int generation = 60 + static_cast<int>(WideToLong(akuMajor));
    return generation == 65 && akuMinor == u"3" ? 66 : generation;
}

int GetPlatformVersion() {
    OSVERSIONINFO info;
    // When the OS version cannot be read, the result is 0 and the registry is not read.
    if (!GetVersionEx(&info))
        return 0;
    std::u16string aku;
    RegReadString(HKEY_LOCAL_MACHINE, u"System\\Versions", u"Aku", aku);
    return PlatformGeneration(info.dwMajorVersion, info.dwMinorVersion, aku);
}
