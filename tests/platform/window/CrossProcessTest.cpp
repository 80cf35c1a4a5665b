// Windows reached from another process, and the single-instance lock. The other process is this
// test program started again in a peer role.
#include "WindowTestSupport.h"

#include "PeerProcess.h"
#include "TestSupport.h"
#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/Process.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/WindowServer.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace wintest;
namespace fs = std::filesystem;

namespace {

constexpr UINT kAdd = WM_APP + 5;
constexpr UINT kNote = WM_APP + 6;
constexpr UINT kIsFront = WM_APP + 7;
constexpr DWORD kSyncData = 0x466;
constexpr char16_t kTargetTitle[] = u"Nz Peer Target";
constexpr char16_t kInstanceTitle[] = u"Nz Peer Instance";
constexpr char16_t kLockName[] = u"/Program Files/Nuvra/Veltrano.exe";

// The peer leaves its markers in a folder that the test made for it alone, so no test sees a
// marker of an earlier one.
fs::path PeerMarker(const char* name) {
    return fs::path(std::getenv("NZ_WINDOW_PEER_MARKERS")) / name;
}

// ---- the peer's side ----

// Sends to the target window; the exit code tells which check failed (0: all held).
int PeerSender() {
    HWND target = nullptr;
    for (int i = 0; i < 200 && !target; ++i, Sleep(50))
        target = FindWindow(nullptr, kTargetTitle);
    if (!target)
        return 10;
    if (SendMessage(target, kAdd, 20, 22) != 42)
        return 11;
    if (!PostMessage(target, kNote, 7, 0))
        return 12;
    char bytes[10];
    std::memcpy(bytes, "0123456789", sizeof bytes); // no terminator
    COPYDATASTRUCT cds{kSyncData, sizeof bytes, bytes};
    if (SendMessage(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) != 10)
        return 13;
    COPYDATASTRUCT empty{kSyncData + 1, 0, nullptr};
    if (SendMessage(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)) != 0)
        return 14;
    if (!IsWindow(target))
        return 15;
    return 0;
}

// Holds the instance lock and a window until killed; brought to the front, it says so. Its window
// notes in the marker "journal" each send of kAdd, post of kNote and copy of data that it was
// given, and answers kIsFront with 1 when it is in front.
int PeerInstance() {
    auto lock = SingleInstanceLock::TryAcquire(kLockName);
    if (!lock)
        return 20;
    Handlers keep;
    const auto note = [](const std::string& line) {
        std::ofstream(PeerMarker("journal"), std::ios::app) << line << "\n";
    };
    HWND mine = MakeWindow(
        keep,
        [&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (m == kAdd) {
                note("send " + std::to_string(wp));
                return static_cast<LRESULT>(wp + lp);
            }
            if (m == kNote) {
                note("post " + std::to_string(wp));
                return 0;
            }
            if (m == WM_COPYDATA) {
                const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
                note("copy " + std::string(static_cast<const char*>(cds->lpData), cds->cbData));
                return static_cast<LRESULT>(cds->cbData);
            }
            if (m == kIsFront)
                return GetForegroundWindow() == hwnd ? 1 : 0;
            return std::nullopt;
        },
        nullptr, RECT{0, 0, 100, 100}, WS_VISIBLE, kInstanceTitle);
    MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 100, 100}, WS_VISIBLE, u"Nz Peer Other"); // in front
    std::ofstream(PeerMarker("instance-ready")) << "ready";
    for (;;) {
        if (GetForegroundWindow() == mine && !fs::exists(PeerMarker("instance-front")))
            std::ofstream(PeerMarker("instance-front")) << "front";
        PumpUntil([] { return false; }, 10);
    }
}

// The instance, traced by the test from its first step: the test holds it where it wants to look.
int PeerTracedInstance() {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        return 30;
    raise(SIGSTOP); // the test, its tracer, takes it on from here
    return PeerInstance();
}

// Finds the target window, says so ("found"), and once the test says its process is closing
// ("closing") tries to bring the window it found to the front and to find it again; writes what
// each gave into "closed-answers".
int PeerFinderAcrossAClose() {
    HWND target = nullptr;
    for (int i = 0; i < 200 && !target; ++i, Sleep(50))
        target = FindWindow(nullptr, kTargetTitle);
    if (!target)
        return 40;
    std::ofstream(PeerMarker("found")) << "found";
    const DWORD start = GetTickCount();
    while (!fs::exists(PeerMarker("closing")))
        if (GetTickCount() - start > kWaitMs)
            return 41;
        else
            Sleep(5);
    const BOOL brought = SetForegroundWindow(target);
    const HWND again = FindWindow(nullptr, kTargetTitle);
    std::ofstream(PeerMarker("closed-answers"))
        << "front " << (brought ? 1 : 0) << ", found " << (again ? 1 : 0);
    return 0;
}

// A peer works in the device root of the test that started it.
template <int (*Role)()> int InTestsRoot() {
    setenv("NUVRA_DEVICE_ROOT", std::getenv("NZ_WINDOW_PEER_ROOT"), 1);
    return Role();
}

[[maybe_unused]] const bool g_roles =
    nztest::AddPeerRole("window-sender", &InTestsRoot<PeerSender>) &&
    nztest::AddPeerRole("window-instance", &InTestsRoot<PeerInstance>) &&
    nztest::AddPeerRole("window-traced-instance", &InTestsRoot<PeerTracedInstance>) &&
    nztest::AddPeerRole("window-finder", &InTestsRoot<PeerFinderAcrossAClose>);

// ---- the test's side ----

// A peer process in a role, with a marker folder of its own. However the test ends (an ASSERT
// returns early too), the peer is killed and reaped with it.
class Peer {
public:
    explicit Peer(const char* role) {
        static int started = 0;
        markers_ = GetDeviceRoot() / ("peer-" + std::to_string(::getpid()) + "-" + std::to_string(++started));
        fs::remove_all(markers_);
        fs::create_directories(markers_);
        pid_ = nztest::StartPeer(std::string("window-") + role,
                                 {"NZ_WINDOW_PEER_ROOT=" + GetDeviceRoot().string(),
                                  "NZ_WINDOW_PEER_MARKERS=" + markers_.string()});
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        Kill();
        std::error_code ec;
        fs::remove_all(markers_, ec);
    }

    // Waits for the peer's end; its exit code, -1 when it did not exit by itself.
    int Wait() {
        if (pid_ <= 0)
            return -1;
        const int code = nztest::WaitForPeer(pid_);
        pid_ = 0;
        return code;
    }
    pid_t Pid() const { return pid_; }
    void Signal(int sig) const {
        if (pid_ > 0)
            kill(pid_, sig);
    }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    fs::path Marker(const char* name) const { return markers_ / name; }
    // Waits until the peer has left the marker; false on time-out.
    bool WaitForMarker(const char* name) const {
        const fs::path p = Marker(name);
        const DWORD start = GetTickCount();
        while (!fs::exists(p)) {
            if (GetTickCount() - start > kWaitMs)
                return false;
            Sleep(5);
        }
        return true;
    }

private:
    pid_t pid_ = 0;
    fs::path markers_;
};

TEST(CrossProcess, AnotherProcessSendsPostsAndCopiesDataEvenDuringAModalLoop) {
    Handlers keep;
    UiThread ui;
    Log log;
    std::string copied;
    size_t copiedTextLength = 0;
    HWND target = ui.Run([&] {
        return MakeWindow(
            keep,
            [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
                if (m == kAdd) {
                    log.Add(m);
                    return static_cast<LRESULT>(wp + lp);
                }
                if (m == kNote)
                    log.Add(m, wp);
                if (m == WM_COPYDATA) {
                    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
                    log.Add(m, cds->dwData, cds->cbData);
                    if (cds->cbData == 0)
                        return 0;
                    copied.assign(static_cast<const char*>(cds->lpData), cds->cbData);
                    // A reader that takes the bytes for text stops at the count.
                    copiedTextLength = std::strlen(static_cast<const char*>(cds->lpData));
                    return static_cast<LRESULT>(cds->cbData);
                }
                return std::nullopt;
            },
            nullptr, RECT{0, 0, 100, 100}, WS_VISIBLE, kTargetTitle);
    });
    ASSERT_TRUE(target);
    // The UI thread sits in a modal message box for the whole exchange.
    std::atomic<int> boxAnswer{0};
    std::function<void()> modal = [&] { boxAnswer = ShowScreenMessageBox(target, u"Busy", u"Modal", MB_OK); };
    ui.RunLater(&modal);
    Peer peer("sender");
    EXPECT_EQ(0, peer.Wait());
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() == 4; }));
    // The post may be served before or after the sends that follow it.
    std::vector<MSG> copies;
    for (const MSG& m : log.Entries()) {
        if (m.message == kNote) {
            EXPECT_EQ(7u, m.wParam);
        }
        if (m.message == WM_COPYDATA)
            copies.push_back(m);
    }
    EXPECT_EQ(kAdd, log.Messages().front());
    EXPECT_TRUE(log.Has(kNote));
    ASSERT_EQ(2u, copies.size());
    EXPECT_EQ(kSyncData, copies[0].wParam);
    EXPECT_EQ(10, copies[0].lParam);
    EXPECT_EQ(0, copies[1].lParam);
    EXPECT_EQ("0123456789", copied);
    EXPECT_EQ(10u, copiedTextLength);
    EXPECT_EQ(0, boxAnswer.load()); // all of it was served inside the box's loop
    WindowServer::Instance().KeyPress(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return boxAnswer != 0; }));
    ui.Run([&] { DestroyWindow(target); });
}

// A process that is closing keeps its windows from other processes (a second start, the sync
// bridge, the uninstaller): a finder finds none of them, and one that found a window just before
// the close cannot bring it to the front. Each holds on its own.
TEST(CrossProcess, AClosingProcessIsNotFoundAndAWindowFoundBeforeItsCloseIsNotRaised) {
    Handlers keep;
    UiThread ui;
    const HWND target = ui.Run([&] {
        return MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 100, 100}, WS_VISIBLE, kTargetTitle);
    });
    const HWND other = ui.Run([&] {
        return MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 100, 100}, WS_VISIBLE);
    });
    ASSERT_TRUE(target && other);
    SetForegroundWindow(other);
    struct Reopened {
        ~Reopened() { SetClosingToOtherProcesses(false); }
    } reopened;
    Peer peer("finder");
    ASSERT_TRUE(peer.WaitForMarker("found")) << "the running process was not found";
    SetClosingToOtherProcesses(true);
    std::ofstream(peer.Marker("closing")) << "closing";
    EXPECT_EQ(0, peer.Wait());
    std::ifstream answers(peer.Marker("closed-answers"));
    std::string text;
    std::getline(answers, text);
    EXPECT_EQ("front 0, found 0", text);
    EXPECT_EQ(GetForegroundWindow(), other) << "the closing process's window came to the front";
    ui.Run([&] {
        DestroyWindow(other);
        DestroyWindow(target);
    });
}

TEST(CrossProcess, SingleInstanceLockAndBringingTheInstanceToTheFront) {
    Peer peer("instance");
    ASSERT_TRUE(peer.WaitForMarker("instance-ready"));
    SetLastError(0);
    EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(kLockName));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_TRUE(BringInstanceToFront(kInstanceTitle));
    EXPECT_TRUE(peer.WaitForMarker("instance-front"));

    peer.Kill(); // a killed holder releases the lock and leaves a stale socket behind
    auto lock = SingleInstanceLock::TryAcquire(kLockName);
    EXPECT_NE(nullptr, lock);
    EXPECT_EQ(nullptr, FindWindow(nullptr, kInstanceTitle));
    EXPECT_FALSE(BringInstanceToFront(kInstanceTitle, 20, 10));
}

// A process that does not answer (stopped, as a debugger leaves it) holds no call past its deadline:
// every kind of call fails with ERROR_TIMEOUT once the time is up; continued, the process answers
// the same stand-in again, and carries out none of the calls that failed: a caller that was told
// its call failed (a desktop's data reported as not delivered, say) may try again, and the data
// is taken once.
TEST(CrossProcess, ACallToAStoppedProcessEndsAtItsDeadline) {
    Peer peer("instance");
    ASSERT_TRUE(peer.WaitForMarker("instance-ready"));
    const HWND standIn = FindWindow(nullptr, kInstanceTitle);
    ASSERT_TRUE(standIn);
    ASSERT_TRUE(nztest::StopChild(peer.Pid()));
    char bytes[4] = {'a', 'b', 'c', 'd'};
    COPYDATASTRUCT cds{kSyncData, sizeof bytes, bytes};
    const struct {
        const char* call;
        std::function<LRESULT()> make;
    } calls[] = {
        {"find", [] { return reinterpret_cast<LRESULT>(FindWindow(nullptr, kInstanceTitle)); }},
        {"send", [&] { return SendMessage(standIn, kAdd, 1, 2); }},
        {"post", [&] { return static_cast<LRESULT>(PostMessage(standIn, kNote, 0, 0)); }},
        {"copy", [&] { return SendMessage(standIn, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)); }},
        {"is window", [&] { return static_cast<LRESULT>(IsWindow(standIn)); }},
        {"foreground", [&] { return static_cast<LRESULT>(SetForegroundWindow(standIn)); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.call);
        const CrossProcessDeadline deadline(200);
        SetLastError(0);
        EXPECT_EQ(0, c.make());
        EXPECT_EQ(ERROR_TIMEOUT, GetLastError());
        EXPECT_TRUE(deadline.Passed()); // it waited for the answer, to the end
    }
    EXPECT_FALSE(BringInstanceToFront(kInstanceTitle, 300, 10));

    peer.Signal(SIGCONT);
    EXPECT_TRUE(IsWindow(standIn));
    EXPECT_EQ(0, SendMessage(standIn, kIsFront, 0, 0)); // the bring-to-front was not carried out
    EXPECT_FALSE(fs::exists(peer.Marker("journal"))) << nztest::ReadFileBytes(peer.Marker("journal"));
    EXPECT_EQ(4, SendMessage(standIn, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds))); // tried again
    EXPECT_EQ("copy abcd\n", nztest::ReadFileBytes(peer.Marker("journal")));
    EXPECT_TRUE(BringInstanceToFront(kInstanceTitle));
    EXPECT_TRUE(peer.WaitForMarker("instance-front"));
}

// A finder that looks while another process is starting to listen (its socket bound, not yet
// listening) leaves that process findable: here the other process is held at the entry of its
// listen while the finder looks, as a starved machine may hold it.
TEST(CrossProcess, AFinderLookingWhileAProcessStartsToListenStillFindsItAfter) {
    Peer peer("traced-instance");
    const pid_t pid = peer.Pid();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, __WALL));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 30)
        GTEST_SKIP() << "processes cannot be traced here";
    ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP);
    ASSERT_EQ(0, ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    // On, a system call at a time, to the entry of its listen.
    for (int pass = 0;;) {
        ASSERT_EQ(0,
                  ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass))));
        ASSERT_EQ(pid, waitpid(pid, &status, __WALL));
        ASSERT_TRUE(WIFSTOPPED(status)) << "the peer ended before it listened";
        pass = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status); // its own signals go on
        if (pass != 0)
            continue;
        __ptrace_syscall_info info{};
        ASSERT_GT(ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info), 0);
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_listen)
            break;
    }
    {
        const CrossProcessDeadline deadline(kWaitMs);
        EXPECT_EQ(nullptr, FindWindow(nullptr, kInstanceTitle)); // it does not listen yet
    }
    ASSERT_EQ(0, ptrace(PTRACE_DETACH, pid, nullptr, nullptr));
    ASSERT_TRUE(peer.WaitForMarker("instance-ready"));
    EXPECT_NE(nullptr, FindWindow(nullptr, kInstanceTitle));
}

TEST(CrossProcess, AWindowOfAnotherProcessNamedAsOwnerStillGetsABoxShown) {
    Peer peer("instance");
    ASSERT_TRUE(peer.WaitForMarker("instance-ready"));
    const HWND standIn = FindWindow(nullptr, kInstanceTitle);
    ASSERT_TRUE(standIn);
    std::thread answer([] {
        WaitForBox(u"Owned elsewhere");
        WindowServer::Instance().KeyPress(VK_ESCAPE);
    });
    EXPECT_EQ(IDNO,
              ShowScreenMessageBox(standIn, u"Shown here", u"Owned elsewhere", MB_YESNO | MB_DEFBUTTON1));
    answer.join();
}

TEST(CrossProcess, AStartedProgramDoesNotKeepTheInstanceLock) {
    auto lock = SingleInstanceLock::TryAcquire(kLockName);
    ASSERT_TRUE(lock);
    setenv("NUVRA_PLAYER", "sleep", 1);
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(
        CreateProcess(u"wmplayer.exe", u"60", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    unsetenv("NUVRA_PLAYER");
    lock.reset(); // the program ends while the player it started runs on
    // A program that another thread of this process is starting right now holds a copy of the
    // lock until its own start, a moment; the player, which runs on, must not hold one at all.
    std::unique_ptr<SingleInstanceLock> again;
    for (const DWORD start = GetTickCount(); !again && GetTickCount() - start < kWaitMs; Sleep(10))
        again = SingleInstanceLock::TryAcquire(kLockName);
    EXPECT_NE(nullptr, again);
    kill(static_cast<pid_t>(pi.dwProcessId), SIGKILL);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, kWaitMs));
    CloseHandle(pi.hProcess);
}

TEST(CrossProcess, OnlyOneHolderInAProcessToo) {
    auto first = SingleInstanceLock::TryAcquire(u"name");
    ASSERT_TRUE(first);
    EXPECT_EQ(nullptr, SingleInstanceLock::TryAcquire(u"name")); // a second open file does not share the lock
    EXPECT_NE(nullptr, SingleInstanceLock::TryAcquire(u"other name"));
    first.reset();
    EXPECT_NE(nullptr, SingleInstanceLock::TryAcquire(u"name"));
}

} // namespace
