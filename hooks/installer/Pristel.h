// The reader's installation hooks: the Start-menu shortcut and Start-screen icon after a clean
// install, and at uninstall the offer to delete the user's data, then removal of both.
#pragma once

#include "hooks/installer/SetupHooks.h"
#include "platform/files/Registry.h"

#include <string>

namespace pristel {

constexpr size_t kPathChars = 300; // every path is built within this many characters

// The reader's install folder ("<Program Files>\Nuvra\"), held by the library; false when the
// platform cannot name its Program Files folder.
bool GetInstallFolder();
const std::u16string& InstallFolder();
bool IsPocketPC();
bool IsStartScreenPlatform();
void SetStartScreenIcon(bool create);
void SetStartMenuShortcut(HWND parent, LPCWSTR installFolder, bool create);
bool ReadSettingString(HKEY root, LPCWSTR key, LPCWSTR name, std::u16string& out);
bool HasUserDataPath();
bool AskDeleteUserData();
// Removes the data-folder root named by GRSSPATH, but only a root that ends in "Nuvra2\" and
// holds the RSS folder; anything else removes nothing. True when it removed a tree.
bool DeleteUserData();
void RemoveFolderTree(const std::u16string& folder);

// "%s\%s" of two parts, failing (false) instead of cutting when the result would not fit in
// kPathChars characters with its terminator.
bool JoinPath(std::u16string& out, std::u16string_view first, std::u16string_view second);

} // namespace pristel
