/*
 * Tests the language manager, which reads the device language from the locale variables, scans the
 * translations folder next to the program for resource libraries and the language each one
 * declares, and chooses one that matches the device language or else the first one it found.
 * Choosing or switching a library changes the global resource handle, and this decides both the
 * menus that get loaded and the localized strings, which fall back to the program's own string
 * table. Each test installs the libraries it needs, starts a manager and checks the handle and the
 * texts. The fixture then destroys the manager before it deletes the folder.
 */
#include "runtime/LanguageManger.h"

#include "ScopedEnv.h"
#include "TestSupport.h"
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "resources/ProgramResources.h"
#include "resources/StringTable.h"
#include "runtime/TextUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Folder where the build places the test translation libraries. Install copies them from here into
// a device folder.
const fs::path kBuilt = NZ_TEST_TRANSLATIONS;

// The device's language from $LANG, and the "translations" folder next to the program holding the
// libraries a test names (none: no folder at all).
class LanguageMangerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing the folder first means a test that installs nothing really has no translations
        // folder, not one left by an earlier test.
        fs::remove_all(ProgramTranslations());
        // Puts the program's own module back as the global resource handle, whatever an earlier
        // test left selected.
        SetResourceHandle(GetProgramResourceModule());
    }
    void TearDown() override {
        // The manager goes first so the library it loaded is freed before its file is removed
        // below.
        manager.reset();
        fs::remove_all(ProgramTranslations());
    }

    static fs::path ProgramTranslations() {
        return nztest::DeviceRoot() / "Program Files" / "Nuvra" / "translations";
    }

    // Only LANG is set. The fixture keeps LC_ALL and LC_MESSAGES unset, so LANG alone decides the
    // device language.
    void Device(const char* locale) { lang.Set(locale); }

    // Copies each named library from kBuilt into `folder`, creating the folder if needed.
    // Overwriting lets a second install into the same folder replace earlier copies.
    static void Install(const fs::path& folder, std::initializer_list<const char*> libraries) {
        fs::create_directories(folder);
        for (const char* name : libraries)
            fs::copy_file(kBuilt / name, folder / name, fs::copy_options::overwrite_existing);
    }

    // The constructor already reads the device language and scans the program's translations
    // folder, as the checks right after Start show. A new manager replaces the previous one.
    CLanguageManger& Start() {
        manager = std::make_unique<CLanguageManger>();
        return *manager;
    }

    // Each variable is held unset for the test. These members are declared before `manager`, so
    // they are destroyed after it.
    nztest::ScopedEnv all{"LC_ALL", nullptr}, messages{"LC_MESSAGES", nullptr}, lang{"LANG", nullptr};
    std::unique_ptr<CLanguageManger> manager;
};

// Reads the text of the entry at position 0 of menu resource 148 from `module`. `n` is the number
// of characters copied, so an unknown menu or entry gives an empty string.
std::u16string FirstMenuText(HINSTANCE module) {
    HMENU menu = LoadMenu(module, MAKEINTRESOURCE(148));
    char16_t text[32] = {};
    const int n = GetMenuString(menu, 0, text, 32, MF_BYPOSITION);
    DestroyMenu(menu);
    return std::u16string(text, n);
}

TEST_F(LanguageMangerTest, GermanDeviceLoadsTheGermanLibrary) {
    Device("de_DE.UTF-8");
    Install(ProgramTranslations(), {"German.dll", "French.dll"});
    CLanguageManger& m = Start();
    EXPECT_EQ(m.GetLangId(), 1031);                                 // the device language, before any library
    // Listed in file name order: French.dll comes before German.dll, so 1036 comes before 1031.
    EXPECT_EQ(m.GetLanguages(), (std::vector<LANGID>{1036, 1031})); // in name order
    EXPECT_EQ(m.GetResourceModule(), GetProgramResourceModule());

    m.ChooseTranslation();
    EXPECT_EQ(m.GetLangId(), 1031);
    EXPECT_EQ(GetUiLanguageIdText(), u"1031");
    HINSTANCE german = m.GetResourceModule();
    EXPECT_NE(german, GetProgramResourceModule());
    EXPECT_EQ(GetResourceHandle(), german);
    EXPECT_EQ(FirstMenuText(german), u"Abbrechen");
    // Texts come from the library first, else from the program's own table.
    EXPECT_EQ(LoadLocalizedString(IDS_DATE_TODAY), u"Heute");
    // This string is not in the German library, so the lookup falls back to the program's table.
    EXPECT_EQ(LoadLocalizedString(IDS_DB_DAMAGED), LoadProgramString(IDS_DB_DAMAGED));

    // Switching back to the program resources leaves the German library loaded.
    // UseTranslationResources below selects it again without a reload.
    EXPECT_TRUE(m.UseProgramResources());
    EXPECT_EQ(GetResourceHandle(), GetProgramResourceModule());
    EXPECT_EQ(FirstMenuText(GetResourceHandle()), u"Cancel");
    EXPECT_TRUE(m.UseTranslationResources());
    EXPECT_EQ(GetResourceHandle(), german);

    // Gone with the manager: the library, its texts and the language source.
    manager.reset();
    // After the manager is destroyed, the old handle no longer names a loaded module.
    EXPECT_EQ(GetResourceModule(german), nullptr);
    EXPECT_EQ(GetResourceHandle(), GetProgramResourceModule());
    EXPECT_EQ(LoadLocalizedString(IDS_DATE_TODAY), LoadProgramString(IDS_DATE_TODAY));
    EXPECT_EQ(GetUiLanguageIdText(), u"0");
}

// The Korean locale is not a supported language, so the manager starts with 1033. Choosing then
// falls back to the first library found, which is French (1036).
TEST_F(LanguageMangerTest, UnsupportedDeviceTakesTheFirstLibraryFound) {
    Device("ko_KR.UTF-8");
    Install(ProgramTranslations(), {"French.dll"});
    CLanguageManger& m = Start();
    EXPECT_EQ(m.GetLangId(), 1033);
    m.ChooseTranslation();
    EXPECT_EQ(m.GetLangId(), 1036);
    EXPECT_EQ(FirstMenuText(GetResourceHandle()), u"Annuler");
    EXPECT_EQ(LoadLocalizedString(IDS_DATE_TODAY), u"Aujourd’hui");
}

// With no folder there are no records, so the device's supported language 1040 stays in place with
// the program resources. Neither switching nor lookup succeeds.
TEST_F(LanguageMangerTest, NoTranslationsFolderKeepsTheProgramResources) {
    Device("it_IT.UTF-8");
    CLanguageManger& m = Start();
    m.ChooseTranslation();
    EXPECT_TRUE(m.GetLanguages().empty());
    EXPECT_EQ(m.GetLangId(), 1040);
    EXPECT_EQ(m.GetResourceModule(), GetProgramResourceModule());
    EXPECT_FALSE(m.UseTranslationResources());
    EXPECT_EQ(GetResourceHandle(), GetProgramResourceModule());
    std::u16string path;
    EXPECT_FALSE(m.FindLibrary(1040, path));
}

// Both libraries are recorded under 1036. FindLibrary returns the one scanned later in name order,
// French2.dll, as a device path.
TEST_F(LanguageMangerTest, TwoLibrariesOfOneLanguageKeepTheLaterPath) {
    Device("fr_FR.UTF-8");
    Install(ProgramTranslations(), {"French.dll", "French2.dll"});
    CLanguageManger& m = Start();
    EXPECT_EQ(m.GetLanguages(), (std::vector<LANGID>{1036, 1036}));
    std::u16string path;
    ASSERT_TRUE(m.FindLibrary(1036, path));
    EXPECT_EQ(path, u"\\Program Files\\Nuvra\\translations\\French2.dll");
    m.ChooseTranslation();
    EXPECT_EQ(LoadLocalizedString(IDS_DATE_TODAY), u"Aujourd'hui, encore");
}

// A second scan with keep set replaces the French record with the one from the Settings folder and
// adds German. A scan without keep rebuilds the list from that folder alone, which happens to give
// the same two languages.
TEST_F(LanguageMangerTest, SecondFolderReplacesTheRecordsOfItsLanguages) {
    Device("en_US.UTF-8");
    Install(ProgramTranslations(), {"French.dll"});
    const fs::path settings = nztest::DeviceRoot() / "Settings" / "translations";
    Install(settings, {"French2.dll", "German.dll"});
    CLanguageManger& m = Start();
    m.ScanTranslationDlls(u"\\Settings\\translations\\*.dll", true);
    EXPECT_EQ(m.GetLanguages(), (std::vector<LANGID>{1036, 1031}));
    std::u16string path;
    ASSERT_TRUE(m.FindLibrary(1036, path));
    EXPECT_EQ(path, u"\\Settings\\translations\\French2.dll");
    // Without keep, the earlier records go.
    m.ScanTranslationDlls(u"\\Settings\\translations\\*.dll", false);
    EXPECT_EQ(m.GetLanguages(), (std::vector<LANGID>{1036, 1031}));
    fs::remove_all(settings.parent_path());
}

// Only libraries that declare a non-zero language are recorded. Files that are not libraries, a
// folder named like one, and libraries with no language or language 0 are all skipped.
TEST_F(LanguageMangerTest, LibrariesWithoutALanguageAreIgnored) {
    Device("de_DE.UTF-8");
    Install(ProgramTranslations(), {"NoLanguage.dll", "Zero.dll"});
    std::ofstream(ProgramTranslations() / "Broken.dll") << "not a library";
    fs::create_directories(ProgramTranslations() / "Folder.dll");
    CLanguageManger& m = Start();
    EXPECT_TRUE(m.GetLanguages().empty());
    m.ChooseTranslation();
    EXPECT_EQ(m.GetLangId(), 1031);
    EXPECT_EQ(GetResourceHandle(), GetProgramResourceModule());

    // Loading one by hand fails and changes nothing: LANGID 0 is no language.
    for (const char16_t* path : {u"\\Program Files\\Nuvra\\translations\\Zero.dll",
                                 u"\\Program Files\\Nuvra\\translations\\NoLanguage.dll",
                                 u"\\Program Files\\Nuvra\\translations\\Missing.dll"}) {
        EXPECT_FALSE(m.LoadTranslation(path));
        EXPECT_EQ(m.GetLangId(), 1031);
        EXPECT_EQ(m.GetResourceModule(), GetProgramResourceModule());
        EXPECT_FALSE(m.UseTranslationResources());
    }
    // A failed load also frees the library loaded before it.
    Install(ProgramTranslations(), {"French.dll"});
    // After a successful load the global handle is the French library. This handle is then checked
    // to be freed by the failed load that follows.
    ASSERT_TRUE(m.LoadTranslation(u"\\Program Files\\Nuvra\\translations\\French.dll"));
    HINSTANCE french = GetResourceHandle();
    EXPECT_FALSE(m.LoadTranslation(u"\\Program Files\\Nuvra\\translations\\Zero.dll"));
    EXPECT_EQ(GetResourceModule(french), nullptr);
    EXPECT_EQ(GetResourceHandle(), GetProgramResourceModule());
    EXPECT_EQ(LoadLocalizedString(IDS_DATE_TODAY), LoadProgramString(IDS_DATE_TODAY));
    EXPECT_EQ(m.GetLangId(), 1036); // the language changes only when a library loads
}

// Each locale maps to a supported language ID. Unsupported regional variants, the C locale and an
// empty LANG all map to 1033.
TEST_F(LanguageMangerTest, DeviceLanguagesMapToTheSupportedOnes) {
    const std::pair<const char*, LANGID> cases[] = {
        {"zh_TW.UTF-8", 1028}, {"de_AT", 1033}, {"de_DE", 1031}, {"fr_FR", 1036}, {"fr_CA", 1033},
        {"it_IT", 1040},       {"ja_JP", 1041}, {"nl_NL", 1043}, {"nl_BE", 1033}, {"pt_BR", 1046},
        {"sv_SE", 1053},       {"zh_CN", 2052}, {"pt_PT", 2070}, {"es_ES", 3082}, {"es_MX", 1033},
        {"ko_KR", 1033},       {"C", 1033},     {"", 1033},
    };
    for (const auto& [locale, expected] : cases) {
        lang.Set(locale);
        // GetUserDefaultUILanguage reads the locale just set in LANG, because the fixture keeps
        // LC_ALL and LC_MESSAGES unset.
        EXPECT_EQ(CLanguageManger::SupportedDeviceLanguage(GetUserDefaultUILanguage()), expected) << locale;
    }
}

} // namespace
