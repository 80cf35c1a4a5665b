// The whole way a desktop meets the device: the package installer installs the reader, the sync
// bridge starts it through its start link, the sync host pushes a desktop file that the reader
// stores, and uninstalling asks and removes program and data. The reader runs for real, headless,
// in a process of its own.
#include "HookLibrary.h"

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

} // namespace
