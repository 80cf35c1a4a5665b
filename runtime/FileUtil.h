// File, folder and storage helpers shared by every part of the reader. Paths are device paths;
// folder arguments may come with or without their final backslash.
#pragma once

#include "platform/kernel/Types.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// True when a file search for the path finds an entry.
bool FileExists(std::u16string_view path);
// Creates every missing folder of the path; failures are ignored. An empty path does nothing.
void CreateFolderPath(std::u16string_view path);
// Bytes in the folder's files, and with `recurse` in its sub-folders too.
ULONGLONG GetFolderSize(std::u16string_view folder, bool recurse);
// Files a move carried, as (from, to).
using MovedFiles = std::vector<std::pair<std::u16string, std::u16string>>;
// Moves every file and sub-folder of `source` into `target` (created when missing), replacing files
// of the same name; the emptied source folders stay. False when the source is missing, when the
// target is the source or lies inside it, or when any entry could not be moved; callers must then
// keep the source. With `moved`, each file that moved is appended, so a caller can put them back.
bool MoveFolderTree(std::u16string_view source, std::u16string_view target, MovedFiles* moved = nullptr);
// MoveFolderTree whole or not at all: when an entry cannot move, the files that did are moved back
// and false is answered, so the source is as it was.
bool MoveFolderTreeWhole(std::u16string_view source, std::u16string_view target);
// MoveFolderTree, then DeleteFolderTree of the source only when everything moved.
bool MoveFolderTreeAndDelete(std::u16string_view source, std::u16string_view target);
// Deletes the folder's contents and then the folder. Read-only files stay (and so does their folder).
// The device root and an empty path are never deleted.
void DeleteFolderTree(std::u16string_view folder);
void DeleteFolderContents(std::u16string_view folder);
// With `available` the bytes free to the caller on the path's volume, else the volume's size;
// 0 when the query fails.
ULONGLONG GetDiskSpace(std::u16string_view path, bool available);
// True when the RSS folder's volume has at least 3 MB free (counted in whole megabytes).
bool HasFreeStorage();
// A relative path (from names that others supplied) whose every part stays inside the folder it is
// joined to: no part is ".", "..", or made only of dots and blanks; empty parts are ignored. With
// `allowEmpty` a path with no part at all (the folder itself) passes.
bool IsContainedRelativePath(std::u16string_view path, bool allowEmpty);
// The program's folder, with its final backslash.
std::u16string GetModuleFolder();
// The platform's Program Files folder, without a final backslash.
std::u16string GetProgramFilesFolder();
