/*
 * Implements the installer hooks. After a clean install they add a Start-screen icon key where the
 * platform has one, and a quoted Start-menu shortcut. At uninstall they offer to delete the user's
 * data, then remove both. Paths are built by JoinPath within kPathChars characters and are refused
 * rather than cut. The reader's settings key drives the data deletion: GRSSPATH names the folder
 * and GASKCLEANDB gives the question shown. GetInstallFolder fills a shared folder string that
 * SetStartScreenIcon then reads.
 */
#include "hooks/installer/Pristel.h"

#include "platform/files/Files.h"
#include "platform/files/Shortcut.h"
#include "platform/kernel/OsVersion.h"
#include "platform/window/MessageBox.h"

#include <array>

#define PRISTEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace pristel {
namespace {

constexpr char16_t kAppTitle[] = u"Nuvra Zavive";
constexpr char16_t kSettingsKey[] = u"Software\\Nuvra\\Nuvra2";
constexpr char16_t kStartScreenKey[] = u"Security\\Shell\\StartInfo\\Start\\Nuvra Zavive.lnk";
constexpr char16_t kShortcutName[] = u"Nuvra Zavive.lnk";
constexpr char16_t kProgramName[] = u"Veltrano.exe";
constexpr char16_t kIconName[] = u"AppIcon.png";
constexpr size_t kSettingBytes = 2048;

// Filled by GetInstallFolder and read by SetStartScreenIcon and InstallFolder; it stays empty
// until a call succeeds.
std::u16string g_installFolder;

} // namespace

// Example: a 200-character first part allows a second part of up to 98 characters, since 200 + 1 +
// 98 + 1 = 300; on failure out keeps its old contents.
bool JoinPath(std::u16string& out, std::u16string_view first, std::u16string_view second) {
    if (first.size() + 1 + second.size() + 1 > kPathChars)
        return false;
    out.assign(first);
    out += u'\\';
    out += second;
    return true;
}

bool GetInstallFolder() {
    std::u16string programFiles;
    if (!SHGetSpecialFolderPath(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE) || programFiles.empty())
        return false;
    return JoinPath(g_installFolder, programFiles, u"\\Nuvra\\");
}

const std::u16string& InstallFolder() {
    return g_installFolder;
}

// A failed platform-type query counts as not a PocketPC.
bool IsPocketPC() {
    std::array<char16_t, 80 / sizeof(char16_t)> type{};
    if (!SystemParametersInfo(SPI_GETPLATFORMTYPE, sizeof(type), type.data(), 0))
        return false;
    return std::u16string_view(type.data()) == u"PocketPC";
}

// True only on version 5 with a minor number above 1, and an Aku string whose first character,
// after one leading dot if present, is above '4': ".5.0" passes and "4.1" does not. A key that had
// to be created, or a value that is not a string, gives false.
bool IsStartScreenPlatform() {
    OSVERSIONINFO version;
    if (!GetVersionEx(&version) || version.dwMajorVersion != 5 || version.dwMinorVersion <= 1)
        return false;
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SYSTEM\\Versions", 0, nullptr, 0, 0, nullptr, &key,
                       &disposition) != ERROR_SUCCESS)
        return false;
    std::array<char16_t, 80 / sizeof(char16_t)> aku{};
    DWORD type = 0, bytes = sizeof(aku) - sizeof(char16_t);
    const LONG read =
        RegQueryValueEx(key, u"Aku", nullptr, &type, reinterpret_cast<BYTE*>(aku.data()), &bytes);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ)
        return false;
    const char16_t first = aku[0] == u'.' ? aku[1] : aku[0];
    return first > u'4';
}

// Removal deletes the whole key; creation sets its Icon value, and leaves the key without one when
// the install folder cannot be named.
void SetStartScreenIcon(bool create) {
    if (!create) {
        RegDeleteKey(HKEY_LOCAL_MACHINE, kStartScreenKey);
        return;
    }
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kStartScreenKey, 0, nullptr, 0, 0, nullptr, &key, &disposition) !=
        ERROR_SUCCESS)
        return;
    std::u16string icon;
    // The size counts the terminator, so a 30-character path is written as 62 bytes.
    if (GetInstallFolder() && JoinPath(icon, g_installFolder, kIconName))
        RegSetValueEx(key, u"Icon", 0, REG_SZ, reinterpret_cast<const BYTE*>(icon.c_str()),
                      static_cast<DWORD>((icon.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// The shortcut sits in Programs on a PocketPC and in the Start menu elsewhere; removing it needs
// no install folder.
void SetStartMenuShortcut(HWND, LPCWSTR installFolder, bool create) {
    std::u16string menuFolder;
    if (!SHGetSpecialFolderPath(nullptr, menuFolder, IsPocketPC() ? CSIDL_PROGRAMS : CSIDL_STARTMENU, FALSE))
        return;
    std::u16string shortcut;
    if (!JoinPath(shortcut, menuFolder, kShortcutName))
        return;
    if (!create) {
        DeleteFile(shortcut);
        return;
    }
    std::u16string program;
    // Room must remain for the two quotes and a terminator; without an install folder no shortcut
    // is made.
    if (!installFolder || !JoinPath(program, installFolder, kProgramName) ||
        program.size() + 2 + 1 > kPathChars)
        return;
    const std::u16string target = u"\"" + program + u"\"";
    SHCreateShortcut(shortcut.c_str(), target.c_str());
}

// Only a REG_SZ value of at most 1023 characters reads as true; on false, out is left unchanged.
bool ReadSettingString(HKEY root, LPCWSTR keyName, LPCWSTR name, std::u16string& out) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, keyName, 0, 0, &key) != ERROR_SUCCESS)
        return false;
    std::array<char16_t, kSettingBytes / sizeof(char16_t)> buffer{};
    DWORD type = 0, bytes = sizeof(buffer) - sizeof(char16_t); // always room for a terminator
    const LONG read =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ)
        return false;
    out.assign(buffer.data());
    return true;
}

bool HasUserDataPath() {
    std::u16string path;
    return ReadSettingString(HKEY_CURRENT_USER, kSettingsKey, u"GRSSPATH", path);
}

// The question text is the GASKCLEANDB setting; without it nothing is asked and the data stays.
// Only a Yes answer returns true.
bool AskDeleteUserData() {
    std::u16string question;
    if (!ReadSettingString(HKEY_CURRENT_USER, kSettingsKey, u"GASKCLEANDB", question))
        return false;
    return MessageBox(GetForegroundWindow(), question.c_str(), kAppTitle, MB_YESNO | MB_ICONEXCLAMATION) ==
           IDYES;
}

bool DeleteUserData() {
    std::u16string rssPath;
    if (!ReadSettingString(HKEY_CURRENT_USER, kSettingsKey, u"GRSSPATH", rssPath))
        return false;
    // The RSS folder lies directly in the data-folder root "...\Nuvra2\": only that shape names a
    // root. Anything else ("\RSSCard\...", a path without the RSS folder) could name far more than
    // the reader's data, so nothing is removed.
    std::u16string_view root(rssPath);
    // Example: "\Storage\Nuvra2\RSS\" trims to "\Storage\Nuvra2\" and passes; "\Storage\RSS\"
    // trims to "\Storage\" and fails.
    if (root.ends_with(u"RSS\\"))
        root.remove_suffix(4);
    else if (root.ends_with(u"RSS"))
        root.remove_suffix(3);
    else
        return false;
    if (!root.ends_with(u"\\Nuvra2\\"))
        return false;
    RemoveFolderTree(std::u16string(root));
    return true;
}

// The folder must end in a backslash, because names are appended to it directly; its contents go
// first so that the folder is empty for RemoveDirectory.
void RemoveFolderTree(const std::u16string& folder) {
    // A link is removed itself: what it leads to may lie outside the device.
    if (RemoveIfLink(folder))
        return;
    std::u16string pattern = folder + u"*";
    // A pattern that is too long stops here and leaves the folder in place.
    if (pattern.size() + 1 > kPathChars)
        return;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::u16string name(data.cFileName);
            if (name == u"." || name == u"..")
                continue;
            const std::u16string path = folder + name;
            if (path.size() + 2 > kPathChars)
                continue; // a name that does not fit is left alone rather than cut
            if (data.IsFolderToEnter())
                RemoveFolderTree(path + u"\\");
            else
                DeleteFile(path);
        } while (FindNextFile(find, &data));
        FindClose(find);
    }
    RemoveDirectory(folder);
}

} // namespace pristel

using namespace pristel;

// Install_Init and Uninstall_Exit only let the installer continue.
PRISTEL_EXPORT codeINSTALL_INIT Install_Init(HWND, BOOL, BOOL, LPCWSTR) {
    return codeINSTALL_INIT_CONTINUE;
}

PRISTEL_EXPORT codeINSTALL_EXIT Install_Exit(HWND parent, LPCWSTR installDir, WORD failedDirs,
                                             WORD failedFiles, WORD failedRegKeys, WORD failedRegValues,
                                             WORD failedShortcuts) {
    // Any failure count asks the installer to undo the install, and no icon or shortcut is made.
    if (failedDirs || failedFiles || failedRegKeys || failedRegValues || failedShortcuts)
        return codeINSTALL_EXIT_UNINSTALL;
    if (IsPocketPC() && IsStartScreenPlatform())
        SetStartScreenIcon(true);
    SetStartMenuShortcut(parent, installDir, true);
    return codeINSTALL_EXIT_DONE;
}

PRISTEL_EXPORT codeUNINSTALL_INIT Uninstall_Init(HWND parent, LPCWSTR installDir) {
    // Data deletion is offered before the icon and shortcut are removed; the result is Continue
    // whatever each step did.
    if (HasUserDataPath() && AskDeleteUserData())
        DeleteUserData();
    if (IsPocketPC() && IsStartScreenPlatform())
        SetStartScreenIcon(false);
    SetStartMenuShortcut(parent, installDir, false);
    return codeUNINSTALL_INIT_CONTINUE;
}

PRISTEL_EXPORT codeUNINSTALL_EXIT Uninstall_Exit(HWND) {
    return codeUNINSTALL_EXIT_DONE;
}
