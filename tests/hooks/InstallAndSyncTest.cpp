// The whole way a desktop meets the device: the package installer installs the reader, the sync
// bridge starts it through its start link, the sync host pushes a desktop file that the reader
// stores, and uninstalling asks and removes program and data. The reader runs for real, headless,
// in a process of its own.
#include "HookLibrary.h"

#include "PeerProcess.h"
#include "TestSupport.h"
#include "hooks/syncbridge/Cordail.h"
#include "hooks/syncbridge/SyncProtocol.h"
#include "platform/files/Device.h"
#include "platform/files/Registry.h"
#include "platform/kernel/Time.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/Window.h"
#include "runtime/NuvraApp.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using nztest::HookLibrary;

namespace {

constexpr char16_t kReaderTitle[] = u"Nuvra Zavive";

std::string Output() {
    std::ifstream in(GetDeviceRoot() / "tool.out");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunTool(const std::string& tool, const std::string& args) {
    const std::string command = std::string(NZ_TOOLS_DIR) + "/" + tool + " " + args + " > " +
                                (GetDeviceRoot() / "tool.out").string() + " 2>&1";
    return WEXITSTATUS(std::system(command.c_str()));
}

void ShortPause(DWORD) {
    Sleep(100);
}

// Titles stored in one table of a store, read as any other process would.
std::vector<std::string> Titles(const fs::path& db, const char* sql) {
    std::vector<std::string> titles;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(handle, 2000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_close(handle);
    return titles;
}

// Starts `program` with `args`, its standard output and error into `out`.
pid_t StartProgram(const fs::path& program, std::vector<std::string> args, const fs::path& out) {
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// "ok" for every store of the reader's data folder that SQLite finds whole.
std::vector<std::string> StoreChecks(const fs::path& data) {
    std::vector<std::string> checks;
    for (const auto& entry : fs::recursive_directory_iterator(data))
        if (entry.path().extension() == ".db")
            for (const std::string& answer : Titles(entry.path(), "PRAGMA integrity_check"))
                checks.push_back(entry.path().filename().string() + ": " + answer);
    return checks;
}

// How long one step of the reader may take: a fair part of the test's hang limit, so that a reader
// starved on a loaded machine (or slowed by a sanitizer) is waited for, while one that never gets
// there still fails the step before the test is ended as hung.
DWORD StepWaitMs() {
    return nztest::HangLimitSeconds() * 1000 / 5;
}

bool WaitFor(const std::function<bool()>& done, DWORD ms = StepWaitMs()) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(50);
    }
    return true;
}

// What a reader that never got ready was doing: whether its window answers and its process runs.
std::string ReaderState() {
    const bool window = FindWindow(nullptr, kReaderTitle) != nullptr;
    const bool running = SingleInstanceLock::TryAcquire(ReaderInstanceLockName()) == nullptr;
    return std::string("the reader's window ") + (window ? "answers" : "is not found") + ", its process " +
           (running ? "runs" : "has ended");
}

class InstallAndSync : public ::testing::Test {
protected:
    void SetUp() override { setenv("NUVRA_HEADLESS", "1", 1); }
    // Whatever happened, no reader outlives the test.
    void TearDown() override {
        if (HWND reader = FindWindow(nullptr, kReaderTitle)) {
            PostMessage(reader, WM_CLOSE, 0, 0);
            WaitFor([] { return FindWindow(nullptr, kReaderTitle) == nullptr; }, 10000);
        }
        const std::string kill =
            "pkill -KILL -f '" + (GetDeviceRoot() / "Program Files").string() + "' 2>/dev/null";
        std::system(kill.c_str());
        // A test that failed half-way leaves no installation behind for the next one.
        const fs::path installed = GetDeviceRoot() / "Program Files/Nuvra";
        if (fs::exists(installed) && RunTool("PackageInstaller", "uninstall --answer yes") != 0)
            fs::remove_all(installed);
    }

    int Call(const char* name) { return CallRapiExtension(bridge.Get<RapiExtensionFn>(name), nullptr); }

    HookLibrary bridge{"libcordail.so"};
};

TEST_F(InstallAndSync, InstalledReaderStartsForTheDesktopStoresItsFileAndUninstallsCleanly) {
    bridge.Get<void (*)(CordailSleepFn)>("Cordail_SetSleepFunction")(&ShortPause);
    ASSERT_EQ(RunTool("PackageInstaller", "install"), 0) << Output();
    EXPECT_EQ(Call("SyncCheckInstall"), SYNC_OK); // installed: the use count is there

    // Not running: the bridge starts it through the start link; running: it starts nothing more.
    ASSERT_EQ(Call("SyncRun_Nuvra"), SYNC_RUN_STARTED);
    ASSERT_TRUE(WaitFor([&] { return Call("SyncWaitStart") == SYNC_WAIT_READY; })) << ReaderState();
    EXPECT_EQ(Call("SyncRun_Nuvra"), SYNC_RUN_ALREADY_RUNNING);

    // The sync host drives a session with a desktop file, as the companion program does.
    const fs::path file = fs::path(NZ_SOURCE_DIR) / "tests/hooks/fixtures/syncData-watch.xml";
    ASSERT_EQ(RunTool("SyncHost", "session " + file.string()), 0) << Output();
    const fs::path data = GetDeviceRoot() / "Program Files/Nuvra/Nuvra2";
    // The reader applies the file from a copy that it deletes last: the file is applied, entries
    // and all, once its channel is stored and the copy is gone.
    ASSERT_TRUE(WaitFor([&] {
        std::error_code ec;
        return Titles(data / "RSS/Watch.db", "SELECT channel_title FROM WatchChannel") ==
                   std::vector<std::string>{"Desk Watch"} &&
               fs::is_empty(data / "Temp/syncTemp", ec) && !ec;
    })) << Output();
    EXPECT_EQ(Titles(data / "RSS/Watch.db", "SELECT news_title FROM WatchNews ORDER BY news_title"),
              (std::vector<std::string>{"A second watched page", "Watched from the desktop"}));

    // A close from outside ends the reader; then the uninstaller asks and removes everything.
    HWND reader = FindWindow(nullptr, kReaderTitle);
    ASSERT_TRUE(reader);
    PostMessage(reader, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([] { return FindWindow(nullptr, kReaderTitle) == nullptr; }));
    // Its process ends after its window (closing may compact the stores); the uninstaller, which
    // gives a reader without a window only a short while, runs once it has.
    ASSERT_TRUE(WaitFor([] { return SingleInstanceLock::TryAcquire(ReaderInstanceLockName()) != nullptr; }));
    ASSERT_EQ(RunTool("PackageInstaller", "uninstall --answer yes"), 0) << Output();
    EXPECT_NE(Output().find("asked"), std::string::npos) << Output();
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(GetDeviceRoot() / "Program Files/Nuvra/Veltrano.exe"));
    EXPECT_EQ(Call("SyncRun_Nuvra"), SYNC_RUN_START_FAILED); // no start link any more
}

// The installer checks what it is given before it loads or installs any of it: a hook library cut
// short (which the loader would map past its end, and die on) and a package that is not whole
// fail with a message, and nothing is installed.
TEST_F(InstallAndSync, ABrokenHookLibraryOrPackageFailsWithAMessage) {
    const std::string hooks = nztest::ReadFileBytes(fs::path(NZ_HOOKS_DIR) / "libpristel.so");
    for (size_t keep : {hooks.size() / 2, hooks.size() - 1, size_t{40}}) {
        SCOPED_TRACE(keep);
        const fs::path cut = GetDeviceRoot() / "libpristel-cut.so";
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << hooks.substr(0, keep);
        EXPECT_EQ(RunTool("PackageInstaller", "install --hooks " + cut.string()), 2) << Output();
        EXPECT_NE(Output().find("cannot load the installation hooks"), std::string::npos) << Output();
        EXPECT_EQ(RunTool("PackageInstaller", "uninstall --answer no --hooks " + cut.string()), 2)
            << Output();
    }
    EXPECT_FALSE(fs::exists(GetDeviceRoot() / "Program Files/Nuvra"));

    // Small packages, each broken in one way.
    const fs::path package = GetDeviceRoot() / "package";
    auto fresh = [&] {
        fs::remove_all(package);
        fs::create_directories(package / "config");
        std::ofstream(package / "Veltrano.exe") << "#!/bin/sh\n";
        fs::permissions(package / "Veltrano.exe", fs::perms::owner_all);
        std::ofstream(package / "config" / "a.xml") << "<a/>";
    };
    const struct {
        const char* what;
        std::function<void()> breakIt;
    } broken[] = {
        {"the program is a folder",
         [&] {
             fs::remove(package / "Veltrano.exe");
             fs::create_directories(package / "Veltrano.exe");
             std::ofstream(package / "Veltrano.exe" / "inside") << "x";
         }},
        {"a file is a pipe", [&] { ASSERT_EQ(mkfifo((package / "config" / "b.xml").c_str(), 0600), 0); }},
        {"a file is a link to nothing",
         [&] { fs::create_symlink(package / "gone", package / "config" / "c.xml"); }},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        fresh();
        b.breakIt();
        EXPECT_EQ(RunTool("PackageInstaller", "install --package " + package.string()), 2) << Output();
        EXPECT_NE(Output().find("package"), std::string::npos) << Output();
        EXPECT_FALSE(fs::exists(GetDeviceRoot() / "Program Files/Nuvra")) << Output();
    }
    fresh();
    EXPECT_EQ(RunTool("PackageInstaller", "install --package " + package.string()), 0) << Output();
    EXPECT_TRUE(fs::is_regular_file(GetDeviceRoot() / "Program Files/Nuvra/Veltrano.exe"));
    EXPECT_EQ(RunTool("PackageInstaller", "uninstall --answer no"), 0) << Output();
    fs::remove_all(package);
}

// Uninstalling while the reader runs first closes it, so that nothing is removed under it; a
// reader that keeps running makes the uninstaller refuse.
TEST_F(InstallAndSync, UninstallClosesARunningReaderFirst) {
    bridge.Get<void (*)(CordailSleepFn)>("Cordail_SetSleepFunction")(&ShortPause);
    ASSERT_EQ(RunTool("PackageInstaller", "install"), 0) << Output();
    ASSERT_EQ(Call("SyncRun_Nuvra"), SYNC_RUN_STARTED);
    ASSERT_TRUE(WaitFor([&] { return Call("SyncWaitStart") == SYNC_WAIT_READY; })) << ReaderState();
    const fs::path data = GetDeviceRoot() / "Program Files/Nuvra/Nuvra2";
    ASSERT_TRUE(fs::exists(data / "RSS"));

    ASSERT_EQ(RunTool("PackageInstaller", "uninstall --answer yes"), 0) << Output();
    EXPECT_NE(Output().find("close"), std::string::npos) << Output();
    EXPECT_EQ(FindWindow(nullptr, kReaderTitle), nullptr); // it had ended before the data went
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(GetDeviceRoot() / "Program Files/Nuvra/Veltrano.exe"));

    // A reader that holds its lock and does not answer: nothing is touched.
    ASSERT_EQ(RunTool("PackageInstaller", "install"), 0) << Output();
    {
        const auto running = SingleInstanceLock::TryAcquire(ReaderInstanceLockName());
        ASSERT_TRUE(running);
        EXPECT_EQ(RunTool("PackageInstaller", "uninstall --answer yes"), 1) << Output();
        EXPECT_NE(Output().find("running"), std::string::npos) << Output();
        EXPECT_TRUE(fs::exists(GetDeviceRoot() / "Program Files/Nuvra/Veltrano.exe"));
    }
    EXPECT_EQ(RunTool("PackageInstaller", "uninstall --answer yes"), 0) << Output();
    EXPECT_FALSE(fs::exists(GetDeviceRoot() / "Program Files/Nuvra/Veltrano.exe"));
}

// A reader that does not answer (stopped, as a debugger leaves it) holds neither a second start nor
// the uninstaller: each ends by its deadline, non-zero, saying so; no second reader starts and
// nothing is removed. Continued, the reader goes on and ends normally with its stores whole.
TEST_F(InstallAndSync, AStoppedReaderHoldsNeitherASecondStartNorTheUninstaller) {
    ASSERT_EQ(RunTool("PackageInstaller", "install"), 0) << Output();
    const fs::path exe = GetDeviceRoot() / "Program Files/Nuvra/Veltrano.exe";
    const fs::path data = GetDeviceRoot() / "Program Files/Nuvra/Nuvra2";
    // Started as the sync bridge starts it: straight to its lists.
    const pid_t reader = StartProgram(exe, {"/sync", "start"}, GetDeviceRoot() / "reader.out");
    // However the test ends, the reader does not stay stopped.
    nztest::PeerEnder ender{reader};
    ASSERT_TRUE(WaitFor([&] { return Call("SyncWaitStart") == SYNC_WAIT_READY; }))
        << nztest::ReadFileBytes(GetDeviceRoot() / "reader.out");
    ASSERT_TRUE(nztest::StopChild(reader));

    const fs::path secondOut = GetDeviceRoot() / "second.out",
                   uninstallOut = GetDeviceRoot() / "uninstall.out";
    const DWORD start = GetTickCount();
    const pid_t second = StartProgram(exe, {}, secondOut);
    const pid_t uninstaller = StartProgram(fs::path(NZ_TOOLS_DIR) / "PackageInstaller",
                                           {"uninstall", "--answer", "yes"}, uninstallOut);
    EXPECT_EQ(nztest::WaitForPeer(second), 1) << nztest::ReadFileBytes(secondOut);
    EXPECT_EQ(nztest::WaitForPeer(uninstaller), 1) << nztest::ReadFileBytes(uninstallOut);
    std::printf("a second start and the uninstaller ended %u ms after the reader was stopped\n",
                static_cast<unsigned>(GetTickCount() - start));
    EXPECT_NE(nztest::ReadFileBytes(secondOut).find("its window does not answer"), std::string::npos)
        << nztest::ReadFileBytes(secondOut);
    EXPECT_NE(nztest::ReadFileBytes(uninstallOut).find("does not answer"), std::string::npos)
        << nztest::ReadFileBytes(uninstallOut);
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_TRUE(fs::exists(data / "RSS"));

    ASSERT_EQ(kill(reader, SIGCONT), 0);
    EXPECT_EQ(Call("SyncWaitStart"), SYNC_WAIT_READY); // it goes on, and answers
    HWND window = FindWindow(nullptr, kReaderTitle);
    ASSERT_TRUE(window);
    EXPECT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    ender.pid = 0;
    EXPECT_EQ(nztest::WaitForPeer(reader), 0) << nztest::ReadFileBytes(GetDeviceRoot() / "reader.out");
    const std::vector<std::string> checks = StoreChecks(data);
    EXPECT_FALSE(checks.empty());
    for (const std::string& check : checks)
        EXPECT_TRUE(check.ends_with(": ok")) << check;
}

// A device root that is no folder to write in is said once, naming it and the cause, before
// anything is tried: by the installer as `make run` calls it, and by the reader started on it.
TEST_F(InstallAndSync, AnUnusableDeviceRootIsReportedOnceWithItsCause) {
    const fs::path file = GetDeviceRoot() / "a-file";
    std::ofstream(file) << "x";
    const fs::path readOnly = GetDeviceRoot() / "read-only";
    fs::create_directories(readOnly);
    // Permissions do not hold back root, whom the tests may run as: a read-only bind of a folder, in
    // a mount namespace of the command's own, where the machine allows one.
    const std::string inReadOnly = "unshare -m sh -c 'mount --bind " + readOnly.string() + " " +
                                   readOnly.string() + " && mount -o remount,bind,ro " + readOnly.string() +
                                   " && exec \"$0\" \"$@\"' ";
    const bool canMountReadOnly =
        std::system((inReadOnly + "sh -c '! touch " + readOnly.string() + "/x' 2>/dev/null").c_str()) == 0;
    const struct {
        const char* what;
        fs::path root;
        std::string prefix;
        const char* cause;
    } cases[] = {
        {"a file", file, "", "it is a file, not a folder"},
        {"a path under a file", file / "device", "", "which is a file, not a folder"},
        {"a read-only folder", readOnly, inReadOnly, "Read-only file system"},
    };
    const fs::path reader = fs::path(NZ_TOOLS_DIR).parent_path() / "package" / "Veltrano.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.prefix.empty() && !canMountReadOnly) {
            std::printf("no read-only bind on this machine: %s not tried\n", c.what);
            continue;
        }
        for (const std::string& program :
             {(fs::path(NZ_TOOLS_DIR) / "PackageInstaller").string() + " install --if-newer",
              reader.string()}) {
            SCOPED_TRACE(program);
            const fs::path out = GetDeviceRoot() / "root-check.out";
            const std::string command = "NUVRA_DEVICE_ROOT='" + c.root.string() + "' " + c.prefix + program +
                                        " > " + out.string() + " 2>&1";
            EXPECT_NE(WEXITSTATUS(std::system(command.c_str())), 0);
            const std::string said = nztest::ReadFileBytes(out);
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find("device root " + c.root.string()), std::string::npos) << said;
            EXPECT_NE(said.find(c.cause), std::string::npos) << said;
        }
        EXPECT_TRUE(fs::is_empty(readOnly));
    }
}

} // namespace
