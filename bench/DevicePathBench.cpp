// Device path work in big folders: making thousands of new files in one folder (a podcast channel
// with thousands of episodes), one lookup of a new name beside 10 or 10,000 entries, and the package
// installer copying a package of thousands of files into the device.
#include "platform/files/Device.h"
#include "platform/text/Text.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct DeviceRoot {
    DeviceRoot() {
        root = fs::temp_directory_path() / ("nz-devicepathbench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        ::setenv("NUVRA_DEVICE_ROOT", root.c_str(), 1);
    }
    ~DeviceRoot() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

std::u16string EpisodePath(int i) {
    return FormatW(u"\\Podcasts\\Channel\\episode-%05d.mp3", i);
}

void TouchFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// Each iteration makes state.range(0) new files in one folder: a device path lookup of the new
// name, then the file. Only the lookups are timed.
void BM_NewFilesInOneFolder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        DeviceRoot device;
        fs::create_directories(device.root / "Podcasts" / "Channel");
        std::chrono::steady_clock::duration pathWork{};
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const fs::path host = DevicePathToHost(EpisodePath(i));
            pathWork += std::chrono::steady_clock::now() - start;
            TouchFile(host);
        }
        state.SetIterationTime(std::chrono::duration<double>(pathWork).count());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NewFilesInOneFolder)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// One lookup of a name that does not exist yet, in a folder of state.range(0) entries.
void BM_NewNameBesideEntries(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DeviceRoot device;
    fs::create_directories(device.root / "Podcasts" / "Channel");
    for (int i = 0; i < count; ++i)
        TouchFile(device.root / "Podcasts" / "Channel" / ("episode-" + std::to_string(i) + ".mp3"));
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DevicePathToHost(FormatW(u"\\podcasts\\channel\\new-%d.mp3", n++ % 64)));
}
BENCHMARK(BM_NewNameBesideEntries)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The package installer (a process of its own) installing a package whose data folder holds
// state.range(0) files, into a fresh device each time.
void BM_PackageInstall(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const fs::path package =
        fs::temp_directory_path() / ("nz-devicepathbench-package-" + std::to_string(::getpid()));
    fs::remove_all(package);
    fs::copy(NZ_PACKAGE_DIR, package, fs::copy_options::recursive);
    fs::create_directories(package / "Data");
    for (int i = 0; i < count; ++i)
        std::ofstream(package / "Data" / ("file-" + std::to_string(i) + ".dat")) << i;
    for (auto _ : state) {
        DeviceRoot device;
        if (Run({NZ_TOOLS_DIR "/PackageInstaller", "install", "--package", package.string()}) != 0) {
            state.SkipWithError("the package installer failed");
            break;
        }
    }
    fs::remove_all(package);
}
BENCHMARK(BM_PackageInstall)
    ->Arg(2552)
    ->Arg(10053)
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
