/*
 * Carries out the platform's file-system calls on device paths by mapping each path to a host path
 * through DevicePathToHost and using POSIX and std::filesystem calls on the result. The host's
 * stat data is turned into the platform's attributes, times and find records, and failures become
 * platform error codes through SetLastError. Searches are listed, filtered and sorted up front,
 * then kept in one process-wide table keyed by handle under a mutex, which FindNextFile, FindClose
 * and the storage-card search share. The device root (the host path that maps back to "\") is
 * never removed, moved or renamed. The free-space query can be replaced through a hook guarded by
 * its own mutex.
 */
#include "platform/files/Files.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kDefaultProgramPath = u"\\Program Files\\Nuvra\\Veltrano.exe";
// Seconds between 1 January 1601 and 1 January 1970.
constexpr int64_t kEpochDifference = 11644473600LL;

// Every failing call ends here or in FailErrno, so the last error is set on each path that returns
// FALSE.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

BOOL FailErrno(int err) {
    return Fail(ErrorFromErrno(err));
}

bool StatPath(const fs::path& p, struct stat& st) {
    return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

bool LstatPath(const fs::path& p, struct stat& st) {
    return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

bool IsFolder(const fs::path& p) {
    struct stat st;
    return StatPath(p, st) && S_ISDIR(st.st_mode);
}

// The platform tells a missing file from a missing folder above it.
BOOL FailNotFound(const fs::path& host) {
    // A missing parent folder, or a path that maps to no host path, reports ERROR_PATH_NOT_FOUND;
    // a missing leaf in an existing folder reports ERROR_FILE_NOT_FOUND.
    return Fail(host.empty() || !IsFolder(host.parent_path()) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
}

FILETIME ToFileTime(const timespec& ts) {
    // Seconds are moved to the 1601 epoch and scaled to 100 ns ticks; the nanosecond part is
    // truncated, so 150 ns adds one tick. The 64-bit result is then split into its low and high
    // 32-bit halves.
    const uint64_t ticks = static_cast<uint64_t>(ts.tv_sec + kEpochDifference) * 10'000'000ULL +
                           static_cast<uint64_t>(ts.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

DWORD AttributesOf(const struct stat& st) {
    // Every entry that is not a folder carries ARCHIVE. READONLY follows the owner's write bit
    // alone, so a 0444 file is read-only and a 0644 one is not.
    DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0)
        attrs |= FILE_ATTRIBUTE_READONLY;
    return attrs;
}

// The status of what the path leads to, and whether the path itself is a symbolic link; a link
// that leads nowhere gives its own status. False when nothing is there.
bool StatEntry(const fs::path& p, struct stat& st, bool& link) {
    if (!LstatPath(p, st))
        return false;
    link = S_ISLNK(st.st_mode);
    // A failed stat here leaves the lstat result, which is how a dangling link keeps its own
    // status.
    if (link)
        StatPath(p, st);
    return true;
}

DWORD EntryAttributes(const struct stat& st, bool link) {
    return AttributesOf(st) | (link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
}

WIN32_FIND_DATA MakeFindData(std::u16string name, const struct stat& st, bool link = false) {
    WIN32_FIND_DATA fd;
    fd.dwFileAttributes = EntryAttributes(st, link);
    // The creation time is filled from st_ctim, the host's status-change time. Folders keep both
    // size fields at zero, and dwOID is never set.
    fd.ftCreationTime = ToFileTime(st.st_ctim);
    fd.ftLastAccessTime = ToFileTime(st.st_atim);
    fd.ftLastWriteTime = ToFileTime(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        const auto size = static_cast<ULONGLONG>(st.st_size);
        fd.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        fd.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    fd.cFileName = std::move(name);
    return fd;
}

bool HasWildcards(std::u16string_view s) {
    return s.find_first_of(u"*?") != std::u16string_view::npos;
}

// The last component of a device path as written (trailing separators ignored).
std::u16string_view LeafOf(std::u16string_view path) {
    // Trailing separators are dropped before the split, so "\A\b\" gives "b" and "\" gives an
    // empty view.
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/'))
        path.remove_suffix(1);
    const auto sep = path.find_last_of(u"\\/");
    return sep == std::u16string_view::npos ? path : path.substr(sep + 1);
}

struct FindState {
    // The whole listing is built before the handle exists; `next` is the index of the entry
    // FindNextFile hands out next.
    std::vector<WIN32_FIND_DATA> entries;
    size_t next = 0;
};

std::mutex g_findMutex;
// A search handle is the address of its FindState, and this map owns the state until FindClose
// erases it.
std::map<HANDLE, std::unique_ptr<FindState>> g_finds;

HANDLE OpenFind(std::vector<WIN32_FIND_DATA> entries, WIN32_FIND_DATA* data) {
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto state = std::make_unique<FindState>();
    state->entries = std::move(entries);
    // The first entry goes straight to the caller, so the first FindNextFile starts at index 1.
    if (data)
        *data = state->entries[0];
    state->next = 1;
    HANDLE handle = state.get();
    // The lock covers only the insertion, because the new state is not reachable through the map
    // until then.
    std::lock_guard lock(g_findMutex);
    g_finds.emplace(handle, std::move(state));
    return handle;
}

BOOL NextFind(HANDLE find, WIN32_FIND_DATA* data) {
    std::lock_guard lock(g_findMutex);
    const auto it = g_finds.find(find);
    if (it == g_finds.end())
        return Fail(ERROR_INVALID_HANDLE);
    FindState& state = *it->second;
    // An exhausted search keeps its handle; only FindClose releases it.
    if (state.next >= state.entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    if (data)
        *data = state.entries[state.next];
    ++state.next;
    return TRUE;
}

std::vector<WIN32_FIND_DATA> ListMatches(std::u16string_view pattern, DWORD& error) {
    std::vector<WIN32_FIND_DATA> result;
    const auto sep = pattern.find_last_of(u"\\/");
    // With no separator the folder part is empty and the whole pattern is the name pattern.
    const std::u16string_view folder =
        sep == std::u16string_view::npos ? std::u16string_view() : pattern.substr(0, sep);
    const std::u16string_view namePattern =
        sep == std::u16string_view::npos ? pattern : pattern.substr(sep + 1);
    const fs::path hostFolder = DevicePathToHost(folder);
    if (!IsFolder(hostFolder)) {
        error = ERROR_PATH_NOT_FOUND;
        return result;
    }
    // From here on a missing match reports ERROR_FILE_NOT_FOUND; only a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    error = ERROR_FILE_NOT_FOUND;
    if (namePattern.empty() || namePattern == u"." || namePattern == u"..")
        return result;

    if (!HasWildcards(namePattern)) {
        // Without wildcards the entry is stat'ed directly, and its name is taken from the host
        // path rather than from the pattern.
        const fs::path host = DevicePathToHost(pattern);
        struct stat st;
        bool link = false;
        if (StatEntry(host, st, link))
            result.push_back(MakeFindData(Utf8ToWide(host.filename().native()), st, link));
        return result;
    }

    // Only a listing of the device root can contain the state folder, so the extra mapping test
    // runs just there.
    const bool atRoot = HostPathToDevice(hostFolder) == u"\\";
    std::error_code ec;
    // A failed open or step of the iterator ends the listing quietly with whatever was gathered.
    for (fs::directory_iterator it(hostFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::u16string name = Utf8ToWide(it->path().filename().native());
        if (!MatchesFilePattern(name, namePattern))
            continue;
        if (atRoot && HostPathToDevice(it->path()).empty())
            continue; // the layer's own state folder
        struct stat st;
        bool link = false;
        if (StatEntry(it->path(), st, link))
            result.push_back(MakeFindData(std::move(name), st, link));
    }
    std::sort(result.begin(), result.end(), [](const WIN32_FIND_DATA& a, const WIN32_FIND_DATA& b) {
        const int c = CompareNoCase(a.cFileName, b.cFileName);
        // Names that differ only in case ("a" and "A") are ordered by their code units, so the
        // sort has a total order.
        return c != 0 ? c < 0 : a.cFileName < b.cFileName;
    });
    return result;
}

std::mutex g_diskHookMutex;
DiskSpaceHook g_diskHook;

// Copies into a temporary file beside the target and renames it over the target, so a failed copy
// never leaves a half-written target in place of the old one.
BOOL CopyReplacing(const fs::path& source, const fs::path& target) {
    // The process id and this counter make the temporary name unique across processes and across
    // threads of one process.
    static std::atomic<unsigned> counter{0};
    fs::path temp = target;
    temp += ".nzcopy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::error_code ec;
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (ec || ::rename(temp.c_str(), target.c_str()) != 0) {
        // The error comes from the copy when it failed, otherwise from rename. The temporary file
        // is removed in both cases, so only the old target remains.
        const int err = ec ? ec.value() : errno;
        fs::remove(temp, ec);
        return FailErrno(err);
    }
    return TRUE;
}

} // namespace

bool MatchesFilePattern(std::u16string_view name, std::u16string_view pattern) {
    // "*.*" must be caught here, because the general match would need a dot in the name.
    if (pattern == u"*" || pattern == u"*.*")
        return true;
    // Greedy match with backtracking to the last star.
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    // Trace "log.txt" against "*.t?t": the star records n=0, then '.' fails against "l", "o" and
    // "g", each failure retrying from the next character. At n=3 the dot matches, followed by 't',
    // '?' for 'x' and 't', and the pattern ends with the name. Trace "ab" against "a": 'a'
    // matches, then 'b' has no pattern left and no star, so the result is false.
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || ToLowerW(pattern[p]) == ToLowerW(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc" matches "abc*".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

HANDLE FindFirstFile(std::u16string_view pattern, WIN32_FIND_DATA* data) {
    DWORD error = ERROR_FILE_NOT_FOUND;
    auto entries = ListMatches(pattern, error);
    if (entries.empty()) {
        // The error ListMatches chose (path or file not found) becomes the last error.
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return OpenFind(std::move(entries), data);
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data) {
    return NextFind(find, data);
}

BOOL FindClose(HANDLE find) {
    std::lock_guard lock(g_findMutex);
    return g_finds.erase(find) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

std::vector<WIN32_FIND_DATA> FindAllFiles(std::u16string_view pattern) {
    DWORD error = ERROR_SUCCESS;
    // The error ListMatches reports is not passed on; callers only see an empty vector.
    return ListMatches(pattern, error);
}

DWORD GetFileAttributes(std::u16string_view path) {
    struct stat st;
    bool link = false;
    const fs::path host = DevicePathToHost(path);
    if (!StatEntry(host, st, link)) {
        // Besides returning INVALID_FILE_ATTRIBUTES, a missing entry sets the last error.
        FailNotFound(host);
        return INVALID_FILE_ATTRIBUTES;
    }
    return EntryAttributes(st, link);
}

BOOL SetFileAttributes(std::u16string_view path, DWORD attributes) {
    const fs::path host = DevicePathToHost(path);
    struct stat st;
    if (!StatPath(host, st))
        return Fail(ERROR_FILE_NOT_FOUND);
    // Only the permission bits are kept. Read-only clears the write bits of owner, group and
    // others, so 0664 becomes 0444. Clearing read-only adds only the owner's write bit, so 0444
    // becomes 0644.
    mode_t mode = st.st_mode & 07777;
    mode =
        (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::chmod(host.c_str(), mode) == 0 ? TRUE : FailErrno(errno);
}

BOOL GetDeviceFileSize(std::u16string_view path, ULONGLONG* size) {
    struct stat st;
    // stat follows links, so a link reports the size of what it leads to.
    if (!StatPath(DevicePathToHost(path), st))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (size)
        *size = static_cast<ULONGLONG>(st.st_size);
    return TRUE;
}

BOOL CreateDirectory(std::u16string_view path, void*) {
    const fs::path host = DevicePathToHost(path);
    // A path that maps to no host path is refused. mkdir's ENOENT, raised for a missing parent, is
    // passed on as ENOTDIR instead.
    if (host.empty())
        return Fail(ERROR_ACCESS_DENIED);
    // The device's folders hold the user's own data: for the owner only.
    if (::mkdir(host.c_str(), 0700) != 0)
        return FailErrno(errno == ENOENT ? ENOTDIR : errno);
    return TRUE;
}

BOOL CreateDirectoryTree(std::u16string_view path) {
    const fs::path host = DevicePathToHost(path);
    if (host.empty())
        return Fail(ERROR_ACCESS_DENIED);
    const bool made = CreatePrivateFolders(host);
    // errno is saved before IsFolder's stat can overwrite it. When the folders were reported made
    // but the path is still not a folder, ENOTDIR is used.
    const int error = errno;
    if (!IsFolder(host))
        return FailErrno(made ? ENOTDIR : error);
    return TRUE;
}

BOOL DeleteFile(std::u16string_view path) {
    const fs::path host = DevicePathToHost(path);
    struct stat st;
    if (!LstatPath(host, st))
        return FailNotFound(host);
    // lstat keeps links as entries of their own. A link is deleted whatever its mode, and a link
    // to a folder is not treated as a folder.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0))
        return Fail(ERROR_ACCESS_DENIED);
    return ::unlink(host.c_str()) == 0 ? TRUE : FailErrno(errno);
}

BOOL RemoveDirectory(std::u16string_view path) {
    const fs::path host = DevicePathToHost(path);
    // An unmapped path and the device root itself are both refused.
    if (host.empty() || HostPathToDevice(host) == u"\\")
        return Fail(ERROR_ACCESS_DENIED);
    struct stat st;
    if (!LstatPath(host, st))
        return Fail(ERROR_FILE_NOT_FOUND);
    // A link to a folder is not a folder under lstat, so it cannot be removed here. A folder that
    // is not empty fails in rmdir.
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    return ::rmdir(host.c_str()) == 0 ? TRUE : FailErrno(errno);
}

bool RemoveIfLink(std::u16string_view path) {
    const fs::path host = DevicePathToHost(path);
    struct stat st;
    if (!LstatPath(host, st) || !S_ISLNK(st.st_mode) || HostPathToDevice(host) == u"\\")
        return false; // the device root may be a link of the user's: it stays
    ::unlink(host.c_str());
    return true;
}

BOOL MoveFile(std::u16string_view source, std::u16string_view target) {
    const fs::path from = DevicePathToHost(source);
    struct stat srcStat;
    if (!LstatPath(from, srcStat))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (HostPathToDevice(from) == u"\\")
        return Fail(ERROR_ACCESS_DENIED);
    fs::path to = DevicePathToHost(target);
    if (to.empty() || HostPathToDevice(to) == u"\\")
        return Fail(ERROR_ACCESS_DENIED);

    struct stat dstStat;
    // When the target resolves to the same device and inode as the source, only the case differs
    // on a host that folds case. The entry is renamed to the leaf as the caller wrote it, and
    // nothing happens when that spelling is already the one on disk.
    if (LstatPath(to, dstStat)) {
        if (dstStat.st_dev != srcStat.st_dev || dstStat.st_ino != srcStat.st_ino)
            return Fail(ERROR_ALREADY_EXISTS);
        // The same entry in another letter case: rename it to the spelling asked for.
        to = to.parent_path() / WideToUtf8(LeafOf(target));
        if (to == from)
            return TRUE;
        return ::rename(from.c_str(), to.c_str()) == 0 ? TRUE : FailErrno(errno);
    }
    if (!IsFolder(to.parent_path()))
        return Fail(ERROR_PATH_NOT_FOUND);

    // RENAME_NOREPLACE makes the host refuse an existing target, including one that appeared after
    // the check above.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without the no-replace flag; the target was checked above.
        if (::rename(from.c_str(), to.c_str()) == 0)
            return TRUE;
        err = errno;
    }
    // Across file systems only regular files are moved, by copying and then unlinking the source.
    // copy_options::none fails if the target exists, and a failed step removes the partial target
    // before the first error is returned.
    if (err == EXDEV && S_ISREG(srcStat.st_mode)) {
        std::error_code ec;
        if (fs::copy_file(from, to, fs::copy_options::none, ec) && ::unlink(from.c_str()) == 0)
            return TRUE;
        fs::remove(to, ec);
    }
    return FailErrno(err);
}

BOOL MoveFileEx(std::u16string_view source, std::u16string_view target, DWORD flags) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING))
        return MoveFile(source, target);
    const fs::path from = DevicePathToHost(source);
    const fs::path to = DevicePathToHost(target);
    struct stat srcStat, dstStat;
    if (!LstatPath(from, srcStat))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (to.empty() || HostPathToDevice(from) == u"\\" || HostPathToDevice(to) == u"\\")
        return Fail(ERROR_ACCESS_DENIED);
    // A target that does not exist takes the plain MoveFile path with its checks.
    if (!LstatPath(to, dstStat))
        return MoveFile(source, target);
    if (S_ISDIR(dstStat.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    // rename replaces an existing file in one step, so the target name never points at nothing.
    return ::rename(from.c_str(), to.c_str()) == 0 ? TRUE : FailErrno(errno);
}

BOOL CopyFile(std::u16string_view source, std::u16string_view target, BOOL failIfExists) {
    const fs::path from = DevicePathToHost(source);
    struct stat srcStat;
    // stat follows links, so copying a link copies what it leads to; folders and other non-regular
    // sources are refused.
    if (!StatPath(from, srcStat))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (!S_ISREG(srcStat.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    const fs::path to = DevicePathToHost(target);
    if (to.empty())
        return Fail(ERROR_ACCESS_DENIED);
    struct stat dstStat;
    if (StatPath(to, dstStat)) {
        if (failIfExists)
            return Fail(ERROR_FILE_EXISTS);
        if (S_ISDIR(dstStat.st_mode) || (dstStat.st_mode & S_IWUSR) == 0)
            return Fail(ERROR_ACCESS_DENIED);
        // A target that is the source under another name is refused, since replacing it would
        // destroy the data being copied.
        if (dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino)
            return Fail(ERROR_ACCESS_DENIED); // in use as the source
    } else if (!IsFolder(to.parent_path())) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    return CopyReplacing(from, to);
}

BOOL GetDiskFreeSpaceEx(std::u16string_view path, ULONGLONG* freeToCaller, ULONGLONG* totalBytes,
                        ULONGLONG* totalFreeBytes) {
    DiskSpaceHook hook;
    {
        std::lock_guard lock(g_diskHookMutex);
        // The hook is copied under the lock and called outside it, so a hook may call
        // SetDiskSpaceHook without deadlocking on the non-recursive mutex.
        hook = g_diskHook;
    }
    if (hook)
        return hook(path, freeToCaller, totalBytes, totalFreeBytes);

    fs::path host = DevicePathToHost(path);
    if (host.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    // A folder that does not exist yet lies on the volume of its nearest existing parent.
    while (!IsFolder(host) && host.has_relative_path() && host != host.parent_path())
        host = host.parent_path();
    struct statvfs vfs;
    if (::statvfs(host.c_str(), &vfs) != 0)
        return FailErrno(errno);
    // A zero fragment size falls back to the block size. freeToCaller uses f_bavail, which leaves
    // out blocks reserved for privileged use, while totalFreeBytes uses f_bfree.
    const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (freeToCaller)
        *freeToCaller = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
    if (totalBytes)
        *totalBytes = static_cast<ULONGLONG>(vfs.f_blocks) * unit;
    if (totalFreeBytes)
        *totalFreeBytes = static_cast<ULONGLONG>(vfs.f_bfree) * unit;
    return TRUE;
}

DiskSpaceHook SetDiskSpaceHook(DiskSpaceHook hook) {
    std::lock_guard lock(g_diskHookMutex);
    // The old hook leaves through the swapped argument, so a caller can save it and later restore
    // it.
    std::swap(g_diskHook, hook);
    return hook;
}

BOOL SHGetSpecialFolderPath(HWND, std::u16string& path, int csidl, BOOL create) {
    switch (csidl) {
    case CSIDL_PROGRAMS:
        path = u"\\Windows\\Start Menu\\Programs";
        break;
    case CSIDL_PERSONAL:
        path = u"\\My Documents";
        break;
    case CSIDL_STARTMENU:
        path = u"\\Windows\\Start Menu";
        break;
    case CSIDL_WINDOWS:
        path = u"\\Windows";
        break;
    case CSIDL_PROGRAM_FILES:
        path = u"\\Program Files";
        break;
    default:
        // An unknown csidl leaves `path` as it was.
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    // When creation fails, `path` has already been set and FALSE is returned with the last error
    // from CreateDirectoryTree.
    if (create && !CreateDirectoryTree(path))
        return FALSE;
    return TRUE;
}

std::u16string GetTempPath() {
    // The creation result is ignored; the path is returned even if the folder could not be made.
    CreateDirectoryTree(u"\\Temp");
    return u"\\Temp\\";
}

std::u16string GetModuleFileName(HMODULE module) {
    if (module)
        return {};
    return GetDeviceConfigValue("program", kDefaultProgramPath);
}

std::vector<std::u16string> GetStorageCardNames() {
    std::vector<std::u16string> names;
    for (auto& name : GetDeviceConfigValues("storage-card")) {
        // Names that would not stay one folder under the root are skipped, as are names equal to
        // one already accepted apart from case; the first spelling wins.
        if (name.empty() || name.find_first_of(u"\\/") != std::u16string::npos || name == u"." ||
            name == u"..")
            continue;
        if (std::any_of(names.begin(), names.end(), [&](const auto& n) { return EqualsNoCase(n, name); }))
            continue;
        const fs::path host = DevicePathToHost(u"\\" + name);
        if (IsFolder(host))
            names.push_back(Utf8ToWide(host.filename().native())); // as the folder is spelt
    }
    return names;
}

HANDLE FindFirstFlashCard(WIN32_FIND_DATA* data) {
    std::vector<WIN32_FIND_DATA> cards;
    for (auto& name : GetStorageCardNames()) {
        struct stat st;
        if (StatPath(DevicePathToHost(u"\\" + name), st)) {
            cards.push_back(MakeFindData(std::move(name), st));
            // TEMPORARY marks each record as a card folder. The search shares the find table, so
            // FindClose and FindNextFile work on it.
            cards.back().dwFileAttributes |= FILE_ATTRIBUTE_TEMPORARY;
        }
    }
    if (cards.empty()) {
        // With no cards the error is ERROR_NO_MORE_FILES, not the ERROR_FILE_NOT_FOUND of
        // FindFirstFile.
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return OpenFind(std::move(cards), data);
}

BOOL FindNextFlashCard(HANDLE find, WIN32_FIND_DATA* data) {
    return NextFind(find, data);
}
