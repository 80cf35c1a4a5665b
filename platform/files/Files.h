// The platform's file-system calls on device paths ("\Program Files\Nuvra\"), carried out under
// the device root. Every call sets the last error (platform/kernel/Error.h) when it fails.
#pragma once

#include "platform/kernel/Types.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr DWORD MAX_PATH = 260;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
// A symbolic link: its other attributes are those of what it leads to (a link that leads nowhere is
// a file). Whoever removes a tree removes such an entry itself, never what it leads to.
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// 100-nanosecond intervals since 1 January 1601 UTC.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    DWORD dwOID = 0;
    std::u16string cFileName; // the name only, without folder

    ULONGLONG FileSize() const { return (static_cast<ULONGLONG>(nFileSizeHigh) << 32) | nFileSizeLow; }
    bool IsDirectory() const { return (dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsLink() const { return (dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    // A folder to go into when a tree is walked: a link to a folder is not one.
    bool IsFolderToEnter() const { return IsDirectory() && !IsLink(); }
};

// Finds the entries of one folder whose names match the last component of `pattern` ("*" any run,
// "?" one character, without regard to case; "*.*" matches every name). "." and ".." are never
// reported. Without wildcards the one entry of that name is found. Entries come in name order.
HANDLE FindFirstFile(std::u16string_view pattern, WIN32_FIND_DATA* data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);
// Every entry a find with `pattern` reports (empty when nothing matches).
std::vector<WIN32_FIND_DATA> FindAllFiles(std::u16string_view pattern);
// Matching rule of the finds, exposed for callers that filter names themselves.
bool MatchesFilePattern(std::u16string_view name, std::u16string_view pattern);

DWORD GetFileAttributes(std::u16string_view path);
// Only FILE_ATTRIBUTE_READONLY is kept (as the owner's write permission); others are accepted.
BOOL SetFileAttributes(std::u16string_view path, DWORD attributes);
BOOL GetDeviceFileSize(std::u16string_view path, ULONGLONG* size);

// Fails with ERROR_ALREADY_EXISTS when the folder exists, ERROR_PATH_NOT_FOUND without a parent.
BOOL CreateDirectory(std::u16string_view path, void* security = nullptr);
// Creates every missing folder of the path; TRUE when the folder exists afterwards.
BOOL CreateDirectoryTree(std::u16string_view path);
// Read-only files and folders are not deleted (ERROR_ACCESS_DENIED), as on the platform.
BOOL DeleteFile(std::u16string_view path);
// Only an empty folder; never the device root.
BOOL RemoveDirectory(std::u16string_view path);
// True when the path itself is a symbolic link; the link is then deleted, never what it leads to.
bool RemoveIfLink(std::u16string_view path);
// Moves or renames a file or folder; fails when the target exists (a change of letter case only is
// a rename of the same entry).
BOOL MoveFile(std::u16string_view source, std::u16string_view target);
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 1;
// MoveFile; with MOVEFILE_REPLACE_EXISTING a file of the target's name is replaced in one step, so
// the target is never missing on the way (a folder is never replaced: ERROR_ACCESS_DENIED).
BOOL MoveFileEx(std::u16string_view source, std::u16string_view target, DWORD flags);
// Copies a file. With failIfExists an existing target fails (ERROR_FILE_EXISTS); otherwise it is
// replaced unless it is read-only.
BOOL CopyFile(std::u16string_view source, std::u16string_view target, BOOL failIfExists);

// Free space of the volume that holds `path` (the nearest existing folder when the path does not
// exist yet). Any out pointer may be null.
BOOL GetDiskFreeSpaceEx(std::u16string_view path, ULONGLONG* freeToCaller, ULONGLONG* totalBytes,
                        ULONGLONG* totalFreeBytes);
// Tests replace the free-space query. Returns the previous hook; an empty hook restores statvfs.
using DiskSpaceHook = std::function<BOOL(std::u16string_view path, ULONGLONG* freeToCaller,
                                         ULONGLONG* totalBytes, ULONGLONG* totalFreeBytes)>;
DiskSpaceHook SetDiskSpaceHook(DiskSpaceHook hook);

// Special folders (no final backslash).
constexpr int CSIDL_PROGRAMS = 0x0002;      // \Windows\Start Menu\Programs
constexpr int CSIDL_PERSONAL = 0x0005;      // \My Documents
constexpr int CSIDL_STARTMENU = 0x000B;     // \Windows\Start Menu
constexpr int CSIDL_WINDOWS = 0x0024;       // \Windows
constexpr int CSIDL_PROGRAM_FILES = 0x0026; // \Program Files
// FALSE for a folder the device does not have; with `create` the folder is made when missing.
BOOL SHGetSpecialFolderPath(HWND owner, std::u16string& path, int csidl, BOOL create);
// The temporary folder "\Temp\" (with the final backslash); created when missing.
std::u16string GetTempPath();
// The device path of a module's file; the program's own path for none: the device configuration's
// "program", else \Program Files\Nuvra\Veltrano.exe. Empty for other modules.
std::u16string GetModuleFileName(HMODULE module);

// Storage cards: folders of the device root named as "storage-card" in the device configuration
// that exist. The find data names the card's folder; close the search with FindClose.
HANDLE FindFirstFlashCard(WIN32_FIND_DATA* data);
BOOL FindNextFlashCard(HANDLE find, WIN32_FIND_DATA* data);
std::vector<std::u16string> GetStorageCardNames();
