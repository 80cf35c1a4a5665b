// Shortcut (.lnk) files: one line "<n>#<target>", n being the number of characters after '#'; the
// target is the device path of the program or document, in double quotes when followed by
// arguments or holding blanks. Written as UTF-8.
#pragma once

#include "platform/kernel/Types.h"

#include <optional>
#include <string>
#include <string_view>

struct ShortcutTarget {
    std::u16string path;      // a device path
    std::u16string arguments; // empty when none
};

// Writes (or replaces) a shortcut; false when the file cannot be written.
bool CreateShortcutFile(std::u16string_view shortcutPath, std::u16string_view targetPath,
                        std::u16string_view arguments = {});
// The target of a shortcut; none when the file is missing or is not a shortcut.
std::optional<ShortcutTarget> ReadShortcutFile(std::u16string_view shortcutPath);

// The platform's calls. SHCreateShortcut's target may already carry arguments after a quoted path.
BOOL SHCreateShortcut(LPCWSTR shortcutPath, LPCWSTR target);
// The target (quoted, with its arguments, as stored) into `target`; FALSE when it does not fit.
BOOL SHGetShortcutTarget(LPCWSTR shortcutPath, LPWSTR target, int maxChars);
