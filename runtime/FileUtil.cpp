/*
 * Folder-level helpers over the platform's file calls. Folder paths get a final backslash from
 * WithBackslash before names are appended, and folder comparisons use Canonical, the form the file
 * layer resolves. MoveFolderTree is the core mover; MoveFolderTreeWhole undoes it from its record
 * of moved files, and MoveFolderTreeAndDelete deletes the source only after a complete move. The
 * deleting helpers refuse an empty path and the device root.
 */
#include "runtime/FileUtil.h"

#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "runtime/RegData.h"

#include <ranges>

namespace {

// HasFreeStorage divides free bytes by this, so free space is counted in whole megabytes.
constexpr ULONGLONG kMegabyte = 1048576;
constexpr ULONGLONG kMinimumFreeMegabytes = 3;

std::u16string WithBackslash(std::u16string_view folder) {
    std::u16string s(folder);
    // An empty folder becomes "\", so a name appended to it lands in the root.
    if (s.empty() || s.back() != u'\\')
        s += u'\\';
    return s;
}

// The device path as the file layer resolves it ("\" for the root), for comparing folders.
std::u16string Canonical(std::u16string_view path) {
    return HostPathToDevice(DevicePathToHost(path));
}

bool IsRootOrInvalid(std::u16string_view folder) {
    if (folder.empty())
        return true;
    const std::u16string canonical = Canonical(folder);
    // A path that does not resolve (empty canonical form) counts as invalid, so the deleting
    // helpers leave it alone.
    return canonical.empty() || canonical == u"\\";
}

// True when `inner` is `outer` or lies inside it.
bool IsWithin(std::u16string_view inner, std::u16string_view outer) {
    const std::u16string in = Canonical(inner), out = Canonical(outer);
    if (in.empty() || out.empty())
        return false;
    // Every path lies within the root; otherwise equal paths match regardless of case.
    if (out == u"\\" || EqualsNoCase(in, out))
        return true;
    // The character after the prefix must be a separator, so "\A\Bc" is not inside "\A\B" although
    // it starts with it.
    return in.size() > out.size() && in[out.size()] == u'\\' &&
           EqualsNoCase(std::u16string_view(in).substr(0, out.size()), out);
}

} // namespace

bool FileExists(std::u16string_view path) {
    WIN32_FIND_DATA fd;
    // A wildcard path counts as existing when any entry matches it.
    HANDLE find = FindFirstFile(path, &fd);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

void CreateFolderPath(std::u16string_view path) {
    if (!path.empty())
        CreateDirectoryTree(path);
}

ULONGLONG GetFolderSize(std::u16string_view folder, bool recurse) {
    const std::u16string base = WithBackslash(folder);
    ULONGLONG total = 0;
    // Sizes of files directly in the folder are summed; with recurse each directory entry adds its
    // own total.
    for (const auto& entry : FindAllFiles(base + u"*")) {
        if (!entry.IsDirectory())
            total += entry.FileSize();
        else if (recurse)
            total += GetFolderSize(base + entry.cFileName, true);
    }
    return total;
}

bool MoveFolderTree(std::u16string_view source, std::u16string_view target, MovedFiles* moved) {
    // Checked before anything is created: a target inside the source would be among the entries
    // being moved.
    if (source.empty() || target.empty() || IsWithin(target, source))
        return false;
    const std::u16string from = WithBackslash(source), to = WithBackslash(target);
    // The source must exist as a folder; a file path is refused.
    const DWORD attributes = GetFileAttributes(from);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Creation failures are not checked here; they show up as failing moves below.
    CreateFolderPath(to);
    bool allMoved = true;
    for (const auto& entry : FindAllFiles(from + u"*")) {
        const std::u16string src = from + entry.cFileName, dst = to + entry.cFileName;
        if (entry.IsFolderToEnter()) {
            // allMoved stands on the right so every entry is still tried after a failure, while
            // one failed sub-folder makes the whole result false.
            allMoved = MoveFolderTree(src, dst, moved) && allMoved;
        } else {
            // An existing file of the same name is deleted first so the move replaces it.
            DeleteFile(dst);
            const bool ok = MoveFile(src, dst);
            // Only successful moves are recorded, which is exactly the set a rollback must return.
            if (ok && moved)
                moved->emplace_back(src, dst);
            allMoved = ok && allMoved;
        }
    }
    return allMoved;
}

bool MoveFolderTreeWhole(std::u16string_view source, std::u16string_view target) {
    MovedFiles moved;
    if (MoveFolderTree(source, target, &moved))
        return true;
    // Rolled back newest first, each file from its target back to its source; folders created in
    // the target stay, and the answer is false either way.
    for (const auto& [from, to] : std::views::reverse(moved))
        MoveFile(to, from);
    return false;
}

bool MoveFolderTreeAndDelete(std::u16string_view source, std::u16string_view target) {
    if (!MoveFolderTree(source, target))
        return false;
    DeleteFolderTree(source);
    return true;
}

void DeleteFolderContents(std::u16string_view folder) {
    if (IsRootOrInvalid(folder))
        return;
    const std::u16string base = WithBackslash(folder);
    // Sub-folders go through DeleteFolderTree, so each one gets the same root and link checks.
    for (const auto& entry : FindAllFiles(base + u"*")) {
        if (entry.IsFolderToEnter())
            DeleteFolderTree(base + entry.cFileName);
        else
            DeleteFile(base + entry.cFileName);
    }
}

void DeleteFolderTree(std::u16string_view folder) {
    if (IsRootOrInvalid(folder))
        return;
    // A link is removed itself: what it leads to may lie outside the device.
    if (RemoveIfLink(folder))
        return;
    DeleteFolderContents(folder);
    RemoveDirectory(folder);
}

ULONGLONG GetDiskSpace(std::u16string_view path, bool available) {
    ULONGLONG freeToCaller = 0, total = 0;
    if (!GetDiskFreeSpaceEx(path, &freeToCaller, &total, nullptr))
        return 0;
    return available ? freeToCaller : total;
}

bool HasFreeStorage() {
    ULONGLONG totalFree = 0;
    // Uses the volume's total free bytes, not the caller's share; a failed query counts as no free
    // storage. E.g. 3.5 MB free gives 3, which passes; 2.9 MB gives 2, which does not.
    if (!GetDiskFreeSpaceEx(CRegData::GetInstance().GetRssPath(), nullptr, nullptr, &totalFree))
        return false;
    return totalFree / kMegabyte >= kMinimumFreeMegabytes;
}

std::u16string GetModuleFolder() {
    const std::u16string path = GetModuleFileName(nullptr);
    const auto sep = path.find_last_of(u'\\');
    // Keeps the backslash; a path without one gives an empty folder.
    return sep == std::u16string::npos ? std::u16string() : path.substr(0, sep + 1);
}

std::u16string GetProgramFilesFolder() {
    std::u16string folder;
    // The fixed path is used only when the platform query fails.
    if (!SHGetSpecialFolderPath(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE))
        folder = u"\\Program Files";
    return folder;
}

bool IsContainedRelativePath(std::u16string_view path, bool allowEmpty) {
    bool anyPart = false;
    size_t start = 0;
    // The <= lets the loop visit the part after a final separator: "a\" has parts "a" and an empty
    // one, and "" has one empty part.
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = path.size();
        const auto part = path.substr(start, end - start);
        if (!part.empty()) {
            // A part of only dots and blanks is rejected, e.g. "..", ". ." or "..."; "a.b" passes.
            if (part.find_first_not_of(u". ") == std::u16string_view::npos)
                return false;
            anyPart = true;
        }
        // After the last part, start passes the size and the loop ends.
        start = end + 1;
    }
    // E.g. "\" alone has only empty parts and passes only with allowEmpty.
    return anyPart || allowEmpty;
}
