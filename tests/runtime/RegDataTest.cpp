/*
 * Tests CRegData, the settings object that loads its values from the registry, fills in defaults
 * and writes the set back. SetUp and TearDown each delete the settings tree, the Today tree and
 * the device config file, so Load sees an empty registry unless a test writes values first. The
 * helpers read stored values straight through the registry calls, apart from CRegData, and compare
 * them with what Load or Save left and with the object's getters. The program's location comes
 * from the device config file, which SetProgramPath writes before a load.
 */
#include "runtime/RegData.h"
#include "platform/files/Device.h"
#include "platform/files/Registry.h"
#include "platform/text/Text.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

const std::u16string kSettings(REG_KEY_SETTINGS);
// Subkey of the settings key that holds the Today screen display values: count, date and unread
// flag.
const std::u16string kTodayDisplay = kSettings + u"\\RSS";

DWORD StoredDword(HKEY root, std::u16string_view key, std::u16string_view name) {
    // Starts from 0xDEAD so a missing value shows up as a mismatch in the caller's comparison as
    // well as a failed expectation, rather than as a plausible zero.
    DWORD v = 0xDEAD;
    EXPECT_TRUE(RegReadDword(root, key, name, v)) << "missing value";
    return v;
}

std::u16string StoredText(HKEY root, std::u16string_view key, std::u16string_view name) {
    // No expectation here: a missing value leaves the "<missing>" marker, which tests compare
    // against to show that a value was not written.
    std::u16string v = u"<missing>";
    RegReadString(root, key, name, v, 4096);
    return v;
}

std::vector<std::u16string> StoredNames(HKEY root, std::u16string_view key) {
    std::vector<std::u16string> names;
    // An unopenable key yields an empty list rather than a failure; otherwise names come back in
    // the order the registry enumerates them.
    HKEY h = nullptr;
    if (RegOpenKeyEx(root, std::u16string(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return names;
    char16_t name[256];
    // chars is in and out: the call overwrites it with the name's length, which builds the string,
    // so it is reset to the 256-character buffer size before each next index. The loop ends at the
    // first non-zero result, which includes running past the last value.
    for (DWORD i = 0, chars = 256; RegEnumValue(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == 0;
         ++i, chars = 256)
        names.emplace_back(name, chars);
    RegCloseKey(h);
    return names;
}

// The five data folders stored under one data-folder root.
void ExpectStoredDataRoot(const std::u16string& root) {
    // Value name and the folder it must end with, appended to the given root; root "\\Storage
    // Card\\Nuvra2\\" gives GPODPATH "\\Storage Card\\Nuvra2\\Podcast\\".
    const std::pair<const char16_t*, const char16_t*> folders[] = {
        {u"GRSSPATH", u"RSS\\"},      {u"GPODPATH", u"Podcast\\"},
        {u"GBMPATH", u"Scrapbook\\"}, {u"GSHISTORYPATH", u"SearchHistory\\"},
        {u"GTEMPPATH", u"Temp\\"},
    };
    for (const auto& [name, folder] : folders)
        EXPECT_EQ(StoredText(HKEY_CURRENT_USER, kSettings, name), root + folder);
}

void SetProgramPath(const std::string& devicePath) {
    // Replaces the whole config file with one program line; a later Load derives the global path
    // and default data root from it, so "\\SD\\Program Files\\Nuvra\\Veltrano.exe" gives the data
    // root "\\SD\\Program Files\\Nuvra\\Nuvra2\\".
    std::ofstream(GetDeviceConfigFile()) << "program = " << devicePath << "\n";
}

class RegDataTest : public ::testing::Test {
protected:
    // Cleaning on both sides keeps a failed test's values from reaching the next test.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Nuvra");
        // Removes the Today tree on the machine side, where the Today item's values are stored.
        RegDeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Today");
        std::error_code ec;
        // The error_code overload keeps a missing config file from throwing.
        std::filesystem::remove(GetDeviceConfigFile(), ec);
    }
    // A fresh settings object loaded from the registry.
    static std::unique_ptr<CRegData> Loaded() {
        auto data = std::make_unique<CRegData>();
        // Load both reads and writes back, so each call also leaves the registry in the state the
        // next Loaded will see.
        data->Load();
        return data;
    }
};

} // namespace

TEST_F(RegDataTest, EmptyRegistryGetsTheFullSetInSaveOrder) {
    const auto data = Loaded();
    // Checks both the count, 14, and the order of the saved values. The spellings differ from the
    // upper-case names read below, such as GFirstUse against GFIRSTUSE, which works because value
    // names match without regard to case.
    EXPECT_EQ(StoredNames(HKEY_CURRENT_USER, kSettings),
              (std::vector<std::u16string>{u"GFirstUse", u"GChannelLimit", u"GTEMPLATETYPE", u"GZOOMLEVEL",
                                           u"GGLOBAPATH", u"GRSSPATH", u"GPODPATH", u"GBMPATH",
                                           u"GSHISTORYPATH", u"GSERVERDOMAIN", u"GTEMPPATH", u"GUSECOUNT",
                                           u"ReorganizeCount", u"RefreshFreq"}));
    // Expected defaults, each read back with StoredDword; the HKEY_LOCAL_MACHINE rows are the
    // Today item's values.
    const struct {
        HKEY root;
        std::u16string key, name;
        DWORD value;
    } numbers[] = {
        {HKEY_CURRENT_USER, kSettings, u"GFIRSTUSE", 0},
        {HKEY_CURRENT_USER, kSettings, u"GCHANNELLIMIT", 50},
        {HKEY_CURRENT_USER, kSettings, u"GTEMPLATETYPE", 0},
        {HKEY_CURRENT_USER, kSettings, u"GZOOMLEVEL", 2},
        {HKEY_CURRENT_USER, kSettings, u"GUSECOUNT", 1},
        {HKEY_CURRENT_USER, kSettings, u"ReorganizeCount", 100},
        {HKEY_CURRENT_USER, kSettings, u"RefreshFreq", 0},
        {HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispCount", 10},
        {HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispDate", 3},
        {HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispUnread", 1},
        {HKEY_LOCAL_MACHINE, std::u16string(REG_KEY_TODAY_ITEM), u"Enabled", 0},
        {HKEY_LOCAL_MACHINE, std::u16string(REG_KEY_TODAY_ITEM), u"Type", 4},
        {HKEY_LOCAL_MACHINE, std::u16string(REG_KEY_TODAY_ITEM), u"Options", 0},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(StoredDword(n.root, n.key, n.name), n.value) << std::string(n.name.begin(), n.name.end());
    EXPECT_EQ(StoredText(HKEY_CURRENT_USER, kSettings, u"GGLOBAPATH"), u"\\Program Files\\Nuvra\\");
    ExpectStoredDataRoot(u"\\Program Files\\Nuvra\\Nuvra2\\");
    // Only non-empty is checked; the default host is not pinned here.
    EXPECT_FALSE(StoredText(HKEY_CURRENT_USER, kSettings, u"GSERVERDOMAIN").empty());
    EXPECT_EQ(StoredText(HKEY_LOCAL_MACHINE, REG_KEY_TODAY_ITEM, u"DLL"),
              u"\\Program Files\\Nuvra\\Morvane.dll");

    EXPECT_EQ(data->GetUseCount(), 1);
    EXPECT_EQ(data->GetRssPath(), u"\\Program Files\\Nuvra\\Nuvra2\\RSS\\");
    // Translations and config hang off the global program folder, not off the Nuvra2 data root.
    EXPECT_EQ(data->GetTranslationsPath(), u"\\Program Files\\Nuvra\\translations\\");
    EXPECT_EQ(data->GetConfigFolder(), u"\\Program Files\\Nuvra\\config\\");
}

TEST_F(RegDataTest, UseCountCountsStartsAndAsksForCleanUpAfterInstallation) {
    // Each case deletes GUSECOUNT after a full default load and may write a stored count. A
    // missing count starts at 1; a stored 0, as the installation writes it, also starts at 1 but
    // writes the clean-up question GASKCLEANDB; a stored 7 loads as 8 in memory while the registry
    // keeps 7.
    const struct {
        const char* what;
        std::optional<DWORD> stored;
        int inMemory;
        DWORD inRegistry;
        bool asksToClean;
    } cases[] = {
        {"missing", std::nullopt, 1, 1, false},
        {"written by the installation", 0, 1, 1, true},
        {"seventh start", 7, 8, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        Loaded(); // the full set, so only the use count decides about saving
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kSettings.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
        // The other 13 values stay, so the missing case differs from a stored one only in this
        // value.
        RegDeleteValue(h, u"GUSECOUNT");
        RegCloseKey(h);
        if (c.stored) {
            ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kSettings, u"GUSECOUNT", *c.stored));
        }

        EXPECT_EQ(Loaded()->GetUseCount(), c.inMemory);
        EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kSettings, u"GUSECOUNT"), c.inRegistry);
        EXPECT_EQ(StoredText(HKEY_CURRENT_USER, kSettings, u"GASKCLEANDB"),
                  c.asksToClean ? u"Do you want to remove database and downloaded files?" : u"<missing>");
    }
}

TEST_F(RegDataTest, MovedProgramResetsOnlyItsFolderServiceHostAndTodayValues) {
    // The first load fixes the global path on the card, and then user-changed values are written.
    // A reload from the same folder keeps them all. Once the config names another folder, Load
    // stores the new global path and resets the server host, the Today display values and the
    // Today item's DLL and Type to their defaults. It keeps the data folders, both the edited RSS
    // path and those derived under the old root, and other settings such as the channel limit.
    SetProgramPath("\\SD\\Program Files\\Nuvra\\Veltrano.exe");
    Loaded();
    const std::u16string oldRoot = u"\\SD\\Program Files\\Nuvra\\Nuvra2\\";
    ASSERT_EQ(StoredText(HKEY_CURRENT_USER, kSettings, u"GPODPATH"), oldRoot + u"Podcast\\");
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GRSSPATH", u"\\SD\\Data\\RSS\\"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GSERVERDOMAIN", u"other.host"));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kSettings, u"GCHANNELLIMIT", 25));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispCount", 5));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispUnread", 0));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, REG_KEY_TODAY_ITEM, u"DLL", u"\\x.dll"));
    ASSERT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, REG_KEY_TODAY_ITEM, u"Type", 9));

    // Same folder: every stored value stays.
    Loaded();
    EXPECT_EQ(StoredText(HKEY_CURRENT_USER, kSettings, u"GSERVERDOMAIN"), u"other.host");
    EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispCount"), 5u);

    // The program now runs from the normal folder.
    SetProgramPath("\\Program Files\\Nuvra\\Veltrano.exe");
    const auto data = Loaded();
    EXPECT_EQ(data->GetGlobalPath(), u"\\Program Files\\Nuvra\\");
    EXPECT_EQ(StoredText(HKEY_CURRENT_USER, kSettings, u"GGLOBAPATH"), u"\\Program Files\\Nuvra\\");
    EXPECT_NE(StoredText(HKEY_CURRENT_USER, kSettings, u"GSERVERDOMAIN"), u"other.host");
    EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispCount"), 10u);
    EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispUnread"), 1u);
    EXPECT_EQ(StoredText(HKEY_LOCAL_MACHINE, REG_KEY_TODAY_ITEM, u"DLL"),
              u"\\Program Files\\Nuvra\\Morvane.dll");
    EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, REG_KEY_TODAY_ITEM, u"Type"), 4u);
    // What stays: the data folders and the other settings.
    EXPECT_EQ(data->GetRssPath(), u"\\SD\\Data\\RSS\\");
    EXPECT_EQ(data->GetPodcastPath(), oldRoot + u"Podcast\\");
    EXPECT_EQ(data->GetTempPath(), oldRoot + u"Temp\\");
    EXPECT_EQ(data->GetChannelLimit(), 25);
    EXPECT_EQ(data->GetTranslationsPath(), u"\\Program Files\\Nuvra\\translations\\");
}

// Values written in other spellings are found by Load, and saving must not add entries next to
// them.
TEST_F(RegDataTest, ValueNamesMatchWithoutRegardToCase) {
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kSettings, u"gfirstuse", 1));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kSettings, u"GChannelLimit", 25));
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kSettings, u"reorganizecount", 50));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"gRssPath", u"\\Card\\RSS\\"));
    const auto data = Loaded();
    EXPECT_EQ(data->GetFirstUse(), 1);
    EXPECT_EQ(data->GetChannelLimit(), 25);
    EXPECT_EQ(data->GetReorganizeCount(), 50);
    EXPECT_EQ(data->GetRssPath(), u"\\Card\\RSS\\");
    // Saving wrote the same values, not second copies under the save's spelling.
    EXPECT_EQ(StoredNames(HKEY_CURRENT_USER, kSettings).size(), 14u);
    EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kSettings, u"GFIRSTUSE"), 1u);
}

// A 1023-character path is kept; at 1024 and beyond Load treats the value as absent and falls back
// to the default Scrapbook folder under the data root.
TEST_F(RegDataTest, OverlongTextsCountAsMissing) {
    const struct {
        size_t length;
        bool kept;
    } cases[] = {{1023, true}, {1024, false}, {3000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::u16string stored(c.length, u'x');
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GBMPATH", stored));
        EXPECT_EQ(Loaded()->GetScrapbookPath(),
                  c.kept ? stored : u"\\Program Files\\Nuvra\\Nuvra2\\Scrapbook\\");
    }
}

// SetDataRoot rewrites all five folder values at once and saves them itself; the global path
// stays, and a fresh load sees the new folders.
TEST_F(RegDataTest, SetDataRootMovesTheFiveFoldersAndSaves) {
    const auto data = Loaded();
    data->SetDataRoot(u"\\Storage Card\\Nuvra2\\");
    ExpectStoredDataRoot(u"\\Storage Card\\Nuvra2\\");
    EXPECT_EQ(StoredText(HKEY_CURRENT_USER, kSettings, u"GGLOBAPATH"), u"\\Program Files\\Nuvra\\");
    EXPECT_EQ(Loaded()->GetPodcastPath(), u"\\Storage Card\\Nuvra2\\Podcast\\");
}

// Load adds one to the stored count, so stored 99 makes this start 100, which meets a
// ReorganizeCount of 100 and is due, while stored 100 makes it 101 and is not. A ReorganizeCount
// of 0 makes no start due by count; compact-on-exit set to 1 makes it due whatever the counts.
TEST_F(RegDataTest, CompactionIsDueEveryNthStartAndZeroMeansNeverByCount) {
    const struct {
        DWORD storedUseCount; // the start being made counts one more
        DWORD reorganizeCount;
        BYTE compactOnExit;
        bool due;
    } cases[] = {
        {99, 100, 0, true}, {100, 100, 0, false}, {49, 50, 0, true}, {199, 200, 0, true},
        {99, 0, 0, false},  {0, 0, 0, false},     {99, 0, 1, true},  {5, 100, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.storedUseCount << " / " << c.reorganizeCount);
        ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kSettings, u"GUSECOUNT", c.storedUseCount));
        ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kSettings, u"ReorganizeCount", c.reorganizeCount));
        const auto data = Loaded();
        EXPECT_EQ(data->GetReorganizeCount(), static_cast<int>(c.reorganizeCount));
        data->SetCompactOnExit(c.compactOnExit);
        EXPECT_EQ(data->IsCompactDue(), c.due);
    }
}

// The registry is anyone's to edit: a stored number out of its range is taken at the nearest bound
// (a channel limit of none at the default), so that start-up never adds past the end of an int
// and no later use multiplies a huge value.
TEST_F(RegDataTest, StoredNumbersOutOfRangeAreClamped) {
    // Each case stores one raw DWORD and reads it back through a member-function pointer to its
    // getter. A use count of 0xFFFFFFFF lies past int range and gives 1, while 2147483647 stays as
    // it is rather than wrapping when the start adds one; a channel limit of 0 or 0xFFFFFFFF gives
    // the default 50, and 2147483647 stops at 100000.
    const struct {
        const char16_t* name;
        DWORD stored;
        int (CRegData::*get)() const;
        int expected;
    } cases[] = {
        {u"GUSECOUNT", 2147483647u, &CRegData::GetUseCount, 2147483647},
        {u"GUSECOUNT", 0xFFFFFFFFu, &CRegData::GetUseCount, 1},
        {u"GUSECOUNT", 0x80000000u, &CRegData::GetUseCount, 1},
        {u"GFIRSTUSE", 7, &CRegData::GetFirstUse, 1},
        {u"GCHANNELLIMIT", 0, &CRegData::GetChannelLimit, 50},
        {u"GCHANNELLIMIT", 0xFFFFFFFFu, &CRegData::GetChannelLimit, 50},
        {u"GCHANNELLIMIT", 2147483647u, &CRegData::GetChannelLimit, 100000},
        {u"GCHANNELLIMIT", 250, &CRegData::GetChannelLimit, 250},
        {u"GTEMPLATETYPE", 0x80000000u, &CRegData::GetTemplateType, 0},
        {u"GTEMPLATETYPE", 9, &CRegData::GetTemplateType, 1},
        {u"GZOOMLEVEL", 2147483647u, &CRegData::GetZoomLevel, 4},
        {u"GZOOMLEVEL", 0xFFFFFFFEu, &CRegData::GetZoomLevel, 0},
        {u"ReorganizeCount", 0xFFFFFFFFu, &CRegData::GetReorganizeCount, 0},
        {u"ReorganizeCount", 2147483647u, &CRegData::GetReorganizeCount, 1000000},
        {u"RefreshFreq", 2147483647u, &CRegData::GetRefreshFreq, 10080},
        {u"RefreshFreq", 0xFFFFFFF0u, &CRegData::GetRefreshFreq, 0},
        {u"RefreshFreq", 720, &CRegData::GetRefreshFreq, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << WideToUtf8(c.name) << " " << c.stored);
        // Clean and a default load write the full set, so the reload differs from the defaults
        // only in this one value.
        Clean();
        Loaded();
        ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kSettings, c.name, c.stored));
        const auto data = Loaded();
        EXPECT_EQ(((*data).*c.get)(), c.expected);
    }
    // Values the reader only writes for the Today screen: its flags and count stay in range too.
    Clean();
    Loaded();
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispCount", 0xFFFFFFFFu));
    ASSERT_TRUE(
        RegWriteDword(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Today\\Items\\Morvane", u"Enabled", 5));
    // Save writes the clamped Today values back: the stored count 0xFFFFFFFF returns as 0 and the
    // Enabled flag 5 as 1.
    Loaded()->Save();
    EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kTodayDisplay, u"TodayDispCount"), 0u);
    EXPECT_EQ(StoredDword(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Today\\Items\\Morvane", u"Enabled"), 1u);
}
