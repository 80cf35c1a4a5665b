/*
 * Starts programs for CreateProcess and ShellExecuteEx by sending each request either to a host
 * command or to an executable under the device root. Start chooses the route: image names of the
 * platform's browser or player go to StartHostProgram, which passes one unquoted argument, and
 * everything else goes to StartDeviceProgram, which splits the command line into arguments. Both
 * routes launch through Spawn. Spawn enters each child's event handle in a process-wide map that
 * GetExitCodeProcess reads. A detached thread waits for the child, stores its exit code under the
 * map's mutex and then signals the event.
 */
#include "platform/kernel/Process.h"

#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/files/Shortcut.h"
#include "platform/kernel/Error.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Held by both the map and the reaper thread through shared_ptr, so the exit code outlives either
// one. It reads STILL_ACTIVE until the reaper stores the real code.
struct Child {
    DWORD exitCode = STILL_ACTIVE;
};

std::mutex g_childrenMutex;
// Allocated once and never freed, so the map is never destroyed during static destruction.
std::map<HANDLE, std::shared_ptr<Child>>& Children() {
    static auto* const children = new std::map<HANDLE, std::shared_ptr<Child>>;
    return *children;
}

bool EndsWithNoCase(std::u16string_view s, std::u16string_view suffix) {
    return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::u16string_view FileNameOf(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// Trims only spaces, not tabs, then strips one pair of enclosing double quotes. `"a b"` gives `a
// b`, while a lone `"` stays as it is.
std::u16string_view Unquote(std::u16string_view s) {
    while (!s.empty() && s.front() == u' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ')
        s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"')
        s = s.substr(1, s.size() - 2);
    return s;
}

// A web address, or a device path naming a file of the device (a document the program shows).
bool IsBrowserTarget(std::u16string_view target) {
    if (IsWebAddress(target))
        return true;
    // Only device paths with a leading backslash are checked on disk. The error_code form of
    // is_regular_file makes a failed lookup return false instead of throwing.
    if (target.empty() || target.front() != u'\\')
        return false;
    std::error_code error;
    const std::filesystem::path host = DevicePathToHost(target);
    return !host.empty() && std::filesystem::is_regular_file(host, error);
}

// A device path as the host sees it; anything else (an address) as it stands.
bool HostArgument(std::u16string_view arg, std::string& out) {
    // A device path that maps to no host path fails the call rather than being passed on as
    // written.
    if (!arg.empty() && arg.front() == u'\\') {
        const auto host = DevicePathToHost(arg);
        if (host.empty())
            return false;
        out = host.string();
        return true;
    }
    out = WideToUtf8(arg);
    return true;
}

// Starts argv[0] (searched in PATH when it has no slash) and a reaper for it.
BOOL Spawn(const std::vector<std::string>& args, PROCESS_INFORMATION* info) {
    // The pointers refer into args, which must outlive the spawn call. posix_spawnp requires argv
    // to end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (err != 0) {
        // ENOENT, a program not found on PATH, maps to ERROR_FILE_NOT_FOUND; any other errno value
        // goes through ErrorFromErrno.
        SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(err));
        return FALSE;
    }
    // A manual-reset, initially unsignalled event stands in for the process handle. Once the child
    // ends it stays signalled for every waiter.
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    auto child = std::make_shared<Child>();
    {
        std::lock_guard lock(g_childrenMutex);
        Children()[done] = child;
    }
    std::thread([pid, done, child] {
        int status = 0;
        // Retries waitpid when a signal interrupts it. On any other failure status stays 0, which
        // WIFEXITED accepts, so the exit code reads as 0.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(g_childrenMutex);
            // Written under the same mutex that GetExitCodeProcess holds while reading. A child
            // that did not exit normally, such as one killed by a signal, reports 0xFFFFFFFF.
            child->exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 0xFFFFFFFFu;
        }
        SetEvent(done); // fails harmlessly when the caller closed the handle
    }).detach();
    // Without info no caller could wait on the event, so the handle is closed at once while the
    // child keeps running.
    if (info) {
        *info = PROCESS_INFORMATION{done, nullptr, static_cast<DWORD>(pid), 0};
    } else {
        CloseHandle(done);
    }
    return TRUE;
}

BOOL StartHostProgram(HostProgram program, std::u16string_view commandLine, PROCESS_INFORMATION* info) {
    std::vector<std::string> args = HostCommand(program);
    // Only the outer spaces and one pair of enclosing quotes are removed, so a command line with
    // blanks inside still becomes a single argument.
    const std::u16string_view target = Unquote(commandLine);
    std::string arg;
    // The browser gets web addresses and documents of the device; no host program gets an
    // argument it would read as an option.
    if ((program == HostProgram::Browser && !IsBrowserTarget(target)) || !HostArgument(target, arg) ||
        arg.starts_with('-')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // HostCommand's words come first, so the target is always the last argument.
    args.push_back(arg);
    return Spawn(args, info);
}

// A program under the device root, with its command line split into arguments.
BOOL StartDeviceProgram(std::u16string_view image, std::u16string_view commandLine,
                        PROCESS_INFORMATION* info) {
    const auto host = DevicePathToHost(image);
    // X_OK requires the mapped file to be executable by this process. A missing file and a
    // non-executable one both report ERROR_FILE_NOT_FOUND.
    if (host.empty() || ::access(host.c_str(), X_OK) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::vector<std::string> args{host.string()};
    for (const std::u16string& a : SplitCommandLine(commandLine)) {
        std::string mapped;
        // Each argument that begins with a backslash becomes its host path. One that maps to
        // nothing is passed on as its UTF-8 text.
        args.push_back(HostArgument(a, mapped) ? mapped : WideToUtf8(a));
    }
    return Spawn(args, info);
}

bool PlatformProgram(std::u16string_view image, HostProgram& program) {
    // Compared by file name only and without case, so \Windows\IExplore.EXE counts as the browser
    // whatever its directory.
    const std::u16string name = MakeLower(FileNameOf(image));
    if (name == u"iexplore.exe")
        program = HostProgram::Browser;
    else if (name == u"wmplayer.exe")
        program = HostProgram::Player;
    else
        return false;
    return true;
}

BOOL Start(std::u16string_view image, std::u16string_view commandLine, PROCESS_INFORMATION* info) {
    HostProgram program;
    if (PlatformProgram(image, program))
        return StartHostProgram(program, commandLine, info);
    return StartDeviceProgram(image, commandLine, info);
}

} // namespace

// The scheme prefix is matched without case. After that, a control character anywhere in the
// address (below 0x20, or DEL) rejects the whole address.
bool IsWebAddress(std::u16string_view address) {
    size_t at = 0;
    if (EqualsNoCase(address.substr(0, 7), u"http://"))
        at = 7;
    else if (EqualsNoCase(address.substr(0, 8), u"https://"))
        at = 8;
    else
        return false;
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    for (char16_t c : address)
        if (c < 0x20 || c == 0x7F)
            return false;
    // The authority: [user@]host[:port], a host of name characters or a bracketed IPv6 address.
    const size_t end = address.find_first_of(u"/?#", at);
    std::u16string_view authority = address.substr(at, end == std::u16string_view::npos ? end : end - at);
    // rfind takes the last @, so everything up to and including it counts as user information and
    // is dropped.
    if (const size_t user = authority.rfind(u'@'); user != std::u16string_view::npos)
        authority.remove_prefix(user + 1);
    std::u16string_view host = authority;
    if (!host.empty() && host.front() == u'[') {
        const size_t close = host.find(u']');
        // An unclosed bracket or empty brackets "[]" reject the address. Inside the brackets only
        // letters, digits, colons and dots pass.
        if (close == std::u16string_view::npos || close == 1)
            return false;
        for (char16_t c : host.substr(1, close - 1))
            if (!(digit(c) || letter(c) || c == u':' || c == u'.'))
                return false;
        host.remove_prefix(close + 1);
        if (!host.empty() && host.front() != u':')
            return false;
        authority = host; // the port, if any, follows
        host = {};
    } else {
        // The host ends at the first colon; what follows is checked as the port below.
        const size_t colon = host.find(u':');
        if (colon != std::u16string_view::npos)
            host = host.substr(0, colon);
        if (host.empty() || host.front() == u'-' || host.front() == u'.')
            return false;
        // Characters at or above 0x80 pass unchecked, so non-ASCII host names are accepted.
        for (char16_t c : host)
            if (!(c >= 0x80 || digit(c) || letter(c) || c == u'-' || c == u'.' || c == u'_'))
                return false;
        authority.remove_prefix(host.size());
    }
    if (!authority.empty()) {
        authority.remove_prefix(1); // the colon
        if (authority.size() > 5)
            return false;
        for (char16_t c : authority)
            if (!digit(c))
                return false;
    }
    return true;
}

std::vector<std::string> HostCommand(HostProgram program) {
    // The variable's value is split like a command line, so quotes can group words that contain
    // blanks. An unset or blank value falls back to xdg-open.
    const char* name = program == HostProgram::Browser  ? "NUVRA_BROWSER"
                       : program == HostProgram::Player ? "NUVRA_PLAYER"
                                                        : "NUVRA_OPEN";
    std::vector<std::string> args;
    if (const char* value = std::getenv(name))
        for (const std::u16string& a : SplitCommandLine(Utf8ToWide(value)))
            args.push_back(WideToUtf8(a));
    if (args.empty())
        args.push_back("xdg-open");
    return args;
}

// `any` records that a quote was seen, so `""` yields one empty argument. `a "b c"d` gives `a` and
// `b cd`. No character escapes a quote.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine) {
    std::vector<std::u16string> out;
    std::u16string current;
    bool inQuotes = false, any = false;
    for (char16_t c : commandLine) {
        if (c == u'"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == u' ' || c == u'\t') && !inQuotes) {
            if (any)
                out.push_back(std::move(current));
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        out.push_back(std::move(current));
    return out;
}

BOOL CreateProcess(LPCWSTR image, LPCWSTR commandLine, void*, void*, BOOL, DWORD, void*, LPCWSTR, void*,
                   PROCESS_INFORMATION* info) {
    // A null command line is treated as an empty one.
    const std::u16string_view line = commandLine ? std::u16string_view(commandLine) : std::u16string_view();
    if (image && *image)
        return Start(image, line, info);
    // Without an image the command line's first word names the program.
    size_t i = 0;
    // Only spaces are skipped here. A quoted first word runs to its closing quote, and an unclosed
    // quote takes the rest of the line.
    while (i < line.size() && line[i] == u' ')
        ++i;
    const size_t start = i;
    if (i < line.size() && line[i] == u'"') {
        const size_t close = line.find(u'"', i + 1);
        i = close == std::u16string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != u' ')
            ++i;
    }
    const std::u16string_view first = Unquote(line.substr(start, i - start));
    if (first.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The one character after the first word is skipped, so for `"app.exe" x` the program receives
    // `x` as its command line.
    return Start(first, i < line.size() ? line.substr(i + 1) : std::u16string_view(), info);
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* code) {
    std::lock_guard lock(g_childrenMutex);
    auto it = Children().find(process);
    // A handle that Spawn did not make, or a null code pointer, gives FALSE without setting the
    // last error.
    if (it == Children().end() || !code)
        return FALSE;
    *code = it->second->exitCode;
    return TRUE;
}

BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) {
    if (!info || !info->lpFile || !*info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto fail = [info](DWORD error) {
        // hInstApp reports failure as a value of 32 or below, since success values start above 32.
        // Error codes above 32 are reported as 31.
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(error <= 32 ? error : 31));
        SetLastError(error);
        return FALSE;
    };
    // Only a null or empty verb, or "open" in any case, is accepted.
    if (info->lpVerb && *info->lpVerb && !EqualsNoCase(info->lpVerb, u"open"))
        return fail(ERROR_NO_ASSOCIATION);
    std::u16string file(Unquote(info->lpFile));
    std::u16string params = info->lpParameters ? info->lpParameters : u"";
    // A shortcut is resolved once. Its target path replaces the file, and its arguments go before
    // the caller's parameters with one space between.
    if (EndsWithNoCase(file, u".lnk")) {
        const auto target = ReadShortcutFile(file);
        if (!target)
            return fail(ERROR_FILE_NOT_FOUND);
        file = target->path;
        if (!target->arguments.empty())
            params = params.empty() ? target->arguments : target->arguments + u" " + params;
    }
    PROCESS_INFORMATION pi;
    BOOL started;
    HostProgram program;
    // Platform program names and .exe paths start as programs with params as their command line.
    // Anything else opens through the host's open command, which is not given params.
    if (PlatformProgram(file, program) || EndsWithNoCase(file, u".exe")) {
        started = Start(file, params, &pi);
    } else {
        // A device path is first checked to exist, so a missing document reports
        // ERROR_FILE_NOT_FOUND; addresses go straight to the open command.
        if (!file.empty() && file.front() == u'\\' && GetFileAttributes(file) == INVALID_FILE_ATTRIBUTES)
            return fail(ERROR_FILE_NOT_FOUND);
        started = StartHostProgram(HostProgram::Open, file, &pi);
    }
    if (!started)
        return fail(GetLastError());
    // 33 is the smallest success value of hInstApp.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(33));
    // Without the flag the caller never receives the handle, so it is closed here; the child keeps
    // running.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = pi.hProcess;
    else
        CloseHandle(pi.hProcess);
    return TRUE;
}
