#include "platform/files/Device.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void WriteConfig(const std::string& text) {
    std::ofstream(GetDeviceConfigFile()) << text;
}

class DeviceTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::remove(GetDeviceConfigFile(), ec);
    }
};

} // namespace

TEST_F(DeviceTest, DevicePathsMapUnderTheRootAndNeverLeaveIt) {
    const fs::path root = GetDeviceRoot();
    EXPECT_EQ(root, fs::absolute(nztest::DeviceRoot()));
    const struct {
        std::u16string device;
        fs::path host; // relative to the root; empty: refused
    } cases[] = {
        {u"\\A\\B", "A/B"},
        {u"/A/B/", "A/B"},
        {u"\\A\\.\\B\\\\C", "A/B/C"},
        {u"\\", ""},
        {u"\\..\\..\\etc\\passwd", "etc/passwd"},
        {u"\\A\\..\\..\\B", "B"},
        {u"\\Program Files\\Nuvra\\Veltrano.exe", "Program Files/Nuvra/Veltrano.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(std::u16string(c.device)).string());
        EXPECT_EQ(DevicePathToHost(c.device), c.host.empty() ? root : root / c.host);
    }
    const std::u16string_view refusals[] = {u"\\.device\\registry.db", u"\\x\\..\\.DEVICE",
                                            std::u16string_view(u"\\a\0b", 4)};
    for (auto refused : refusals)
        EXPECT_TRUE(DevicePathToHost(refused).empty());
}

TEST_F(DeviceTest, HostPathsRoundTripToDevicePaths) {
    const std::u16string_view paths[] = {u"\\A\\B", u"\\Program Files\\Nuvra\\Veltrano.exe", u"\\",
                                         u"\\Ünï cödé\\名前.txt"};
    for (auto path : paths)
        EXPECT_EQ(HostPathToDevice(DevicePathToHost(path)), path);
    EXPECT_EQ(HostPathToDevice("/definitely/outside"), u"");
    EXPECT_EQ(HostPathToDevice(GetDeviceRoot() / ".." / "sibling"), u"");
    EXPECT_EQ(HostPathToDevice(GetDeviceStateFolder() / "registry.db"), u"");
}

TEST_F(DeviceTest, ExistingComponentsMatchWithoutRegardToCase) {
    ASSERT_TRUE(CreateDirectoryTree(u"\\Program Files\\Nuvra\\Nuvra2"));
    const fs::path root = GetDeviceRoot();
    EXPECT_EQ(DevicePathToHost(u"\\PROGRAM FILES\\nuvra\\NUVRA2\\New.db"),
              root / "Program Files/Nuvra/Nuvra2/New.db");
    EXPECT_EQ(DevicePathToHost(u"\\program files\\Missing\\Deeper"), root / "Program Files/Missing/Deeper");
}

// A lookup of a name that is not there must still see every spelling that exists by then, however
// the folder changed after an earlier lookup read it: by this process or by another, through the
// device layer or behind it.
TEST_F(DeviceTest, NewNamesSeeEveryChangeMadeToTheFolderSinceItWasRead) {
    const fs::path root = GetDeviceRoot();
    const fs::path folder = root / "Changing";
    auto runInChild = [](const std::function<void()>& change) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            change();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    const struct {
        const char* what;
        std::function<void()> change;
        std::u16string lookup;
        fs::path expected; // relative to the folder
    } cases[] = {
        {"made here", [&] { std::ofstream(folder / "Report.TXT"); }, u"report.txt", "Report.TXT"},
        {"made by another process", [&] { runInChild([&] { std::ofstream(folder / "Other.Dat"); }); },
         u"OTHER.DAT", "Other.Dat"},
        {"made by another process that looked it up itself",
         [&] {
             runInChild([&] {
                 std::ofstream(folder / "Shared.Txt");
                 DevicePathToHost(u"\\changing\\shared.txt");
             });
         },
         u"SHARED.TXT", "Shared.Txt"},
        {"made through the device layer", [&] { ASSERT_TRUE(CreateDirectory(u"\\Changing\\SubFolder")); },
         u"subfolder\\new.txt", "SubFolder/new.txt"},
        {"renamed", [&] { fs::rename(folder / "Report.TXT", folder / "Summary.TXT"); }, u"report.txt",
         "report.txt"},
        {"renamed in", [&] { fs::rename(folder / "Summary.TXT", folder / "Final.TXT"); }, u"final.txt",
         "Final.TXT"},
        {"deleted", [&] { fs::remove(folder / "Final.TXT"); }, u"final.txt", "final.txt"},
        {"the folder replaced",
         [&] {
             fs::remove_all(folder);
             fs::create_directories(folder / "Fresh");
         },
         u"FRESH\\x", "Fresh/x"},
        {"the folder moved away and another moved in",
         [&] {
             fs::rename(folder, root / "Away");
             fs::create_directories(root / "Incoming" / "Moved.In");
             fs::rename(root / "Incoming", folder);
         },
         u"moved.in", "Moved.In"},
    };
    fs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is read before the change: a lookup of a name it does not hold.
        EXPECT_EQ(DevicePathToHost(u"\\changing\\absent.txt"), folder / "absent.txt");
        c.change();
        EXPECT_EQ(DevicePathToHost(u"\\changing\\" + c.lookup), folder / c.expected);
    }
    fs::remove_all(root / "Away");
    fs::remove_all(folder);
}

// More changes than the kernel queues for a process between two lookups: the lost ones must not
// leave a name unseen.
TEST_F(DeviceTest, NewNamesSeeChangesPastTheKernelsQueue) {
    unsigned long queued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued == 0 || queued > 100000)
        GTEST_SKIP() << "no queue of a size to overflow here";
    const fs::path folder = GetDeviceRoot() / "Crowded";
    fs::create_directories(folder);
    EXPECT_EQ(DevicePathToHost(u"\\crowded\\absent"), folder / "absent");
    for (unsigned long i = 0; i <= queued; ++i)
        std::ofstream(folder / ("f" + std::to_string(i)));
    std::ofstream(folder / "Last.One");
    EXPECT_EQ(DevicePathToHost(u"\\crowded\\LAST.ONE"), folder / "Last.One");
    fs::remove_all(folder);
}

// A name spelled as it exists is that entry, even where another entry differs from it only in case.
TEST_F(DeviceTest, AnExactSpellingIsTakenBeforeOneInAnotherCase) {
    const fs::path folder = GetDeviceRoot() / "Twins";
    fs::create_directories(folder / "Data");
    fs::create_directories(folder / "data");
    const struct {
        std::u16string lookup;
        fs::path expected; // relative to the folder
    } cases[] = {
        {u"\\Twins\\data", "data"},
        {u"\\Twins\\Data", "Data"},
        {u"\\Twins\\data\\new.txt", "data/new.txt"},
        {u"\\Twins\\Data\\new.txt", "Data/new.txt"},
        {u"\\twins\\data\\new.txt", "data/new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.lookup).string());
        EXPECT_EQ(DevicePathToHost(c.lookup), folder / c.expected);
    }
    fs::remove_all(folder);
}

// A folder whose path names another folder now (its parent was moved away and another made in its
// place) is read again: the change events of the folder that moved say nothing of the new one.
TEST_F(DeviceTest, AFolderMadeAgainUnderAMovedParentIsReadAgain) {
    const fs::path root = GetDeviceRoot();
    const fs::path folder = root / "Parent" / "Child";
    fs::create_directories(folder);
    std::ofstream(folder / "Old.TXT");
    EXPECT_EQ(DevicePathToHost(u"\\Parent\\Child\\old.txt"), folder / "Old.TXT");
    fs::rename(root / "Parent", root / "Parent.Away");
    fs::create_directories(folder);
    std::ofstream(folder / "New.TXT");
    EXPECT_EQ(DevicePathToHost(u"\\Parent\\Child\\new.txt"), folder / "New.TXT");
    EXPECT_EQ(DevicePathToHost(u"\\Parent\\Child\\old.txt"), folder / "old.txt");
    fs::remove_all(root / "Parent");
    fs::remove_all(root / "Parent.Away");
}

// Folders the index must not keep: one the kernel will not watch, and one on a file system whose
// watches hear of no change made from another machine (stood for here by a watch that hears
// nothing). Both are read on every lookup, so a name made after the first lookup is found.
TEST_F(DeviceTest, FoldersThatCannotBeKeptCurrentAreReadOnEveryLookup) {
    const fs::path root = GetDeviceRoot();
    const fs::path silent = root / "Silent";
    fs::create_directories(silent);
    const struct {
        const char* what;
        std::string name;
        FolderIndexProbes probes;
    } cases[] = {
        {"no watch",
         "Unwatched",
         {{},
          [](int, const fs::path&, uint32_t) {
              errno = ENOSPC;
              return -1;
          }}},
        {"a network file system",
         "Remote",
         {[](const fs::path&) { return 0x6969UL; },
          [silent](int fd, const fs::path&, uint32_t mask) {
              return ::inotify_add_watch(fd, silent.c_str(), mask);
          }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = root / c.name;
        const std::u16string device = u"\\" + Utf8ToWide(c.name) + u"\\";
        fs::create_directories(folder);
        std::ofstream(folder / "First.TXT");
        SetFolderIndexProbes(c.probes);
        const fs::path first = DevicePathToHost(device + u"first.txt");
        std::ofstream(folder / "Second.TXT");
        const fs::path second = DevicePathToHost(device + u"SECOND.txt");
        SetFolderIndexProbes({});
        EXPECT_EQ(first, folder / "First.TXT");
        EXPECT_EQ(second, folder / "Second.TXT");
        fs::remove_all(folder);
    }
    fs::remove_all(silent);
}

// The index watches a bounded number of folders, whatever number of folders the lookups go to (the
// kernel's watches are a per-user budget shared with every other program); a folder that gave way
// is read again when it is looked up next.
TEST_F(DeviceTest, TheIndexWatchesABoundedNumberOfFolders) {
    // The watches of every inotify queue of this process.
    const auto watches = [] {
        size_t n = 0;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(fd.path(), ec).string() != "anon_inode:inotify")
                continue;
            std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
            for (std::string line; std::getline(info, line);)
                n += line.rfind("inotify wd:", 0) == 0;
        }
        return n;
    };
    const fs::path many = GetDeviceRoot() / "Many";
    constexpr int kFolders = 200;
    const auto name = [](int i) { return "F" + std::to_string(i); };
    for (int i = 0; i < kFolders; ++i) {
        fs::create_directories(many / name(i));
        std::ofstream(many / name(i) / "Entry.TXT");
    }
    const size_t before = watches();
    for (int i = 0; i < kFolders; ++i)
        ASSERT_EQ(DevicePathToHost(u"\\Many\\" + Utf8ToWide(name(i)) + u"\\entry.txt"),
                  many / name(i) / "Entry.TXT");
    EXPECT_LE(watches(), before + 128);
    // The first folders gave way; what changed in them since is seen.
    std::ofstream(many / name(0) / "Later.TXT");
    EXPECT_EQ(DevicePathToHost(u"\\Many\\F0\\later.txt"), many / "F0" / "Later.TXT");
    fs::remove_all(many);
}

TEST_F(DeviceTest, DefaultRootFollowsXdgDataHome) {
    const std::string saved = std::getenv("NUVRA_DEVICE_ROOT");
    const fs::path xdg = nztest::DeviceRoot() / "xdg";
    unsetenv("NUVRA_DEVICE_ROOT");
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const fs::path root = GetDeviceRoot();
    setenv("NUVRA_DEVICE_ROOT", saved.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(root, xdg / "nuvra-zavive" / "device");
    EXPECT_TRUE(fs::is_directory(root));
}

// The device root, its state folder and every folder made in it are for their owner only, and so
// are the databases in them, whatever the umask lets others have.
TEST_F(DeviceTest, FoldersAndDatabasesAreForTheirOwnerOnly) {
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    };
    const mode_t savedMask = ::umask(022);
    const fs::path fresh = nztest::DeviceRoot() / "private" / "device";
    {
        nztest::ScopedEnv root("NUVRA_DEVICE_ROOT", fresh.c_str());
        EXPECT_EQ(GetDeviceRoot(), fresh);
        EXPECT_TRUE(CreateDirectoryTree(u"\\Application Data\\Nuvra\\RSS"));
        EXPECT_TRUE(CreateDirectory(u"\\Other"));
        EXPECT_TRUE(RegWriteDword(HKEY_CURRENT_USER, u"Software\\Nuvra", u"Private", 1));
        for (const fs::path& folder :
             {fresh.parent_path(), fresh, GetDeviceStateFolder(), fresh / "Application Data",
              fresh / "Application Data" / "Nuvra" / "RSS", fresh / "Other"})
            EXPECT_EQ(mode(folder), 0700u) << folder;
        for (const auto& entry : fs::directory_iterator(GetDeviceStateFolder()))
            if (entry.path().filename().string().rfind("registry.db", 0) == 0)
                EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();

        // A database file that others could read before is theirs no longer once opened.
        const fs::path old = fresh / "Other" / "old.db";
        std::ofstream(old).put('\0');
        fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
        EXPECT_TRUE(MakePrivateFile(old));
        EXPECT_EQ(mode(old), 0600u);
        EXPECT_EQ(fs::file_size(old), 1u); // nothing of it is lost
    }
    ::umask(savedMask);
}

TEST_F(DeviceTest, ConfigurationNamesProgramPathAndStorageCards) {
    EXPECT_EQ(GetModuleFileName(nullptr), u"\\Program Files\\Nuvra\\Veltrano.exe");
    WIN32_FIND_DATA fd;
    EXPECT_EQ(FindFirstFlashCard(&fd), INVALID_HANDLE_VALUE);

    ASSERT_TRUE(CreateDirectory(u"\\Storage Card"));
    ASSERT_TRUE(CreateDirectory(u"\\SD2"));
    WriteConfig("# cards of this device\n"
                "program = \\Storage Card\\Program Files\\Nuvra\\Veltrano.exe\n"
                "storage-card = storage card\n"
                "storage-card = Storage Card   # listed twice\n"
                "storage-card = Absent Card\n"
                "storage-card = SD2\n"
                "storage-card = ..\\escape\n");
    EXPECT_EQ(GetModuleFileName(nullptr), u"\\Storage Card\\Program Files\\Nuvra\\Veltrano.exe");
    EXPECT_EQ(GetStorageCardNames(), (std::vector<std::u16string>{u"Storage Card", u"SD2"}));

    HANDLE find = FindFirstFlashCard(&fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> seen{fd.cFileName};
    EXPECT_TRUE(fd.IsDirectory());
    while (FindNextFlashCard(find, &fd))
        seen.push_back(fd.cFileName);
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(seen, GetStorageCardNames());
}
