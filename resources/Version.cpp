/*
 * Serves version resources for the running program from one block built in code. FindVersionBlock
 * hands out that block for an empty name, or for a name matching the program's own path or file
 * name. VerQueryValue answers the root, translation and string-table queries from any block it is
 * given.
 */
#include "resources/Version.h"

#include "platform/files/Files.h"
#include "platform/text/Text.h"

namespace {

constexpr WORD kVersionMajor = 2, kVersionMinor = 0, kVersionBuild = 0, kVersionRevision = 1;

VersionBlock MakeProgramBlock() {
    VersionBlock block;
    VS_FIXEDFILEINFO& f = block.fixed;
    f.dwSignature = VS_FFI_SIGNATURE;
    f.dwStrucVersion = VS_FFI_STRUCVERSION;
    // MAKELONG puts its second argument in the high word. Version 2.0 gives 0x00020000, and build
    // 0, revision 1 gives 0x00000001 for the low part.
    f.dwFileVersionMS = f.dwProductVersionMS = MAKELONG(kVersionMinor, kVersionMajor);
    f.dwFileVersionLS = f.dwProductVersionLS = MAKELONG(kVersionRevision, kVersionBuild);
    f.dwFileFlagsMask = 0x3F;
    f.dwFileOS = 0x00040004;   // the platform's 32-bit OS
    f.dwFileType = 0x00000001; // an application
    const LANGANDCODEPAGE english{0x0409, 0x04B0};
    block.translations.push_back(english);
    // The table is keyed by the same pair as the translation entry, so VerQueryValue finds it as
    // "040904b0" through its %04x%04x formatting.
    block.tables.push_back(VersionStringTable{english,
                                              {
                                                  {u"CompanyName", u"Nuvra"},
                                                  {u"FileDescription", u"Veltrano"},
                                                  {u"FileVersion", u"2, 0, 0, 1"},
                                                  {u"InternalName", u"Veltrano"},
                                                  {u"OriginalFilename", u"Veltrano.exe"},
                                                  {u"ProductName", u"Nuvra Zavive"},
                                                  {u"ProductVersion", u"2, 0, 0, 1"},
                                              }});
    return block;
}

// Returns the text after the last backslash or slash; a name with neither is returned whole.
std::u16string_view Leaf(std::u16string_view path) {
    const auto sep = path.find_last_of(u"\\/");
    return sep == std::u16string_view::npos ? path : path.substr(sep + 1);
}

} // namespace

const VersionBlock* FindVersionBlock(std::u16string_view module) {
    // Built once and kept for the whole process, so the pointers VerQueryValue hands out from it
    // stay valid.
    static const VersionBlock program = MakeProgramBlock();
    if (module.empty())
        return &program;
    const std::u16string self = GetModuleFileName(nullptr);
    // Compared without case; a bare file name matches the program's full path by its last part.
    if (EqualsNoCase(module, self) || EqualsNoCase(Leaf(module), Leaf(self)))
        return &program;
    return nullptr;
}

bool VerQueryValue(const VersionBlock& block, std::u16string_view subBlock, const void** data, UINT* length) {
    // Either out-pointer may be null; the match is still reported as found.
    auto found = [&](const void* p, size_t bytes) {
        if (data)
            *data = p;
        if (length)
            *length = static_cast<UINT>(bytes);
        return true;
    };
    if (subBlock == u"\\")
        return found(&block.fixed, sizeof block.fixed);
    if (EqualsNoCase(subBlock, u"\\VarFileInfo\\Translation")) {
        if (block.translations.empty())
            return false;
        return found(block.translations.data(), block.translations.size() * sizeof(LANGANDCODEPAGE));
    }
    constexpr std::u16string_view prefix = u"\\StringFileInfo\\";
    // Needs the 16-character prefix, eight characters of table id, a backslash and at least one
    // character of name. In "\StringFileInfo\040904b0\FileVersion" the id is "040904b0" and the
    // name is "FileVersion".
    if (subBlock.size() <= prefix.size() + 9 || !EqualsNoCase(subBlock.substr(0, prefix.size()), prefix) ||
        subBlock[prefix.size() + 8] != u'\\')
        return false;
    const std::u16string_view tableId = subBlock.substr(prefix.size(), 8);
    const std::u16string_view name = subBlock.substr(prefix.size() + 9);
    for (const auto& table : block.tables) {
        if (!EqualsNoCase(tableId, FormatW(u"%04x%04x", table.id.wLanguage, table.id.wCodePage)))
            continue;
        for (const auto& [key, value] : table.strings)
            if (EqualsNoCase(key, name))
                return found(value.c_str(), (value.size() + 1) * sizeof(char16_t));
    }
    return false;
}
