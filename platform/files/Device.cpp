#include "platform/files/Device.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kStateFolderName = u".device";

fs::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return fs::temp_directory_path();
}

fs::path ConfiguredRoot() {
    if (const char* root = std::getenv("NUVRA_DEVICE_ROOT"); root && *root)
        return fs::absolute(root);
    fs::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        data = xdg;
    else
        data = HomeFolder() / ".local" / "share";
    return fs::absolute(data / "nuvra-zavive" / "device");
}

bool Exists(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` without regard to case, read from the folder
// itself.
bool ScanEntryNoCase(const fs::path& folder, std::u16string_view name, fs::path& found) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path leaf = it->path().filename();
        if (EqualsNoCase(Utf8ToWide(leaf.native()), name)) {
            found = leaf;
            return true;
        }
    }
    return false;
}

// File systems whose change events report every change of a folder, whichever process makes it.
// Network and user-space file systems do not report changes made elsewhere: their folders are
// read every time.
bool ReportsEveryChange(const fs::path& folder, const FolderIndexProbes& probes) {
    unsigned long type = 0;
    if (probes.fileSystemType) {
        type = probes.fileSystemType(folder);
    } else {
        struct statfs fsInfo;
        if (::statfs(folder.c_str(), &fsInfo) != 0)
            return false;
        type = static_cast<unsigned long>(fsInfo.f_type);
    }
    switch (type) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x794C7630UL: // overlayfs
    case 0x2FC12FC1UL: // zfs
    case 0xCA451A4EUL: // bcachefs
        return true;
    default:
        return false;
    }
}

// The names of the folders that case-free lookups went to, by their lower-case form, so that a
// name that is not there yet costs the same in a folder of ten entries as in one of ten thousand.
// Each folder is read once; from then on the kernel's change events for it (inotify) keep its
// names current. The events of a change are queued before the call that makes it returns, and
// every lookup takes what is queued first, so a lookup sees every change finished before it, by
// any process, as reading the folder would.
class FolderNameIndex {
public:
    static FolderNameIndex& Instance() {
        static auto* const index = new FolderNameIndex; // lookups may run during static destruction
        return *index;
    }

    bool Find(const fs::path& folder, std::u16string_view name, fs::path& found) {
        std::lock_guard lock(mutex_);
        if (!Ready())
            return ScanEntryNoCase(folder, name, found);
        TakeEvents();
        Names* names = NamesOf(folder);
        if (!names)
            return ScanEntryNoCase(folder, name, found);
        names->lastUse = ++useCounter_;
        const auto it = names->byKey.find(MakeLower(name));
        if (it == names->byKey.end() || it->second.empty())
            return false;
        found = *std::min_element(it->second.begin(), it->second.end());
        return true;
    }

    void SetProbes(FolderIndexProbes probes) {
        std::lock_guard lock(mutex_);
        probes_ = std::move(probes);
    }

private:
    // Folders indexed at most; the least recently used one gives way.
    static constexpr size_t kMaxFolders = 128;
    static constexpr uint32_t kEvents =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    struct Names {
        dev_t device = 0;
        ino_t inode = 0;
        uint64_t lastUse = 0;
        std::unordered_map<std::u16string, std::vector<std::string>> byKey;

        void Add(const std::string& leaf) {
            auto& spellings = byKey[MakeLower(Utf8ToWide(leaf))];
            if (std::find(spellings.begin(), spellings.end(), leaf) == spellings.end())
                spellings.push_back(leaf);
        }
        void Remove(const std::string& leaf) {
            const auto it = byKey.find(MakeLower(Utf8ToWide(leaf)));
            if (it == byKey.end())
                return;
            std::erase(it->second, leaf);
            if (it->second.empty())
                byKey.erase(it);
        }
    };

    // The event queue belongs to the process that made it: a forked child makes its own, rather
    // than take its parent's events.
    bool Ready() {
        if (owner_ == ::getpid())
            return fd_ >= 0;
        if (fd_ >= 0)
            ::close(fd_);
        byWatch_.clear();
        watchOf_.clear();
        owner_ = ::getpid();
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return fd_ >= 0;
    }

    void Forget(int watch, bool removeWatch) {
        if (removeWatch)
            ::inotify_rm_watch(fd_, watch);
        byWatch_.erase(watch);
        std::erase_if(watchOf_, [watch](const auto& entry) { return entry.second == watch; });
    }

    void ForgetAll() {
        for (const auto& entry : byWatch_)
            ::inotify_rm_watch(fd_, entry.first);
        byWatch_.clear();
        watchOf_.clear();
    }

    void TakeEvents() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    ForgetAll(); // changes were lost: every folder is read again
                    continue;
                }
                const auto it = byWatch_.find(event->wd);
                if (it == byWatch_.end())
                    continue;
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    Forget(event->wd, (event->mask & IN_IGNORED) == 0);
                } else if (event->len > 0) {
                    const std::string leaf(event->name);
                    if (event->mask & (IN_CREATE | IN_MOVED_TO))
                        it->second.Add(leaf);
                    else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                        it->second.Remove(leaf);
                }
            }
        }
    }

    // The index of the folder, made when missing; none when the folder cannot be watched.
    Names* NamesOf(const fs::path& folder) {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        if (const auto known = watchOf_.find(folder.native()); known != watchOf_.end()) {
            Names& names = byWatch_.at(known->second);
            if (names.device == st.st_dev && names.inode == st.st_ino)
                return &names;
            watchOf_.erase(known); // the path names another folder now
        }
        if (!ReportsEveryChange(folder, probes_))
            return nullptr;
        if (byWatch_.size() >= kMaxFolders) {
            const auto oldest =
                std::min_element(byWatch_.begin(), byWatch_.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                });
            Forget(oldest->first, true);
        }
        // Watched before it is read, so no change falls between the two.
        const int watch = probes_.addWatch ? probes_.addWatch(fd_, folder, kEvents)
                                           : ::inotify_add_watch(fd_, folder.c_str(), kEvents);
        if (watch < 0)
            return nullptr;
        watchOf_[folder.native()] = watch;
        const auto [it, added] = byWatch_.try_emplace(watch);
        Names& names = it->second;
        if (!added && names.device == st.st_dev && names.inode == st.st_ino)
            return &names; // the same folder by another path
        names = Names{st.st_dev, st.st_ino, 0, {}};
        std::error_code ec;
        for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
            names.Add(entry->path().filename().native());
        if (ec) {
            Forget(watch, true);
            return nullptr;
        }
        return &names;
    }

    std::mutex mutex_;
    FolderIndexProbes probes_;
    pid_t owner_ = 0;
    int fd_ = -1;
    uint64_t useCounter_ = 0;
    std::unordered_map<int, Names> byWatch_;
    std::unordered_map<std::string, int> watchOf_; // host path -> watch
};

} // namespace

void SetFolderIndexProbes(FolderIndexProbes probes) {
    FolderNameIndex::Instance().SetProbes(std::move(probes));
}

bool CreatePrivateFolders(const fs::path& hostPath) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const fs::path parent = hostPath.parent_path();
    if (!parent.empty() && parent != hostPath && !CreatePrivateFolders(parent))
        return false;
    // mkdir's mode is further limited by the umask, never widened: 0700 stays 0700 or less.
    if (::mkdir(hostPath.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakePrivateFile(const fs::path& hostPath) {
    const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, st.st_mode & 07700) == 0;
    ::close(fd);
    return ok;
}

fs::path GetDeviceRoot() {
    fs::path root = ConfiguredRoot();
    CreatePrivateFolders(root);
    return root;
}

bool CheckDeviceRoot(std::string& problem) {
    const fs::path root = ConfiguredRoot();
    const auto unusable = [&](const std::string& cause) {
        problem = "the device root " + root.string() + " cannot be used: " + cause;
        return false;
    };
    // The nearest part of the path that exists says what stands in the way.
    fs::path existing = root;
    struct stat st;
    while (::stat(existing.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return unusable(existing.string() + ": " + std::strerror(errno));
        if (existing == existing.parent_path())
            break;
        existing = existing.parent_path();
    }
    if (!S_ISDIR(st.st_mode))
        return unusable(existing == root
                            ? "it is a file, not a folder"
                            : "it lies under " + existing.string() + ", which is a file, not a folder");
    errno = 0;
    if (!CreatePrivateFolders(root))
        return unusable(std::string("it cannot be made: ") + std::strerror(errno ? errno : ENOTDIR));
    // Permissions alone do not tell (a read-only file system, or an administrator, whom they do not
    // hold back): a file is made and removed again.
    const fs::path probe = root / (".write-check-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return unusable(std::string("nothing can be written in it: ") + std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

fs::path GetDeviceStateFolder() {
    fs::path folder = GetDeviceRoot() / fs::path(WideToUtf8(kStateFolderName));
    CreatePrivateFolders(folder);
    return folder;
}

fs::path GetDeviceConfigFile() {
    return GetDeviceStateFolder() / "device.conf";
}

std::vector<std::u16string> GetDeviceConfigValues(std::string_view key) {
    std::vector<std::u16string> values;
    std::ifstream in(GetDeviceConfigFile());
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (TrimBlanks(std::string_view(line).substr(0, eq)) == key)
            values.push_back(Utf8ToWide(TrimBlanks(std::string_view(line).substr(eq + 1))));
    }
    return values;
}

std::u16string GetDeviceConfigValue(std::string_view key, std::u16string_view fallback) {
    auto values = GetDeviceConfigValues(key);
    return values.empty() ? std::u16string(fallback) : values.back();
}

fs::path DevicePathToHost(std::u16string_view devicePath) {
    if (devicePath.find(u'\0') != std::u16string_view::npos)
        return {};
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    while (start <= devicePath.size()) {
        size_t end = devicePath.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = devicePath.size();
        const auto part = devicePath.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (!parts.empty() && EqualsNoCase(parts.front(), kStateFolderName))
        return {};

    const fs::path root = GetDeviceRoot();
    fs::path exact = root;
    for (auto part : parts)
        exact /= WideToUtf8(part);
    if (Exists(exact))
        return exact;

    // Walk the components, taking the existing spelling of each one that exists in another case.
    fs::path host = root;
    bool parentExists = true;
    for (auto part : parts) {
        fs::path leaf = WideToUtf8(part);
        if (parentExists && !Exists(host / leaf)) {
            fs::path found;
            if (FolderNameIndex::Instance().Find(host, part, found))
                leaf = found;
            else
                parentExists = false;
        }
        host /= leaf;
    }
    return host;
}

std::u16string HostPathToDevice(const fs::path& hostPath) {
    const fs::path rel = fs::absolute(hostPath).lexically_normal().lexically_relative(GetDeviceRoot());
    if (rel.empty())
        return {};
    std::u16string device;
    for (const auto& part : rel) {
        if (part == "..")
            return {};
        if (part == "." || part.empty())
            continue;
        if (device.empty() && EqualsNoCase(Utf8ToWide(part.native()), kStateFolderName))
            return {};
        device += u'\\';
        device += Utf8ToWide(part.native());
    }
    if (device.empty())
        device.push_back(u'\\');
    return device;
}
