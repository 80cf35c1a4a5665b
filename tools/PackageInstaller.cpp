// The package installer: installs the reader's package into the device (its files under
// "\Program Files\Nuvra\", the start link, the initial registry values), calling the installation
// hooks of libpristel.so around the copy with the real failure counts, and uninstalls it again.
//
//   PackageInstaller install [--package DIR] [--if-newer] [--hooks LIB]
//   PackageInstaller uninstall [--answer yes|no] [--hooks LIB]
//
// The device is $NUVRA_DEVICE_ROOT. Questions the hooks ask are shown on the device's screen, or
// answered by --answer (for scripts); their texts are printed. The package and the hook library are
// checked before anything is installed or loaded; uninstalling first closes a running reader.
#include "hooks/installer/SetupHooks.h"
#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "platform/files/Shortcut.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/Module.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/MessageBox.h"
#include "resources/AppTitle.h"
#include "runtime/NuvraApp.h"

#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char16_t kInstallDir[] = u"\\Program Files\\Nuvra";
constexpr char16_t kSettingsKey[] = u"Software\\Nuvra\\Nuvra2";
constexpr int kReaderCloseWaitMs = 60000;
constexpr int kReaderWindowWaitMs = 10000;
constexpr int kReaderPollMs = 100;

struct Hooks {
    void* library = nullptr;
    InstallInitFn installInit = nullptr;
    InstallExitFn installExit = nullptr;
    UninstallInitFn uninstallInit = nullptr;
    UninstallExitFn uninstallExit = nullptr;
    ~Hooks() {
        if (library)
            dlclose(library);
    }
};

bool LoadHooks(const std::string& path, Hooks& hooks) {
    if (std::string problem; !CheckLibraryFile(path, problem)) {
        std::cerr << "PackageInstaller: cannot load the installation hooks: " << path << ": " << problem
                  << "\n";
        return false;
    }
    hooks.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!hooks.library) {
        std::cerr << "PackageInstaller: cannot load the installation hooks: " << dlerror() << "\n";
        return false;
    }
    hooks.installInit = reinterpret_cast<InstallInitFn>(dlsym(hooks.library, "Install_Init"));
    hooks.installExit = reinterpret_cast<InstallExitFn>(dlsym(hooks.library, "Install_Exit"));
    hooks.uninstallInit = reinterpret_cast<UninstallInitFn>(dlsym(hooks.library, "Uninstall_Init"));
    hooks.uninstallExit = reinterpret_cast<UninstallExitFn>(dlsym(hooks.library, "Uninstall_Exit"));
    if (!hooks.installInit || !hooks.installExit || !hooks.uninstallInit || !hooks.uninstallExit) {
        std::cerr << "PackageInstaller: " << path << " lacks a setup hook\n";
        return false;
    }
    return true;
}

// The record of what a package installed, kept in the device's state folder.
fs::path PackageRecord() {
    return GetDeviceStateFolder() / "packages" / "Nuvra.files";
}

std::u16string DevicePathOf(const fs::path& relative) {
    std::u16string path = std::u16string(kInstallDir) + u"\\" + Utf8ToWide(relative.generic_string());
    for (auto& c : path)
        if (c == u'/')
            c = u'\\';
    return path;
}

struct Counts {
    WORD dirs = 0, files = 0, keys = 0, values = 0, shortcuts = 0;
};

bool IsReadableFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) && ::access(file.c_str(), R_OK) == 0;
}

// A package installs only whole: its program is a readable file, and every other entry is a
// folder or a readable file. False, having said what is wrong, otherwise.
bool VerifyPackage(const fs::path& package, const fs::path& program) {
    std::error_code ec;
    if (!fs::exists(program, ec)) {
        std::cerr << "PackageInstaller: no package at " << package << " (build it first)\n";
        return false;
    }
    if (!IsReadableFile(program)) {
        std::cerr << "PackageInstaller: the package's program " << program << " is no readable file\n";
        return false;
    }
    for (auto it = fs::recursive_directory_iterator(package, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec)
            break;
        if (!it->is_directory(ec) && !IsReadableFile(it->path())) {
            std::cerr << "PackageInstaller: the package's " << fs::relative(it->path(), package)
                      << " is no readable file\n";
            return false;
        }
    }
    if (ec) {
        std::cerr << "PackageInstaller: cannot read the package at " << package << ": " << ec.message()
                  << "\n";
        return false;
    }
    return true;
}

int Install(const fs::path& package, const std::string& hooksPath, bool ifNewer) {
    const fs::path program = package / "Veltrano.exe";
    if (!VerifyPackage(package, program))
        return 2;
    const fs::path installed = DevicePathToHost(std::u16string(kInstallDir) + u"\\Veltrano.exe");
    std::error_code ec;
    if (ifNewer && fs::exists(installed) && fs::exists(PackageRecord()) &&
        fs::last_write_time(installed, ec) >= fs::last_write_time(program, ec)) {
        std::cout << "PackageInstaller: the installed reader is up to date\n";
        return 0;
    }
    Hooks hooks;
    if (!LoadHooks(hooksPath, hooks))
        return 2;
    // A device has its Start-menu folders from the factory; a fresh device root gets them here.
    for (int folder : {CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_PROGRAM_FILES}) {
        std::u16string path;
        SHGetSpecialFolderPath(nullptr, path, folder, TRUE);
    }
    const bool previously = fs::exists(PackageRecord());
    if (hooks.installInit(nullptr, TRUE, previously, kInstallDir) != codeINSTALL_INIT_CONTINUE)
        return 1;

    Counts failed;
    std::vector<std::u16string> record;
    if (!CreateDirectoryTree(std::u16string(kInstallDir) + u"\\"))
        ++failed.dirs;
    for (auto it = fs::recursive_directory_iterator(package, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), package);
        const std::u16string target = DevicePathOf(relative);
        if (it->is_directory()) {
            if (!CreateDirectoryTree(target + u"\\"))
                ++failed.dirs;
            continue;
        }
        const fs::path hostTarget = DevicePathToHost(target);
        if (hostTarget.empty() ||
            !fs::copy_file(it->path(), hostTarget, fs::copy_options::overwrite_existing, ec)) {
            ++failed.files;
            std::cerr << "PackageInstaller: cannot install " << relative << "\n";
            continue;
        }
        fs::permissions(hostTarget, it->status().permissions(), ec);
        record.push_back(target);
    }
    // The start link through which the sync bridge starts the reader.
    const std::u16string startLink = std::u16string(kInstallDir) + u"\\start_Nuvra.lnk";
    if (CreateShortcutFile(startLink, std::u16string(kInstallDir) + u"\\Veltrano.exe"))
        record.push_back(startLink);
    else
        ++failed.shortcuts;
    // Initial settings: a use count of 0 tells the sync bridge the reader is installed; a count the
    // reader has already kept is not reset.
    DWORD useCount = 0;
    if (!RegReadDword(HKEY_CURRENT_USER, kSettingsKey, u"GUSECOUNT", useCount) &&
        !RegWriteDword(HKEY_CURRENT_USER, kSettingsKey, u"GUSECOUNT", 0))
        ++failed.values;

    fs::create_directories(PackageRecord().parent_path(), ec);
    std::ofstream out(PackageRecord(), std::ios::trunc);
    for (const auto& path : record)
        out << WideToUtf8(path) << "\n";
    out.close();

    const auto result = hooks.installExit(nullptr, kInstallDir, failed.dirs, failed.files, failed.keys,
                                          failed.values, failed.shortcuts);
    if (result == codeINSTALL_EXIT_UNINSTALL) {
        std::cerr << "PackageInstaller: installation failed (" << failed.dirs << " folders, " << failed.files
                  << " files, " << failed.values << " registry values, " << failed.shortcuts
                  << " shortcuts); removing it again\n";
        for (const auto& path : record)
            DeleteFile(path);
        fs::remove(PackageRecord(), ec);
        return 1;
    }
    std::cout << "PackageInstaller: installed " << record.size() << " files into "
              << DevicePathToHost(std::u16string(kInstallDir) + u"\\").string() << "\n";
    return 0;
}

// The reader holds its single-instance lock while it runs. A running reader is asked to close, as
// the sync bridge finds and asks it, and given time to finish (closing may compact its databases;
// one without a window yet is starting, or ending); the lock is then held here until the uninstall
// is over, so that no reader starts on data being removed. Null when the reader still runs, or
// does not answer (stopped, or stuck): then nothing may be removed either.
std::unique_ptr<SingleInstanceLock> StopReader() {
    using Clock = std::chrono::steady_clock;
    const std::u16string name = ReaderInstanceLockName();
    bool asked = false;
    Clock::time_point since = Clock::now();
    for (;;) {
        if (auto lock = SingleInstanceLock::TryAcquire(name))
            return lock;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
        if (waited >= (asked ? kReaderCloseWaitMs : kReaderWindowWaitMs))
            break;
        if (!asked) {
            // Finding and asking keep to the time a window may take to show.
            const CrossProcessDeadline deadline(static_cast<DWORD>(kReaderWindowWaitMs - waited));
            SetLastError(0);
            HWND reader = FindWindow(nullptr, APP_TITLE);
            if (reader) {
                std::cout << "PackageInstaller: asking the running reader to close\n";
                SetLastError(0);
                asked = PostMessage(reader, WM_CLOSE, 0, 0) != FALSE;
                if (asked)
                    since = Clock::now();
            }
            if (!asked && GetLastError() == ERROR_TIMEOUT) {
                std::cerr << "PackageInstaller: the running reader does not answer the request to close; "
                             "nothing is removed. Close the reader, or end its process, and uninstall "
                             "again\n";
                return nullptr;
            }
        }
        Sleep(kReaderPollMs);
    }
    std::cerr << "PackageInstaller: the reader is running; close it and uninstall again\n";
    return nullptr;
}

int Uninstall(const std::string& hooksPath, const std::string& answer) {
    Hooks hooks;
    if (!LoadHooks(hooksPath, hooks))
        return 2;
    const std::unique_ptr<SingleInstanceLock> readerStopped = StopReader();
    if (!readerStopped)
        return 1;
    if (!answer.empty()) {
        const int reply = answer == "yes" ? IDYES : IDNO;
        SetMessageBoxHandler([reply](HWND, std::u16string_view text, std::u16string_view, UINT) {
            std::cout << "PackageInstaller: asked \"" << WideToUtf8(text) << "\"\n";
            return reply;
        });
    }
    if (hooks.uninstallInit(nullptr, kInstallDir) != codeUNINSTALL_INIT_CONTINUE)
        return 1;
    std::ifstream in(PackageRecord());
    std::string line;
    int removed = 0;
    while (std::getline(in, line))
        if (!line.empty() && DeleteFile(Utf8ToWide(line)))
            ++removed;
    in.close();
    std::error_code ec;
    fs::remove(PackageRecord(), ec);
    // Folders the package made are removed once empty; anything the user keeps there stays.
    const fs::path root = DevicePathToHost(std::u16string(kInstallDir) + u"\\");
    std::vector<fs::path> folders;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory())
            folders.push_back(it->path());
    for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        fs::remove(*f, ec); // only succeeds on empty folders
    fs::remove(root, ec);
    hooks.uninstallExit(nullptr);
    std::cout << "PackageInstaller: removed " << removed << " files\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || (args[0] != "install" && args[0] != "uninstall")) {
        std::cerr << "usage: PackageInstaller install [--package DIR] [--if-newer] [--hooks LIB]\n"
                     "       PackageInstaller uninstall [--answer yes|no] [--hooks LIB]\n";
        return 2;
    }
    std::string package = NZ_PACKAGE_DIR, hooksPath = std::string(NZ_HOOKS_DIR) + "/libpristel.so", answer;
    bool ifNewer = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--package" && i + 1 < args.size())
            package = args[++i];
        else if (args[i] == "--hooks" && i + 1 < args.size())
            hooksPath = args[++i];
        else if (args[i] == "--answer" && i + 1 < args.size())
            answer = args[++i];
        else if (args[i] == "--if-newer")
            ifNewer = true;
        else {
            std::cerr << "PackageInstaller: unknown argument " << args[i] << "\n";
            return 2;
        }
    }
    // An unusable device root is said once, before anything is tried on it.
    if (std::string problem; !CheckDeviceRoot(problem)) {
        std::cerr << "PackageInstaller: " << problem << "\n";
        return 2;
    }
    return args[0] == "install" ? Install(package, hooksPath, ifNewer) : Uninstall(hooksPath, answer);
}
