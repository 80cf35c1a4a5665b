#include "platform/window/CrossProcess.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMagic = 0x4E5A5731; // "NZW1"
constexpr uint32_t kMaxNameChars = 1024;
constexpr int kServeTimeoutSec = 10; // a client that stops sending mid-request is dropped

enum class Op : uint32_t { Find = 1, Post = 2, Send = 3, CopyData = 4, Foreground = 5, IsWindow = 6, Ending = 7 };

// Fixed-size head of a request; the class name, the title (UTF-16) and the copied bytes follow.
struct Request {
    uint32_t magic = kMagic;
    uint32_t op = 0;
    uint32_t msg = 0;
    uint32_t cbData = 0;
    uint64_t hwnd = 0;
    uint64_t wParam = 0;
    uint64_t lParam = 0;
    uint64_t dwData = 0;
    uint32_t classChars = 0;
    uint32_t titleChars = 0;
};

using Clock = std::chrono::steady_clock;

// This process is closing: finders and bring-to-front requests of other processes are refused.
std::atomic<bool> g_closing{false};
// This process is ending: bring-to-front requests of other processes are refused.
std::atomic<bool> g_ending{false};

// The names of the single-instance locks this process holds (SingleInstanceLock).
std::mutex g_locksMutex;
std::vector<std::u16string> g_heldLocks;

bool HoldsInstanceLock(const std::u16string& name) {
    std::lock_guard lock(g_locksMutex);
    return std::find(g_heldLocks.begin(), g_heldLocks.end(), name) != g_heldLocks.end();
}

// The end that calls of this thread keep to besides their own (CrossProcessDeadline).
thread_local Clock::time_point t_deadlineCap = Clock::time_point::max();

int MsLeft(Clock::time_point end) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
}

// Waits until `fd` is ready for `events`; false (errno ETIMEDOUT) once `end` has passed.
bool WaitReady(int fd, short events, Clock::time_point end) {
    for (;;) {
        const int ms = MsLeft(end);
        if (ms == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, ms);
        if (r > 0)
            return true;
        if (r == 0)
            errno = ETIMEDOUT;
        else if (errno == EINTR)
            continue;
        return false;
    }
}

// Moves all of `size` bytes through `step` (send or recv), each step waiting no later than `end`
// for the peer; false when the peer is gone or `end` has passed (errno ETIMEDOUT).
template <class Step>
bool TransferBy(Step step, short events, int fd, char* p, size_t size, Clock::time_point end) {
    while (size > 0) {
        if (!WaitReady(fd, events, end))
            return false;
        const ssize_t n = step(p, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAllBy(int fd, const void* data, size_t size, Clock::time_point end) {
    return TransferBy([fd](char* p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); },
                      POLLOUT, fd, const_cast<char*>(static_cast<const char*>(data)), size, end);
}

bool ReadAllBy(int fd, void* data, size_t size, Clock::time_point end) {
    return TransferBy([fd](char* p, size_t n) { return ::recv(fd, p, n, MSG_DONTWAIT); }, POLLIN, fd,
                      static_cast<char*>(data), size, end);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

fs::path WindowsFolder() {
    fs::path dir = GetDeviceStateFolder() / "windows";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return false; // the device root lies too deep for a socket name
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// ---- serving ----

LRESULT Serve(const Request& rq, const std::u16string& cls, const std::u16string& title,
              std::vector<uint8_t>& data) {
    const HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(rq.hwnd));
    // Only this process's own windows are served, never stand-ins for a third process.
    const bool local = rq.op == static_cast<uint32_t>(Op::Find) || rq.op == static_cast<uint32_t>(Op::Ending) ||
                       wininternal::OwnerThread(h) != 0;
    if (!local)
        return 0;
    switch (static_cast<Op>(rq.op)) {
    case Op::Find: {
        if (g_closing.load())
            return 0;
        // Never asks further processes: two finders would ask each other for ever.
        return reinterpret_cast<LRESULT>(
            FindWindowOfThisProcess(cls.empty() ? nullptr : cls.c_str(), title.c_str()));
    }
    case Op::Post:
        return PostMessage(h, rq.msg, static_cast<WPARAM>(rq.wParam), static_cast<LPARAM>(rq.lParam));
    case Op::Send:
        return SendMessage(h, rq.msg, static_cast<WPARAM>(rq.wParam), static_cast<LPARAM>(rq.lParam));
    case Op::CopyData: {
        // One byte past the count is zero, so a reader that takes the bytes for text stops there.
        data.push_back(0);
        COPYDATASTRUCT cds{static_cast<DWORD_PTR>(rq.dwData), rq.cbData, data.data()};
        return SendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
    case Op::Foreground: {
        // Another process asking for this window speaks for a person who wants to see it (a second
        // start): the host window comes in front of other programs' windows too. Within the
        // process, a window coming forward leaves the host's desktop alone. A closing process
        // raises nothing: the window is about to go.
        if (g_closing.load() || g_ending.load())
            return FALSE;
        const BOOL brought = SetForegroundWindow(h);
        if (brought)
            Screen::Instance().RaiseHostWindow();
        return brought;
    }
    case Op::IsWindow:
        return IsWindow(h);
    case Op::Ending:
        // The title names a single-instance lock: this process holds it and is closing, so it lets
        // the lock go soon, however long its last work takes.
        return (g_closing.load() || g_ending.load()) && HoldsInstanceLock(title);
    }
    return 0;
}

void ServeConnection(int fd) {
    Fd conn(fd);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(kServeTimeoutSec);
    Request rq;
    if (!ReadAllBy(fd, &rq, sizeof rq, end) || rq.magic != kMagic || rq.classChars > kMaxNameChars ||
        rq.titleChars > kMaxNameChars || rq.cbData > kMaxCopyDataBytes)
        return;
    std::u16string cls(rq.classChars, u'\0'), title(rq.titleChars, u'\0');
    std::vector<uint8_t> data(rq.cbData);
    if (!ReadAllBy(fd, cls.data(), cls.size() * 2, end) ||
        !ReadAllBy(fd, title.data(), title.size() * 2, end) || !ReadAllBy(fd, data.data(), data.size(), end))
        return;
    // A caller that gave up waiting (its deadline passed while this process was stopped or busy)
    // has closed its end: its request is not carried out late.
    char probe = 0;
    if (::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
        return;
    const int64_t result = Serve(rq, cls, title, data);
    WriteAllBy(fd, &result, sizeof result, Clock::now() + std::chrono::seconds(kServeTimeoutSec));
}

class Listener {
public:
    static Listener& Instance() {
        static Listener* const listener = new Listener; // never destroyed: its thread runs to the end
        return *listener;
    }

    void Start() {
        std::lock_guard lock(mu_);
        if (started_)
            return;
        started_ = true;
        const fs::path folder = WindowsFolder();
        path_ = (folder / (std::to_string(::getpid()) + ".sock")).string();
        // Bound and listening under a name that finders pass over, then renamed into place: a
        // finder that met the name between the bind and the listen would be refused, take the
        // socket for a dead process's and remove it, leaving this process listening unfound.
        const std::string binding = (folder / (std::to_string(::getpid()) + ".bind")).string();
        sockaddr_un addr;
        if (!MakeAddress(binding, addr))
            return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        ::unlink(binding.c_str()); // a dead process with our pid left it
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
            ::rename(binding.c_str(), path_.c_str()) != 0) { // replaces a dead process's socket
            ::unlink(binding.c_str());
            ::close(fd);
            return;
        }
        fd_ = fd;
        std::atexit([] { ::unlink(Instance().path_.c_str()); });
        thread_ = std::thread([this, fd] {
            for (;;) {
                const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn < 0) {
                    if (errno == EINTR || errno == ECONNABORTED)
                        continue;
                    return;
                }
                // One thread per request: a send waits for the owner thread and must not hold up
                // finds and posts from other processes.
                std::lock_guard lock(mu_);
                ++serving_;
                std::thread([this, conn] {
                    ServeConnection(conn);
                    std::lock_guard lock(mu_);
                    --serving_;
                    served_.notify_all();
                }).detach();
            }
        });
    }

    // Takes no more requests and waits up to `ms` for those being served: no thread of the
    // listener runs on into the program's end.
    bool Stop(DWORD ms) {
        std::thread listening;
        {
            std::lock_guard lock(mu_);
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR); // ends the accept
            listening.swap(thread_);
        }
        if (listening.joinable())
            listening.join();
        std::unique_lock lock(mu_);
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
            fd_ = -1;
            started_ = false; // a later start in this process listens anew
        }
        return served_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return serving_ == 0; });
    }

    std::string Path() {
        std::lock_guard lock(mu_);
        return fd_ >= 0 ? path_ : std::string();
    }

private:
    std::mutex mu_;
    bool started_ = false;
    std::string path_;
    int fd_ = -1;
    std::thread thread_;
    std::condition_variable served_;
    int serving_ = 0;
};

// ---- calling ----

// Sends one request and reads its answer, by the call's deadline; false when the other process is
// not there (its stale socket is removed) or did not answer in time (last error ERROR_TIMEOUT).
bool Call(const std::string& path, const Request& rq, std::u16string_view cls, std::u16string_view title,
          const void* data, int64_t& result) {
    const Clock::time_point end =
        std::min(Clock::now() + std::chrono::milliseconds(kCrossProcessTimeoutMs), t_deadlineCap);
    sockaddr_un addr;
    if (!MakeAddress(path, addr))
        return false;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    // A listener that does not accept (its backlog full) holds a connect up to the send timeout.
    const int connectMs = std::max(MsLeft(end), 1);
    const timeval tv{connectMs / 1000, (connectMs % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED)
            ::unlink(path.c_str());
        else if (errno == EAGAIN || errno == EINPROGRESS || errno == ETIMEDOUT)
            SetLastError(ERROR_TIMEOUT);
        return false;
    }
    if (!WriteAllBy(fd.get(), &rq, sizeof rq, end) ||
        !WriteAllBy(fd.get(), cls.data(), cls.size() * 2, end) ||
        !WriteAllBy(fd.get(), title.data(), title.size() * 2, end) ||
        !WriteAllBy(fd.get(), data, rq.cbData, end) || !ReadAllBy(fd.get(), &result, sizeof result, end)) {
        if (errno == ETIMEDOUT)
            SetLastError(ERROR_TIMEOUT);
        return false;
    }
    return true;
}

int64_t CallWindow(HWND hwnd, Op op, UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR dwData = 0,
                   const void* data = nullptr, DWORD cbData = 0) {
    std::string path;
    uint64_t remote = 0;
    if (!wininternal::RemoteAddress(hwnd, path, remote))
        return 0;
    Request rq;
    rq.op = static_cast<uint32_t>(op);
    rq.msg = msg;
    rq.hwnd = remote;
    rq.wParam = wParam;
    rq.lParam = static_cast<uint64_t>(lParam);
    rq.dwData = dwData;
    rq.cbData = cbData;
    int64_t result = 0;
    return Call(path, rq, {}, {}, data, result) ? result : 0;
}

uint64_t Fnv1a(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

bool StopServingOtherProcesses(DWORD ms) {
    return Listener::Instance().Stop(ms);
}

void SetClosingToOtherProcesses(bool closing) {
    g_closing.store(closing);
    if (!closing)
        g_ending.store(false);
}

void RefuseBringToFrontFromOtherProcesses() {
    g_ending.store(true);
}

void PublishWindowsToOtherProcesses() {
    Listener::Instance().Start();
}

namespace {

// The sockets of the other processes that listen on this device.
std::vector<std::string> OtherProcessesSockets() {
    const std::string own = Listener::Instance().Path();
    std::error_code ec;
    std::vector<std::string> sockets;
    for (const auto& entry : fs::directory_iterator(WindowsFolder(), ec))
        if (entry.path().extension() == ".sock" && entry.path().string() != own)
            sockets.push_back(entry.path().string());
    return sockets;
}

// True when the process that holds the single-instance lock `name` answers that it is closing.
bool HolderSaysItIsEnding(std::u16string_view name) {
    if (name.size() > kMaxNameChars)
        return false;
    Request rq;
    rq.op = static_cast<uint32_t>(Op::Ending);
    rq.titleChars = static_cast<uint32_t>(name.size());
    for (const std::string& path : OtherProcessesSockets()) {
        int64_t ending = 0;
        if (Call(path, rq, {}, name, nullptr, ending) && ending != 0)
            return true;
    }
    return false;
}

} // namespace

HWND FindWindowOfOtherProcess(LPCWSTR className, LPCWSTR windowName) {
    if (!windowName)
        return nullptr;
    const std::vector<std::string> sockets = OtherProcessesSockets();
    Request rq;
    rq.op = static_cast<uint32_t>(Op::Find);
    const std::u16string_view cls = className ? std::u16string_view(className) : std::u16string_view();
    const std::u16string_view title(windowName);
    if (cls.size() > kMaxNameChars || title.size() > kMaxNameChars)
        return nullptr;
    rq.classChars = static_cast<uint32_t>(cls.size());
    rq.titleChars = static_cast<uint32_t>(title.size());
    bool unanswered = false;
    for (const std::string& path : sockets) {
        int64_t found = 0;
        SetLastError(0);
        if (Call(path, rq, cls, title, nullptr, found) && found != 0)
            return wininternal::MakeRemoteWindow(path, static_cast<uint64_t>(found));
        unanswered = unanswered || GetLastError() == ERROR_TIMEOUT;
    }
    // None found, and a process that might hold the window did not answer.
    SetLastError(unanswered ? ERROR_TIMEOUT : 0);
    return nullptr;
}

LRESULT RemoteSendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!cds || cds->cbData > kMaxCopyDataBytes || (cds->cbData > 0 && !cds->lpData))
            return 0;
        // The sender's window handle means nothing in the other process.
        return static_cast<LRESULT>(
            CallWindow(hwnd, Op::CopyData, msg, 0, 0, cds->dwData, cds->lpData, cds->cbData));
    }
    return static_cast<LRESULT>(CallWindow(hwnd, Op::Send, msg, wParam, lParam));
}

BOOL RemotePostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallWindow(hwnd, Op::Post, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL RemoteIsWindow(HWND hwnd) {
    return CallWindow(hwnd, Op::IsWindow, 0, 0, 0) ? TRUE : FALSE;
}

BOOL RemoteSetForegroundWindow(HWND hwnd) {
    return CallWindow(hwnd, Op::Foreground, 0, 0, 0) ? TRUE : FALSE;
}

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::TryAcquire(std::u16string_view name) {
    char file[64];
    std::snprintf(file, sizeof file, "instance-%016llx.lock",
                  static_cast<unsigned long long>(Fnv1a(WideToUtf8(name))));
    const fs::path path = WindowsFolder() / file;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    std::u16string held(name);
    {
        std::lock_guard lock(g_locksMutex);
        g_heldLocks.push_back(held);
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(fd, std::move(held)));
}

SingleInstanceLock::~SingleInstanceLock() {
    {
        std::lock_guard lock(g_locksMutex);
        g_heldLocks.erase(std::find(g_heldLocks.begin(), g_heldLocks.end(), name_));
    }
    ::close(fd_); // the file stays: removing it could let two holders lock different files
}

CrossProcessDeadline::CrossProcessDeadline(DWORD ms) : previous_(t_deadlineCap.time_since_epoch().count()) {
    t_deadlineCap = std::min(t_deadlineCap, Clock::now() + std::chrono::milliseconds(ms));
}

CrossProcessDeadline::~CrossProcessDeadline() {
    t_deadlineCap = Clock::time_point(Clock::duration(previous_));
}

bool CrossProcessDeadline::Passed() const {
    return Clock::now() >= t_deadlineCap;
}

namespace {

// One try at the window titled `title` of another process: true when it came to the front.
bool TryBringToFront(LPCWSTR title) {
    const HWND h = FindWindow(nullptr, title);
    return h && SetForegroundWindow(h);
}

// Tries `attempt` at once and then every `intervalMs` until it succeeds (true) or `timeoutMs` has
// passed (false).
bool TryUntil(DWORD timeoutMs, DWORD intervalMs, const std::function<bool()>& attempt) {
    const CrossProcessDeadline deadline(timeoutMs);
    for (bool first = true;; first = false) {
        if (!first)
            Sleep(intervalMs);
        if (attempt())
            return true;
        if (deadline.Passed())
            return false;
    }
}

} // namespace

bool BringInstanceToFront(LPCWSTR title, DWORD timeoutMs, DWORD intervalMs) {
    return TryUntil(timeoutMs, intervalMs, [title] { return TryBringToFront(title); });
}

std::unique_ptr<SingleInstanceLock> TakeInstanceOrBringToFront(std::u16string_view name, LPCWSTR title,
                                                               bool& raised, DWORD timeoutMs,
                                                               DWORD intervalMs) {
    raised = false;
    const auto wait = std::chrono::milliseconds(timeoutMs);
    // A holder that answers that it is closing moves this end on: its last work may take longer
    // than a window has to answer, and it lets the lock go when done.
    Clock::time_point end = Clock::now() + wait;
    for (bool first = true;; first = false) {
        if (!first)
            Sleep(intervalMs);
        SetLastError(0);
        std::unique_ptr<SingleInstanceLock> lock = SingleInstanceLock::TryAcquire(name);
        // Taken, or not to be taken at all: either ends the wait.
        if (lock || GetLastError() != ERROR_ALREADY_EXISTS)
            return lock;
        const CrossProcessDeadline calls(static_cast<DWORD>(MsLeft(end)));
        raised = TryBringToFront(title);
        if (raised)
            return nullptr;
        if (HolderSaysItIsEnding(name))
            end = Clock::now() + wait;
        else if (Clock::now() >= end)
            break;
    }
    // The holder may have ended while its window was looked for.
    std::unique_ptr<SingleInstanceLock> lock = SingleInstanceLock::TryAcquire(name);
    if (!lock)
        SetLastError(ERROR_TIMEOUT);
    return lock;
}
