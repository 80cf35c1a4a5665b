// The installation hooks, loaded as the package installer loads them, on the test's own device
// root and registry; and the package installer itself, run as the program it is.
#include "HookLibrary.h"
#include "MessageBoxRecorder.h"
#include "TestSupport.h"
#include "hooks/installer/SetupHooks.h"
#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "platform/files/Shortcut.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using nztest::HookLibrary;
using nztest::MessageBoxRecorder;

namespace {

// Device paths are written with backslashes from the device root; DevicePathToHost maps them onto
// the host tree.
constexpr char16_t kInstallDir[] = u"\\Program Files\\Nuvra";
// The install hook makes this shortcut and the uninstall hook removes it; tests check for it with
// ShortcutExists.
constexpr char16_t kShortcut[] = u"\\Windows\\Start Menu\\Programs\\Nuvra Zavive.lnk";
// The install hook writes this key's Icon value only for some configs and Aku values; IconValue
// reads it back.
constexpr char16_t kIconKey[] = u"Security\\Shell\\StartInfo\\Start\\Nuvra Zavive.lnk";
// Per-user key where tests set GRSSPATH and GASKCLEANDB before they call the uninstall hook.
constexpr char16_t kSettings[] = u"Software\\Nuvra\\Nuvra2";

// Every test starts from a device as the factory left it, whatever ran before in this process.
void ResetDevice() {
    // The error_code overloads keep an entry that cannot be removed from throwing, so a reset
    // never fails a test.
    std::error_code ec;
    // Every entry except the one named .device is removed, so files, links and data from earlier
    // tests go while that entry stays.
    for (const auto& entry : fs::directory_iterator(GetDeviceRoot()))
        if (entry.path().filename() != ".device")
            fs::remove_all(entry.path(), ec);
    // Dropping the config file clears any os-version or platform-type that SetDeviceConfig wrote.
    fs::remove(GetDeviceConfigFile(), ec);
    RegDeleteKey(HKEY_CURRENT_USER, kSettings);
    RegDeleteKey(HKEY_LOCAL_MACHINE, kIconKey);
    // Restores the Aku value that tests start from; the icon test overwrites it in each case.
    RegWriteString(HKEY_LOCAL_MACHINE, u"SYSTEM\\Versions", u"Aku", u".5.3.0");
}

// Leaves the device as the factory left it when a test ends, so that the next test of this
// process, of whichever suite, finds none of this one's settings (a data path of its own, say).
struct FactoryDeviceAtEnd {
    // The reset runs in a destructor, so it also happens when an ASSERT leaves the test body
    // early.
    ~FactoryDeviceAtEnd() { ResetDevice(); }
};

class Pristel : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDevice();
        std::u16string programs;
        // The create flag is set, so the Programs folder exists on the freshly wiped device before
        // a hook writes a shortcut into it.
        ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, programs, CSIDL_PROGRAMS, TRUE));
        // Both entry points are looked up by their exported names; tests call them without checks,
        // so a missing one must stop the test here.
        installExit = lib.Get<InstallExitFn>("Install_Exit");
        uninstallInit = lib.Get<UninstallInitFn>("Uninstall_Init");
        ASSERT_TRUE(installExit && uninstallInit);
    }
    // Resetting again at the end means the next test, of whichever suite, sees no trace of this
    // one.
    void TearDown() override { ResetDevice(); }
    static void SetDeviceConfig(const std::string& text) {
        // trunc replaces the whole file, so each case sees only its own keys.
        std::ofstream(GetDeviceConfigFile(), std::ios::trunc) << text;
    }
    static bool ShortcutExists() { return fs::exists(DevicePathToHost(kShortcut)); }
    static std::u16string IconValue() {
        std::u16string icon;
        return RegReadString(HKEY_LOCAL_MACHINE, kIconKey, u"Icon", icon) ? icon : u"<none>";
    }
    static void MakeFile(std::u16string_view devicePath) {
        const fs::path host = DevicePathToHost(devicePath);
        // Parents are created first, so a file can be seeded at any depth.
        fs::create_directories(host.parent_path());
        std::ofstream(host) << "data";
    }
    static bool Exists(std::u16string_view devicePath) { return fs::exists(DevicePathToHost(devicePath)); }

    // installExit and uninstallInit point into this library, so they are valid only while lib
    // lives.
    HookLibrary lib{"libpristel.so"};
    InstallExitFn installExit = nullptr;
    UninstallInitFn uninstallInit = nullptr;
};

TEST_F(Pristel, ACleanInstallMakesTheShortcutToTheQuotedProgram) {
    // With zero in all five trailing arguments the hook reports DONE and makes the shortcut.
    EXPECT_EQ(installExit(nullptr, kInstallDir, 0, 0, 0, 0, 0), codeINSTALL_EXIT_DONE);
    auto target = ReadShortcutFile(kShortcut);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, u"\\Program Files\\Nuvra\\Veltrano.exe");
}

TEST_F(Pristel, AnyFailedStepAsksToUninstallAndMakesNothing) {
    // Row i has its 1 only in slot i, so each of the five arguments is tried nonzero on its own.
    const WORD one[5][5] = {
        {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
    for (const auto& c : one) {
        EXPECT_EQ(installExit(nullptr, kInstallDir, c[0], c[1], c[2], c[3], c[4]),
                  codeINSTALL_EXIT_UNINSTALL);
        // This is checked after every row, so no failing call may leave a shortcut or icon behind,
        // whatever the earlier rows did.
        EXPECT_FALSE(ShortcutExists());
        EXPECT_EQ(IconValue(), u"<none>");
    }
}

TEST_F(Pristel, TheStartScreenIconFollowsPlatformVersionAndAku) {
    struct Case {
        std::string config;
        std::u16string aku;
        bool icon;
    } cases[] = {
        {"os-version = 5.2\n", u"5.1.0", true},
        {"os-version = 5.2\n", u".5.3.0", true},
        {"os-version = 5.2\n", u"4.9", false},
        {"os-version = 5.2\n", u".4.2", false},
        {"os-version = 5.1\n", u".5.3.0", false},
        {"os-version = 6.0\n", u"5.0", false},
        {"os-version = 5.2\nplatform-type = Smartphone\n", u"5.0", false},
    };
    for (const auto& c : cases) {
        // The Aku text is narrowed one code unit at a time, which is enough for these ASCII
        // values.
        SCOPED_TRACE(c.config + " Aku " + std::string(c.aku.begin(), c.aku.end()));
        // Each case starts with no icon value, so one left by the previous case cannot satisfy
        // this case's expectation.
        RegDeleteKey(HKEY_LOCAL_MACHINE, kIconKey);
        SetDeviceConfig(c.config);
        ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"SYSTEM\\Versions", u"Aku", c.aku));
        EXPECT_EQ(installExit(nullptr, kInstallDir, 0, 0, 0, 0, 0), codeINSTALL_EXIT_DONE);
        EXPECT_EQ(IconValue(), c.icon ? u"\\Program Files\\\\Nuvra\\\\AppIcon.png" : u"<none>");
    }
}

TEST_F(Pristel, UninstallingAReaderThatNeverRanAsksNothingAndRemovesTheShortcut) {
    // SetUp wiped GRSSPATH and GASKCLEANDB, so the uninstall hook has nothing to ask, and the
    // recorder must stay empty.
    MessageBoxRecorder boxes;
    ASSERT_EQ(installExit(nullptr, kInstallDir, 0, 0, 0, 0, 0), codeINSTALL_EXIT_DONE);
    ASSERT_TRUE(ShortcutExists());
    EXPECT_EQ(uninstallInit(nullptr, kInstallDir), codeUNINSTALL_INIT_CONTINUE);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(ShortcutExists());
    EXPECT_EQ(IconValue(), u"<none>");
}

TEST_F(Pristel, TheUsersAnswerDecidesWhetherTheDataRootGoes) {
    const std::u16string root = u"\\Program Files\\Nuvra\\Nuvra2\\";
    // IDNO runs first, so the IDYES pass must also remove the files that the IDNO pass left in
    // place.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        for (const char16_t* folder : {u"RSS", u"Podcast", u"Scrapbook", u"SearchHistory", u"Temp"})
            MakeFile(root + folder + u"\\file.db");
        // The config folder lies beside Nuvra2 under the install folder, and it must survive
        // either answer.
        MakeFile(u"\\Program Files\\Nuvra\\config\\keep.txt");
        // GRSSPATH names the RSS folder inside the data root; the root that is removed, or kept,
        // is its parent ending in Nuvra2.
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GRSSPATH", root + u"RSS\\"));
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GASKCLEANDB", u"Delete your data?"));
        // The recorder is made per pass; the answer set on it is what the hook's MessageBox
        // returns.
        MessageBoxRecorder boxes;
        boxes.Answer(answer);
        EXPECT_EQ(uninstallInit(nullptr, kInstallDir), codeUNINSTALL_INIT_CONTINUE);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, u"Delete your data?");
        EXPECT_EQ(boxes.Boxes()[0].caption, u"Nuvra Zavive");
        EXPECT_EQ(boxes.Boxes()[0].flags, MB_YESNO | MB_ICONEXCLAMATION);
        // The root survives only on IDNO.
        EXPECT_EQ(Exists(root), answer == IDNO);
        EXPECT_TRUE(Exists(u"\\Program Files\\Nuvra\\config\\keep.txt"));
    }
}

// Only a root of the reader's own shape is removed: a path whose first "RSS" lies elsewhere, one
// without the RSS folder, or one whose root is not "...\Nuvra2\" removes nothing beyond it.
TEST_F(Pristel, OnlyTheReadersOwnDataRootIsEverRemoved) {
    struct Case {
        std::u16string rssPath;
        std::u16string removed; // empty: nothing is removed
    } cases[] = {
        {u"\\RSSCard\\Nuvra2\\RSS\\", u"\\RSSCard\\Nuvra2\\"},
        {u"\\Storage Card\\Nuvra2\\RSS", u"\\Storage Card\\Nuvra2\\"},
        {u"\\Storage Card\\Data\\", u""},
        {u"\\RSS\\", u""},
        {u"\\Storage Card\\Other\\RSS\\", u""},
        {u"RSS\\", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rssPath.begin(), c.rssPath.end()));
        // The same files are seeded in every case; MakeFile recreates any that an earlier case
        // removed.
        for (const char16_t* f : {u"\\RSSCard\\Nuvra2\\RSS\\a.db", u"\\RSSCard\\Other\\b.txt",
                                  u"\\Storage Card\\Nuvra2\\RSS\\a.db", u"\\Storage Card\\Data\\c.txt",
                                  u"\\Storage Card\\Other\\RSS\\d.db", u"\\top.txt"})
            MakeFile(f);
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GRSSPATH", c.rssPath));
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GASKCLEANDB", u"Delete?"));
        MessageBoxRecorder boxes;
        boxes.Answer(IDYES);
        // The return code is not checked here; only what is left on disk matters.
        uninstallInit(nullptr, kInstallDir);
        // Each Nuvra2 folder must be gone exactly when it is the case's removed root; the first
        // five characters of the folder are streamed to show which one failed.
        for (const char16_t* folder : {u"\\RSSCard\\Nuvra2\\", u"\\Storage Card\\Nuvra2\\"})
            EXPECT_EQ(Exists(folder), c.removed != folder) << std::string(folder, folder + 5);
        // Files outside any removed root, even one under a different RSS folder, must stay in
        // every case.
        for (const char16_t* kept : {u"\\RSSCard\\Other\\b.txt", u"\\Storage Card\\Data\\c.txt",
                                     u"\\Storage Card\\Other\\RSS\\d.db", u"\\top.txt"})
            EXPECT_TRUE(Exists(kept));
    }
}

// Removing the data never follows a link: a data folder, a folder in it or the data root itself
// that is a link to a folder outside the device loses the link, and the outside files stay.
TEST_F(Pristel, RemovingTheDataRemovesLinksAndNeverWhatTheyLeadTo) {
    // The folder lies beside the device root, outside the device tree; the pid in its name keeps
    // test processes that run at the same time apart.
    const fs::path outside =
        nztest::DeviceRoot().parent_path() / ("pristel-outside-" + std::to_string(::getpid()));
    const std::u16string root = u"\\Program Files\\Nuvra\\Nuvra2\\";
    const struct {
        const char* what;
        std::u16string link; // the device path that is a link to the outside folder
        std::u16string file; // a file of the data that is no link
    } cases[] = {
        {"a data folder", root + u"Podcast", root + u"RSS\\rss.db"},
        {"a folder in a data folder", root + u"Podcast\\Channel", root + u"Podcast\\a.mp3"},
        {"the data root", u"\\Program Files\\Nuvra\\Nuvra2", u""},
        {"a file", root + u"RSS\\linked.db", root + u"RSS\\rss.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt in every case, because the end of the loop deletes it.
        fs::create_directories(outside / "sub");
        std::ofstream(outside / "keep.txt") << "outside";
        std::ofstream(outside / "sub" / "deep.txt") << "outside";
        const fs::path link = DevicePathToHost(c.link);
        fs::create_directories(link.parent_path());
        // A path ending in .db becomes a file link to keep.txt; any other becomes a directory link
        // to the whole outside folder.
        if (c.link.ends_with(u".db"))
            fs::create_symlink(outside / "keep.txt", link);
        else
            fs::create_directory_symlink(outside, link);
        // The data-root case has no plain file, because the root itself is the link.
        if (!c.file.empty())
            MakeFile(c.file);
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GRSSPATH", root + u"RSS\\"));
        ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GASKCLEANDB", u"Delete?"));
        MessageBoxRecorder boxes;
        boxes.Answer(IDYES);
        uninstallInit(nullptr, kInstallDir);
        EXPECT_TRUE(fs::exists(outside / "keep.txt"));
        EXPECT_TRUE(fs::exists(outside / "sub" / "deep.txt"));
        // symlink_status looks at the link itself, so even a dangling link left behind fails this
        // check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_FALSE(Exists(root));
        // SetUp resets only once per test, so each case cleans the outside folder and the device
        // itself.
        fs::remove_all(outside);
        ResetDevice();
    }
}

// Paths are built in 300-character buffers: a longer install folder makes no shortcut rather than a
// cut or overrunning one.
TEST_F(Pristel, AnInstallFolderTooLongForItsBufferMakesNoShortcut) {
    const std::u16string longFolder = u"\\Program Files\\" + std::u16string(290, u'n');
    // The hook still reports DONE; only the shortcut is skipped.
    EXPECT_EQ(installExit(nullptr, longFolder.c_str(), 0, 0, 0, 0, 0), codeINSTALL_EXIT_DONE);
    EXPECT_FALSE(ShortcutExists());
}

// ---- the package installer program ----

int RunTool(const std::string& args) {
    // Both output streams go to tool.out in the device root, which ToolOutput reads to explain a
    // failure.
    const std::string command = std::string(NZ_TOOLS_DIR) + "/PackageInstaller " + args + " > " +
                                (GetDeviceRoot() / "tool.out").string() + " 2>&1";
    // std::system returns a wait status; WEXITSTATUS takes the tool's exit code from it.
    return WEXITSTATUS(std::system(command.c_str()));
}

std::string ToolOutput() {
    std::ifstream in(GetDeviceRoot() / "tool.out");
    // Reads the whole file; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A plain TEST without the fixture, so it resets on its own and relies on FactoryDeviceAtEnd for
// cleanup.
TEST(PackageInstaller, InstallsWithItsLinksAndUninstallsAfterAsking) {
    ResetDevice();
    // Its destructor resets the device when the scope ends, even after a failed ASSERT.
    const FactoryDeviceAtEnd reset;
    const fs::path package = GetDeviceRoot() / "pkg";
    fs::create_directories(package / "config" / "template");
    // The package files hold placeholder contents; only their names and locations are checked.
    std::ofstream(package / "Veltrano.exe") << "#!/bin/sh\n";
    std::ofstream(package / "AppIcon.png") << "png";
    std::ofstream(package / "config" / "template" / "BT_HtmlPageDesc.htm") << "<body>";
    const fs::path device = GetDeviceRoot();
    ASSERT_EQ(RunTool("install --package " + package.string()), 0) << ToolOutput();
    EXPECT_TRUE(fs::exists(device / "Program Files/Nuvra/Veltrano.exe"));
    EXPECT_TRUE(fs::exists(device / "Program Files/Nuvra/config/template/BT_HtmlPageDesc.htm"));
    // The installer also makes this link in the install folder, pointing at the program.
    auto start = ReadShortcutFile(u"\\Program Files\\Nuvra\\start_Nuvra.lnk");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->path, u"\\Program Files\\Nuvra\\Veltrano.exe");
    EXPECT_TRUE(fs::exists(device / "Windows/Start Menu/Programs/Nuvra Zavive.lnk"));
    // 99 is a sentinel, so a read that writes nothing cannot pass for 0.
    DWORD useCount = 99;
    EXPECT_TRUE(RegReadDword(HKEY_CURRENT_USER, kSettings, u"GUSECOUNT", useCount));
    EXPECT_EQ(useCount, 0u);

    // The reader ran and keeps its data under the program folder.
    fs::create_directories(device / "Program Files/Nuvra/Nuvra2/RSS");
    std::ofstream(device / "Program Files/Nuvra/Nuvra2/RSS/RSS.db") << "db";
    ASSERT_TRUE(
        RegWriteString(HKEY_CURRENT_USER, kSettings, u"GRSSPATH", u"\\Program Files\\Nuvra\\Nuvra2\\RSS\\"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kSettings, u"GASKCLEANDB", u"Remove the data too?"));
    // --answer yes lets the tool answer the data question itself; its output records the text it
    // was asked.
    ASSERT_EQ(RunTool("uninstall --answer yes"), 0) << ToolOutput();
    EXPECT_NE(ToolOutput().find("asked \"Remove the data too?\""), std::string::npos) << ToolOutput();
    EXPECT_FALSE(fs::exists(device / "Program Files/Nuvra/Veltrano.exe"));
    EXPECT_FALSE(fs::exists(device / "Program Files/Nuvra/Nuvra2"));
    EXPECT_FALSE(fs::exists(device / "Program Files/Nuvra/start_Nuvra.lnk"));
    EXPECT_FALSE(fs::exists(device / "Windows/Start Menu/Programs/Nuvra Zavive.lnk"));
}

} // namespace
