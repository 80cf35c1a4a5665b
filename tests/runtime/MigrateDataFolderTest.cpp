// Where the data goes when the program sits outside its usual folder: the new root, the move of an
// old data tree, and a move that cannot be completed.
#include "runtime/MigrateDataFolder.h"

#include "TestSupport.h"

#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "platform/text/Text.h"
#include "runtime/RegData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Program folder on the storage card. kCardRoot is the data root that such an installation maps
// to.
constexpr char16_t kCardProgram[] = u"\\Storage Card\\Program Files\\Nuvra\\";
constexpr char16_t kCardRoot[] = u"\\Storage Card\\Nuvra2\\";
// The data tree that sits under the card program folder and gets moved to kCardRoot.
constexpr char16_t kOldTree[] = u"\\Storage Card\\Program Files\\Nuvra\\Nuvra2\\";

class MigrateDataFolderTest : public testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // Removes the settings key, the device configuration and both folder trees, so each test
    // starts as a default installation with no data. Errors are ignored because any of these may
    // be absent.
    static void Clean() {
        RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Nuvra");
        std::error_code ec;
        fs::remove(GetDeviceConfigFile(), ec);
        fs::remove_all(nztest::DeviceRoot() / "Storage Card", ec);
        fs::remove_all(nztest::DeviceRoot() / "Program Files", ec);
    }

    // The program runs from `folder` (a device folder with its final backslash).
    static void InstallAt(const std::u16string& folder) {
        // The device configuration names the program's path and the storage card folder. This is
        // what places the running program inside `folder`.
        std::ofstream(GetDeviceConfigFile()) << "program = " << WideToUtf8(folder) << "Veltrano.exe\n"
                                             << "storage-card = Storage Card\n";
        fs::create_directories(DevicePathToHost(folder));
    }
    static void Put(const std::u16string& devicePath, const std::string& bytes) {
        const fs::path host = DevicePathToHost(devicePath);
        fs::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << bytes;
    }
    static std::string Read(const std::u16string& devicePath) {
        return nztest::ReadFileBytes(DevicePathToHost(devicePath));
    }
    static bool Exists(const std::u16string& devicePath) { return fs::exists(DevicePathToHost(devicePath)); }
    static std::u16string Stored(const char16_t* name) {
        std::u16string value;
        // Reads one stored path from the settings key, with room for at most 4096 characters.
        RegReadString(HKEY_CURRENT_USER, REG_KEY_SETTINGS, name, value, 4096);
        return value;
    }
    // An old data tree under the program folder, as an earlier version left it.
    static void PutOldTree() {
        Put(std::u16string(kOldTree) + u"RSS\\RSS.db", "news");
        Put(std::u16string(kOldTree) + u"RSS\\Watch.db", "watch");
        Put(std::u16string(kOldTree) + u"Podcast\\Show\\ep.mp3", "audio");
    }
};

TEST_F(MigrateDataFolderTest, TheRootFollowsTheProgramFolder) {
    // Each program folder is paired with the data root expected for it. The default folder gives
    // an empty root, meaning the stored root is kept. The card folder gives the card root, and any
    // other folder gets Nuvra2 inside itself. The lowercase default folder counts as another
    // folder because case matters.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"\\Program Files\\Nuvra\\", u""},
        {kCardProgram, kCardRoot},
        {u"\\Apps\\Reader\\", u"\\Apps\\Reader\\Nuvra2\\"},
        {u"\\program files\\nuvra\\", u"\\program files\\nuvra\\Nuvra2\\"}, // the comparison keeps case
    };
    for (const auto& [program, root] : cases)
        EXPECT_EQ(DataRootForProgramFolder(program), root) << WideToUtf8(program);
}

TEST_F(MigrateDataFolderTest, ANormalInstallationKeepsItsStoredRootEvenOnACard) {
    // A separate settings object stores the card root before the live instance loads it. This is
    // the same as a root the user chose earlier.
    CRegData settings;
    settings.Load();
    settings.SetDataRoot(kCardRoot); // chosen in the settings
    Put(u"\\Program Files\\Nuvra\\Nuvra2\\RSS\\RSS.db", "news");

    CRegData& live = CRegData::GetInstance();
    live.Load();
    MigrateDataFolder();
    EXPECT_EQ(live.GetRssPath(), std::u16string(kCardRoot) + u"RSS\\");
    EXPECT_EQ(Stored(u"GRSSPATH"), std::u16string(kCardRoot) + u"RSS\\");
    // The default installation moves nothing: the file under the program folder stays where it
    // was.
    EXPECT_TRUE(Exists(u"\\Program Files\\Nuvra\\Nuvra2\\RSS\\RSS.db"));
}

TEST_F(MigrateDataFolderTest, ACardInstallationMovesTheOldTreeAndSwitchesRoot) {
    InstallAt(kCardProgram);
    PutOldTree();
    CRegData& settings = CRegData::GetInstance();
    settings.Load();
    // Before migration, the stored paths point into the old tree under the program folder.
    ASSERT_EQ(settings.GetRssPath(), std::u16string(kOldTree) + u"RSS\\");

    MigrateDataFolder();
    const std::u16string root = kCardRoot;
    EXPECT_EQ(Read(root + u"RSS\\RSS.db"), "news");
    EXPECT_EQ(Read(root + u"RSS\\Watch.db"), "watch");
    EXPECT_EQ(Read(root + u"Podcast\\Show\\ep.mp3"), "audio");
    // After migration the whole old data folder is gone, not just its files.
    EXPECT_FALSE(Exists(u"\\Storage Card\\Program Files\\Nuvra\\Nuvra2"));
    for (const auto& [name, folder] : {std::pair{u"GRSSPATH", u"RSS\\"},
                                       {u"GPODPATH", u"Podcast\\"},
                                       {u"GBMPATH", u"Scrapbook\\"},
                                       {u"GSHISTORYPATH", u"SearchHistory\\"},
                                       {u"GTEMPPATH", u"Temp\\"}})
        EXPECT_EQ(Stored(name), root + folder) << WideToUtf8(name);
    EXPECT_EQ(settings.GetPodcastPath(), root + u"Podcast\\");
}

// An RSS.db already at the new root means nothing is moved and the old tree stays as it was. The
// stored paths still switch to the new root.
TEST_F(MigrateDataFolderTest, DatabasesAlreadyAtTheNewRootLeaveTheOldTreeAlone) {
    InstallAt(kCardProgram);
    PutOldTree();
    Put(std::u16string(kCardRoot) + u"RSS\\RSS.db", "newer");
    CRegData& settings = CRegData::GetInstance();
    settings.Load();

    MigrateDataFolder();
    EXPECT_EQ(Read(std::u16string(kCardRoot) + u"RSS\\RSS.db"), "newer");
    EXPECT_EQ(Read(std::u16string(kOldTree) + u"RSS\\RSS.db"), "news");
    EXPECT_TRUE(Exists(std::u16string(kOldTree) + u"Podcast\\Show\\ep.mp3"));
    EXPECT_EQ(Stored(u"GRSSPATH"), std::u16string(kCardRoot) + u"RSS\\");
}

// One file that cannot move must not cost the rest: the tree stays whole where it was, and so
// does the root that names it.
TEST_F(MigrateDataFolderTest, OneUnmovableFileKeepsTheOldTreeWholeAndTheOldRoot) {
    InstallAt(kCardProgram);
    PutOldTree();
    const std::u16string blocker = std::u16string(kCardRoot) + u"Podcast\\Show\\ep.mp3";
    Put(blocker, "read-only leftover");
    // A read-only file at the destination blocks the move of ep.mp3. Because one file cannot move,
    // the other files of the tree stay in the old tree too, and the root is not switched.
    ASSERT_TRUE(SetFileAttributes(blocker, FILE_ATTRIBUTE_READONLY));
    CRegData& settings = CRegData::GetInstance();
    settings.Load();
    const std::u16string oldRss = settings.GetRssPath();

    MigrateDataFolder();
    EXPECT_EQ(Read(std::u16string(kOldTree) + u"RSS\\RSS.db"), "news");
    EXPECT_EQ(Read(std::u16string(kOldTree) + u"RSS\\Watch.db"), "watch");
    EXPECT_EQ(Read(std::u16string(kOldTree) + u"Podcast\\Show\\ep.mp3"), "audio");
    EXPECT_FALSE(Exists(std::u16string(kCardRoot) + u"RSS\\RSS.db"));
    EXPECT_EQ(Read(blocker), "read-only leftover");
    EXPECT_EQ(settings.GetRssPath(), oldRss);
    EXPECT_EQ(Stored(u"GRSSPATH"), oldRss);
    // The attribute is cleared so that Clean can delete the file in TearDown.
    SetFileAttributes(blocker, FILE_ATTRIBUTE_NORMAL);
}

} // namespace
