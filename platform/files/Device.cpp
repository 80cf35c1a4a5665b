#include "platform/files/Device.h"

#include "platform/text/Text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The entry of `folder` whose name equals `name` without regard to case, if any.
bool FindEntryNoCase(const fs::path& folder, std::u16string_view name, fs::path& found) {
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

} // namespace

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
            if (FindEntryNoCase(host, part, found))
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
