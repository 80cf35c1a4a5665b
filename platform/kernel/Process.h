// Starting other programs. The platform's browser ("iexplore.exe"), media player ("wmplayer.exe")
// and the shell's "open" verb are host commands: $NUVRA_BROWSER, $NUVRA_PLAYER and $NUVRA_OPEN
// (split at blanks, never given to a shell), each `xdg-open` by default. They get the command line
// as their one argument, without its enclosing quotes; a device path becomes its host path. The
// browser starts only for a web address, and no host program for an argument that begins with "-". A
// device program (a .exe under the device root) starts with its command line split into
// arguments. Children are reaped when they end; a start that fails is reported.
#pragma once

#include "platform/window/Window.h"

#include <string>
#include <string_view>
#include <vector>

struct PROCESS_INFORMATION {
    HANDLE hProcess = nullptr; // signalled when the program ends; close it
    HANDLE hThread = nullptr;  // none here
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};
constexpr DWORD CREATE_NEW_CONSOLE = 0x10;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

BOOL CreateProcess(LPCWSTR image, LPCWSTR commandLine, void* processAttributes, void* threadAttributes,
                   BOOL inheritHandles, DWORD flags, void* environment, LPCWSTR currentDirectory,
                   void* startupInfo, PROCESS_INFORMATION* info);
// STILL_ACTIVE while the program runs.
BOOL GetExitCodeProcess(HANDLE process, DWORD* code);

struct SHELLEXECUTEINFO {
    DWORD cbSize = sizeof(SHELLEXECUTEINFO);
    ULONG fMask = 0;
    HWND hwnd = nullptr;
    LPCWSTR lpVerb = nullptr; // null or "open"
    LPCWSTR lpFile = nullptr; // a device path (a program, a document or a .lnk) or an address
    LPCWSTR lpParameters = nullptr;
    LPCWSTR lpDirectory = nullptr;
    int nShow = 0;
    HINSTANCE hInstApp = nullptr; // > 32 on success, else an error code
    HANDLE hProcess = nullptr;    // with SEE_MASK_NOCLOSEPROCESS
};
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x40;
// A shortcut starts its target with the shortcut's arguments followed by lpParameters.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);

enum class HostProgram { Browser, Player, Open };
std::vector<std::string> HostCommand(HostProgram program);
// An absolute http or https address with a well-formed host. The browser is given these, and
// the device's own documents by their device path; links from feeds and pages only these.
bool IsWebAddress(std::u16string_view address);
// Blanks separate arguments, double quotes group them (and are dropped).
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
