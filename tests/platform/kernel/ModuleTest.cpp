/*
 * Tests loading of translation libraries from a per-test folder on the device. Each test copies a
 * prebuilt library in with Install, loads it through its device path, and checks its exports,
 * resources, load counting, and the refusal of files that are not libraries or are cut short.
 * SetUp must run first: it creates the host folder and builds the matching device path that
 * Install appends file names to. Handles from LoadLibrary go to GetProcAddress, the resource
 * lookups and FreeLibrary, and each test frees what it loaded.
 */
#include "platform/kernel/Module.h"

#include "TestSupport.h"
#include "platform/gfx/Gdi.h"
#include "platform/kernel/Error.h"
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "platform/window/Screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = nztest::DeviceRoot() / "Libraries" / nztest::CurrentTestFolderName();
        fs::create_directories(folder);
        // Each byte of the folder name becomes one UTF-16 unit, the same widening Install applies
        // to file names, so the device path names the host folder just created.
        device = u"\\Libraries\\";
        for (char c : nztest::CurrentTestFolderName())
            device += static_cast<char16_t>(c);
        device += u"\\";
    }
    std::u16string Install(const char* name) {
        // Copies from the build's translation folder and overwrites, so a rerun of the same test
        // replaces its file instead of failing on the existing copy.
        fs::copy_file(fs::path(NZ_TEST_TRANSLATIONS) / name, folder / name,
                      fs::copy_options::overwrite_existing);
        std::u16string path = device;
        for (const char* p = name; *p; ++p)
            path += static_cast<char16_t>(*p);
        return path;
    }
    // Host side of the per-test folder; device is the same folder as a device path with
    // backslashes, ending in one so a file name can be appended directly.
    fs::path folder;
    std::u16string device;
};

// Reads an item's label by position or by command, as flags choose; the count GetMenuString
// returns sizes the string, so a lookup returning zero gives an empty string.
std::u16string MenuText(HMENU menu, UINT item, UINT flags) {
    char16_t text[64] = {};
    return std::u16string(text, GetMenuString(menu, item, text, 64, flags));
}

TEST_F(ModuleTest, TranslationLibraryExportsItsLanguageAndResources) {
    const std::u16string path = Install("German.dll");
    HMODULE library = LoadLibrary(path.c_str());
    ASSERT_NE(library, nullptr);
    auto getLangId = reinterpret_cast<WORD (*)()>(GetProcAddress(library, "GetLangID"));
    ASSERT_NE(getLangId, nullptr);
    EXPECT_EQ(getLangId(), 1031);
    // Cleared first so the error read below can only come from the failed lookup.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(library, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // The resources written in the resource files, as the library carries them.
    const DialogTemplate* dialog = FindDialogTemplate(library, 250);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, u"Anmeldung");
    ASSERT_EQ(dialog->items.size(), 3u);
    const DialogItemTemplate& edit = dialog->items[1];
    EXPECT_EQ(edit.kind, u"EDIT");
    EXPECT_EQ(edit.id, 1129);
    EXPECT_EQ(edit.style, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP);
    EXPECT_EQ(edit.rect.left, 16);
    EXPECT_EQ(edit.rect.top, 100);
    EXPECT_EQ(edit.rect.right, 464);
    EXPECT_EQ(edit.rect.bottom, 148);
    EXPECT_EQ(dialog->items[2].text, u"Grüße");
    EXPECT_EQ(dialog->items[2].id, -1);
    EXPECT_EQ(dialog->items[2].style, WS_CHILD);

    HMENU menu = LoadMenu(library, MAKEINTRESOURCE(148));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuText(menu, 0, MF_BYPOSITION), u"Abbrechen");
    EXPECT_EQ(MenuText(menu, 1, MF_BYPOSITION), u"Menü");
    HMENU popup = GetSubMenu(menu, 1);
    EXPECT_EQ(GetMenuItemCount(popup), 3);
    EXPECT_EQ(GetMenuState(menu, 32883, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(GetMenuState(menu, 32884, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION), MF_SEPARATOR);
    DestroyMenu(menu);

    char16_t text[32] = {};
    // The count excludes the terminator: five, for the five letters compared next.
    EXPECT_EQ(LoadString(library, 1321, text, 32), 5);
    EXPECT_EQ(std::u16string(text), u"Heute");

    Screen& screen = Screen::Instance();
    const ScreenMode original{screen.Width(), screen.Height(), screen.Dpi()};
    // The bitmap is loaded while the screen is at this mode, and the old mode is put back before
    // the ASSERT, so a failed load cannot leave later tests running at 480×640 and 192 DPI.
    screen.Resize(ScreenMode{480, 640, 192});
    HBITMAP bitmap = LoadBitmap(library, MAKEINTRESOURCE(211));
    screen.Resize(original);
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObject(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 40);
    EXPECT_EQ(info.bmHeight, 20);
    DeleteObject(bitmap);
    EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(ModuleTest, LoadingAgainCountsAndTheLastFreeUnloads) {
    const std::u16string path = Install("French.dll");
    HMODULE first = LoadLibrary(path.c_str());
    std::u16string other = path;
    for (char16_t& c : other)
        c = c == u'\\' ? u'/' : c; // the same file by another spelling
    HMODULE second = LoadLibrary(other.c_str());
    ASSERT_NE(first, nullptr);
    // The forward-slash spelling resolves to the module already loaded, so the count rises to two
    // instead of a second handle appearing.
    EXPECT_EQ(second, first);
    // After one of the two frees the handle still answers lookups.
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_NE(GetProcAddress(first, "GetLangID"), nullptr);
    EXPECT_NE(GetResourceModule(first), nullptr);
    EXPECT_TRUE(FreeLibrary(first));
    // After the last free the handle is unknown: lookups fail with ERROR_INVALID_HANDLE, the
    // resource module is gone and a further free fails.
    EXPECT_EQ(GetProcAddress(first, "GetLangID"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetResourceModule(first), nullptr);
    EXPECT_FALSE(FreeLibrary(first));
}

TEST_F(ModuleTest, WhatIsNoLibraryDoesNotLoad) {
    // A plain text file and a folder both carry the .dll name, so refusal cannot rest on the
    // extension.
    std::ofstream(folder / "Text.dll") << "not a shared object";
    fs::create_directories(folder / "Folder.dll");
    for (const std::u16string& path :
         {device + u"Missing.dll", device + u"Text.dll", device + u"Folder.dll", std::u16string(u"")}) {
        // Reset each round so every failing path must set its own nonzero error.
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(path.c_str()), nullptr);
        EXPECT_NE(GetLastError(), 0u);
    }
    EXPECT_EQ(LoadLibrary(nullptr), nullptr);

    // A library without resources or GetLangID still loads.
    HMODULE bare = LoadLibrary(Install("Zero.dll").c_str());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(FindDialogTemplate(bare, 250), nullptr);
    EXPECT_TRUE(FreeLibrary(bare));
    HMODULE noLanguage = LoadLibrary(Install("NoLanguage.dll").c_str());
    ASSERT_NE(noLanguage, nullptr);
    EXPECT_EQ(GetProcAddress(noLanguage, "GetLangID"), nullptr);
    EXPECT_TRUE(FreeLibrary(noLanguage));
}

// A library cut short would be mapped past its end and fault on first touch: it is checked before
// it is loaded, at whatever point it was cut.
TEST_F(ModuleTest, ATruncatedLibraryIsRefusedBeforeItIsMapped) {
    const std::u16string whole = Install("Zero.dll");
    std::string problem;
    // The uncut file must pass first, so any refusal below comes from the cutting; the problem
    // text is printed if it does not pass.
    ASSERT_TRUE(CheckLibraryFile(folder / "Zero.dll", problem)) << problem;
    const std::string bytes = nztest::ReadFileBytes(folder / "Zero.dll");
    // More than 4096 bytes keeps the half and one-short cuts far from the small ones: 0 is empty,
    // 10 ends inside the ELF header, and 70 ends just past a 64-bit one, which is 64 bytes.
    ASSERT_GT(bytes.size(), 4096u);
    for (size_t keep : {size_t{0}, size_t{10}, size_t{70}, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        const fs::path cut = folder / ("Cut" + std::to_string(keep) + ".dll");
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, keep);
        EXPECT_FALSE(CheckLibraryFile(cut, problem));
        // A refusal must come with a reason in problem.
        EXPECT_FALSE(problem.empty());
        std::u16string path = device;
        for (char c : cut.filename().string())
            path += static_cast<char16_t>(c);
        // In a child (which leaves without the test program's clean-up): loading it unchecked ends
        // the process with a bus error.
        EXPECT_EXIT(_exit(LoadLibrary(path.c_str()) == nullptr ? 0 : 1), ::testing::ExitedWithCode(0), "");
    }
    // A folder and a missing path fail the check too.
    EXPECT_FALSE(CheckLibraryFile(folder, problem));
    EXPECT_FALSE(CheckLibraryFile(folder / "Missing.dll", problem));
    // A library stripped of its section headers: only its segments tell where it ends. Whole, it
    // loads; cut at half its size, it is refused.
    std::string stripped = bytes;
    ElfW(Ehdr) header{};
    std::memcpy(&header, stripped.data(), sizeof header);
    // Zeroing the section header offset, count and string table index leaves only the program
    // headers to say how long the file must be.
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = 0;
    std::memcpy(stripped.data(), &header, sizeof header);
    std::ofstream(folder / "Stripped.dll", std::ios::binary) << stripped;
    EXPECT_TRUE(CheckLibraryFile(folder / "Stripped.dll", problem)) << problem;
    std::ofstream(folder / "StrippedCut.dll", std::ios::binary) << stripped.substr(0, stripped.size() / 2);
    EXPECT_FALSE(CheckLibraryFile(folder / "StrippedCut.dll", problem));
    // The reason names a segment, showing the length was taken from the program headers.
    EXPECT_NE(problem.find("segment"), std::string::npos) << problem;
    EXPECT_EXIT(_exit(LoadLibrary((device + u"StrippedCut.dll").c_str()) == nullptr ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    HMODULE strippedWhole = LoadLibrary((device + u"Stripped.dll").c_str());
    EXPECT_NE(strippedWhole, nullptr);
    // Freed only when loaded, so a failed load is reported once, by the EXPECT above.
    if (strippedWhole)
        EXPECT_TRUE(FreeLibrary(strippedWhole));
    // The original copy, untouched by the cuts, still loads and frees.
    HMODULE loaded = LoadLibrary(whole.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(FreeLibrary(loaded));
}

} // namespace
