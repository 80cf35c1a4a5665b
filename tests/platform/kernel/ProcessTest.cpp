// Starting the host's programs for the platform's browser, player and "open", and shortcuts.
#include "platform/kernel/Process.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "platform/files/Device.h"
#include "platform/files/Shortcut.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/Kernel.h"
#include "platform/text/Text.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Upper bound, in milliseconds, for each started program to end.
constexpr DWORD kWaitMs = 20000;

// A stand-in program that writes each argument it got on a line of args.txt beside itself.
fs::path MakeRecorder(const fs::path& where) {
    // The script's redirection after the loop rewrites args.txt on every run, and the file exists
    // only once the script has run; owner_all makes it executable.
    fs::create_directories(where.parent_path());
    std::ofstream(where)
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n";
    fs::permissions(where, fs::perms::owner_all);
    return where;
}

// Gives an empty list when args.txt does not exist.
std::vector<std::string> RecordedArgs(const fs::path& recorder) {
    std::ifstream in(recorder.parent_path() / "args.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits for the program to end; its exit code.
DWORD Finish(HANDLE process) {
    // The code starts as STILL_ACTIVE, which is what comes back if the query fails; the handle is
    // closed here, so the caller must not use it afterwards.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, kWaitMs));
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
}

struct StartCase {
    const char* name;
    const char* variable; // the host command it goes through
    const char16_t* image;
    const char16_t* commandLine;
    std::vector<std::string> expected; // the recorder's arguments; "@" stands for the device root
};

// Lets gtest print a case by its name.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class PlatformPrograms : public ::testing::TestWithParam<StartCase> {};

TEST_P(PlatformPrograms, GetOneArgumentWithoutAShell) {
    const StartCase& c = GetParam();
    // The recorder sits in a folder beside the device root, named after it with -bin, and that
    // folder is removed at the end.
    const fs::path recorder = MakeRecorder(nztest::DeviceRoot().parent_path() /
                                           (nztest::DeviceRoot().filename().string() + "-bin") / "recorder");
    // The host command is the recorder followed by --new-tab, so the variable is split into a
    // program and its leading arguments, and expected starts with that option.
    nztest::ScopedEnv env(c.variable, (recorder.string() + " --new-tab").c_str());
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcess(c.image, c.commandLine, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                              nullptr, nullptr, &pi));
    EXPECT_GT(pi.dwProcessId, 0u);
    EXPECT_EQ(0u, Finish(pi.hProcess));
    std::vector<std::string> expected{"--new-tab"};
    for (std::string e : c.expected) {
        // A leading @ becomes the host device root: @/My Documents/Pod cast/ep 1.mp3 turns into
        // that root followed by /My Documents/Pod cast/ep 1.mp3.
        if (e.starts_with("@"))
            e = GetDeviceRoot().string() + e.substr(1);
        expected.push_back(e);
    }
    EXPECT_EQ(expected, RecordedArgs(recorder));
    int status;
    EXPECT_EQ(-1, waitpid(static_cast<pid_t>(pi.dwProcessId), &status, WNOHANG)); // already reaped
    EXPECT_EQ(ECHILD, errno);
    fs::remove_all(recorder.parent_path());
}

// Addresses with spaces, shell characters or brackets must arrive as one unchanged argument; a
// quoted device path loses its quotes and becomes a host path with forward slashes.
const StartCase kStartCases[] = {
    {"BrowserGetsTheAddressAsItStands",
     "NUVRA_BROWSER",
     u"iexplore.exe",
     u"http://example.com/a b?x=1&y=$(id);ls",
     {"http://example.com/a b?x=1&y=$(id);ls"}},
    {"PlayerGetsTheHostPathOfAQuotedDevicePath",
     "NUVRA_PLAYER",
     u"\\Windows\\wmplayer.exe",
     u"\"\\My Documents\\Pod cast\\ep 1.mp3\"",
     {"@/My Documents/Pod cast/ep 1.mp3"}},
    {"ThePlatformNameIsMatchedWithoutCase",
     "NUVRA_BROWSER",
     u"IExplore.EXE",
     u"HTTPS://user@[::1]:8080/x",
     {"HTTPS://user@[::1]:8080/x"}},
    {"PlayerGetsAStreamAddress",
     "NUVRA_PLAYER",
     u"wmplayer.exe",
     u"\"http://a.example/s.mp3\"",
     {"http://a.example/s.mp3"}},
};

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformPrograms, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessStart, FailuresAreReported) {
    // The browser command names a missing program, so starting it fails with ERROR_FILE_NOT_FOUND.
    nztest::ScopedEnv env("NUVRA_BROWSER", "/no/such/browser");
    PROCESS_INFORMATION pi;
    SetLastError(0);
    EXPECT_FALSE(CreateProcess(u"iexplore.exe", u"http://a/", nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &pi));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(CreateProcess(u"\\Program Files\\Missing.exe", u"", nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &pi));
    // A blank command line with no image names nothing to start.
    EXPECT_FALSE(CreateProcess(nullptr, u"   ", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));

    SHELLEXECUTEINFO sei;
    sei.lpFile = u"\\Nowhere\\start.lnk";
    EXPECT_FALSE(ShellExecuteEx(&sei));
    sei.lpFile = u"\\Nowhere\\doc.pdf";
    EXPECT_FALSE(ShellExecuteEx(&sei));
    // With the print verb the document has no handler, reported as ERROR_NO_ASSOCIATION.
    sei.lpVerb = u"print";
    EXPECT_FALSE(ShellExecuteEx(&sei));
    EXPECT_EQ(ERROR_NO_ASSOCIATION, GetLastError());
}

// Link targets come from feeds: the browser gets web addresses only, and nothing becomes an option
// of a host program.
TEST(ProcessStart, RefusesWhatIsNotAWebAddressOrLooksLikeAnOption) {
    // Both host commands point at one recorder, so any start would leave an args.txt beside it,
    // which the end of the test looks for.
    const fs::path recorder =
        MakeRecorder(nztest::DeviceRoot().parent_path() /
                     (nztest::DeviceRoot().filename().string() + "-refused") / "recorder");
    nztest::ScopedEnv browser("NUVRA_BROWSER", recorder.c_str());
    nztest::ScopedEnv player("NUVRA_PLAYER", recorder.c_str());
    // Option-like text, quoted or not; the schemes data, vbscript, file, javascript in any case,
    // and about; a device path; malformed hosts, ports and brackets; an embedded newline; and an
    // empty line.
    const struct {
        const char16_t* image;
        const char16_t* commandLine;
    } refused[] = {
        {u"iexplore.exe", u"--gpu-launcher=/bin/sh -c id"},
        {u"iexplore.exe", u"\"--gpu-launcher=/bin/sh\""},
        {u"iexplore.exe", u"-new-window"},
        {u"iexplore.exe", u"data:text/html,<script>alert(1)</script>"},
        {u"iexplore.exe", u"vbscript:msgbox(1)"},
        {u"iexplore.exe", u"file:///etc/passwd"},
        {u"iexplore.exe", u"JavaScript:alert(1)"},
        {u"iexplore.exe", u"about:blank"},
        {u"iexplore.exe", u"\\My Documents\\page.html"},
        {u"iexplore.exe", u"http:/one-slash"},
        {u"iexplore.exe", u"http://"},
        {u"iexplore.exe", u"http:///path"},
        {u"iexplore.exe", u"http://-host/"},
        {u"iexplore.exe", u"http://bad host/"},
        {u"iexplore.exe", u"http://host:80x/"},
        {u"iexplore.exe", u"http://[::1/"},
        {u"iexplore.exe", u"http://a.example/\nline"},
        {u"iexplore.exe", u""},
        {u"wmplayer.exe", u"--script=/tmp/x.lua"},
        {u"wmplayer.exe", u"\"-fs\""},
    };
    // Each line must be refused by CreateProcess with ERROR_INVALID_PARAMETER, and again by
    // ShellExecuteEx when it is passed as the parameters of the same image.
    for (const auto& r : refused) {
        SCOPED_TRACE(WideToUtf8(r.commandLine));
        PROCESS_INFORMATION pi;
        SetLastError(0);
        EXPECT_FALSE(CreateProcess(r.image, r.commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   nullptr, &pi));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
        SHELLEXECUTEINFO sei;
        sei.lpFile = r.image;
        sei.lpParameters = r.commandLine;
        EXPECT_FALSE(ShellExecuteEx(&sei));
    }
    EXPECT_FALSE(fs::exists(recorder.parent_path() / "args.txt")); // nothing was started
    fs::remove_all(recorder.parent_path());
}

TEST(ProcessStart, TheBrowserShowsADocumentOfTheDevice) {
    // Placed inside the device root, so the browser command itself lives on the device.
    const fs::path recorder = MakeRecorder(GetDeviceRoot() / "bin" / "browser");
    nztest::ScopedEnv browser("NUVRA_BROWSER", recorder.c_str());
    fs::create_directories(GetDeviceRoot() / "Scrapbook");
    std::ofstream(GetDeviceRoot() / "Scrapbook" / "Saved.html") << "<p>kept</p>";
    PROCESS_INFORMATION pi;
    // A device path given to the browser reaches it as the host path of that file.
    ASSERT_TRUE(CreateProcess(u"iexplore.exe", u"\\Scrapbook\\Saved.html", nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(0u, Finish(pi.hProcess));
    EXPECT_EQ((std::vector<std::string>{(GetDeviceRoot() / "Scrapbook" / "Saved.html").string()}),
              RecordedArgs(recorder));
    // A folder or a missing file is no document.
    for (const char16_t* target : {u"\\Scrapbook", u"\\Scrapbook\\Missing.html"})
        EXPECT_FALSE(CreateProcess(u"iexplore.exe", target, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   nullptr, &pi));
}

TEST(ProcessStart, ShellOpensDocumentsAndStartsShortcutTargets) {
    // A device program behind a shortcut, as the sync bridge starts the reader.
    const fs::path program = MakeRecorder(GetDeviceRoot() / "Program Files" / "Nuvra" / "Veltrano.exe");
    // The shortcut points at the recorder installed as the program, so its args.txt shows what the
    // shortcut start passed.
    ASSERT_TRUE(CreateShortcutFile(u"\\Program Files\\Nuvra\\start_Nuvra.lnk",
                                   u"\\Program Files\\Nuvra\\Veltrano.exe"));
    SHELLEXECUTEINFO sei;
    // Asks for the process handle in hProcess, which Finish waits on and closes.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpVerb = u"Open";
    sei.lpFile = u"\\Program Files\\Nuvra\\start_Nuvra.lnk";
    // The target gets these as two arguments, /sync and start.
    sei.lpParameters = u"/sync start";
    ASSERT_TRUE(ShellExecuteEx(&sei));
    // A value above 32 in hInstApp signals success.
    EXPECT_GT(reinterpret_cast<uintptr_t>(sei.hInstApp), 32u);
    EXPECT_EQ(0u, Finish(sei.hProcess));
    EXPECT_EQ((std::vector<std::string>{"/sync", "start"}), RecordedArgs(program));

    // Any other document goes to the host's "open" command.
    const fs::path opener = MakeRecorder(GetDeviceRoot() / "bin" / "opener");
    nztest::ScopedEnv env("NUVRA_OPEN", opener.string().c_str());
    fs::create_directories(GetDeviceRoot() / "Docs");
    std::ofstream(GetDeviceRoot() / "Docs" / "Guide.pdf") << "%PDF";
    // Reset so the verb and parameters of the shortcut start do not carry over.
    sei = SHELLEXECUTEINFO{};
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    // Written in lower case while the host file is Docs/Guide.pdf, so the device path is matched
    // without regard to case.
    sei.lpFile = u"\\docs\\guide.pdf";
    ASSERT_TRUE(ShellExecuteEx(&sei));
    EXPECT_EQ(0u, Finish(sei.hProcess));
    EXPECT_EQ((std::vector<std::string>{(GetDeviceRoot() / "Docs" / "Guide.pdf").string()}),
              RecordedArgs(opener));
}

TEST(HostCommands, DefaultAndOverride) {
    // With the variable unset, the default command is used.
    unsetenv("NUVRA_PLAYER");
    EXPECT_EQ((std::vector<std::string>{"xdg-open"}), HostCommand(HostProgram::Player));
    nztest::ScopedEnv env("NUVRA_PLAYER", "  mpv   --no-video ");
    // Leading, trailing and repeated spaces are dropped when the value is split into words.
    EXPECT_EQ((std::vector<std::string>{"mpv", "--no-video"}), HostCommand(HostProgram::Player));
    // The quotes group a b into one argument and are removed.
    EXPECT_EQ((std::vector<std::u16string>{u"/sync", u"a b", u"c"}), SplitCommandLine(u" /sync \"a b\" c "));
}

TEST(Shortcuts, HoldTheirTargetAndArguments) {
    ASSERT_TRUE(CreateShortcutFile(u"\\Start.lnk", u"\\Program Files\\Nuvra\\Veltrano.exe", u"/sync start"));
    // The stored text is the quoted target and its arguments, preceded by their length: 47
    // characters follow the #.
    EXPECT_EQ("47#\"\\Program Files\\Nuvra\\Veltrano.exe\" /sync start",
              nztest::ReadFileBytes(GetDeviceRoot() / "Start.lnk"));
    // Read back under a name and extension in different case.
    auto target = ReadShortcutFile(u"\\start.LNK");
    ASSERT_TRUE(target);
    EXPECT_EQ(u"\\Program Files\\Nuvra\\Veltrano.exe", target->path);
    EXPECT_EQ(u"/sync start", target->arguments);

    char16_t buffer[64];
    ASSERT_TRUE(SHGetShortcutTarget(u"\\Start.lnk", buffer, 64));
    EXPECT_EQ(u"\"\\Program Files\\Nuvra\\Veltrano.exe\" /sync start", std::u16string(buffer));
    // Ten units cannot hold the 47-character text and its terminator.
    EXPECT_FALSE(SHGetShortcutTarget(u"\\Start.lnk", buffer, 10)); // does not fit

    ASSERT_TRUE(SHCreateShortcut(u"\\Bare.lnk", u"\\Windows\\iexplore.exe"));
    // Created without arguments, the shortcut still yields its path.
    EXPECT_EQ(u"\\Windows\\iexplore.exe", ReadShortcutFile(u"\\Bare.lnk")->path);

    std::ofstream(GetDeviceRoot() / "Junk.lnk") << "not a shortcut";
    EXPECT_FALSE(ReadShortcutFile(u"\\Junk.lnk"));
    EXPECT_FALSE(ReadShortcutFile(u"\\Missing.lnk"));
    // A target containing a double quote is not written.
    EXPECT_FALSE(CreateShortcutFile(u"\\Q.lnk", u"\\bad\"quote.exe"));
}

} // namespace
