#include "platform/window/CrossProcess.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "platform/window/WindowInternal.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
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

enum class Op : uint32_t { Find = 1, Post = 2, Send = 3, CopyData = 4, Foreground = 5, IsWindow = 6 };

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

// Moves all of `size` bytes through `step` (send or recv); false when the peer is gone.
template <class Step> bool Transfer(Step step, char* p, size_t size) {
    while (size > 0) {
        const ssize_t n = step(p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    return Transfer([fd](char* p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); },
                    const_cast<char*>(static_cast<const char*>(data)), size);
}

bool ReadAll(int fd, void* data, size_t size) {
    return Transfer([fd](char* p, size_t n) { return ::recv(fd, p, n, 0); }, static_cast<char*>(data), size);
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
    const bool local = rq.op == static_cast<uint32_t>(Op::Find) || wininternal::OwnerThread(h) != 0;
    if (!local)
        return 0;
    switch (static_cast<Op>(rq.op)) {
    case Op::Find: {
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
    case Op::Foreground:
        return SetForegroundWindow(h);
    case Op::IsWindow:
        return IsWindow(h);
    }
    return 0;
}

void ServeConnection(int fd) {
    Fd conn(fd);
    timeval tv{kServeTimeoutSec, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Request rq;
    if (!ReadAll(fd, &rq, sizeof rq) || rq.magic != kMagic || rq.classChars > kMaxNameChars ||
        rq.titleChars > kMaxNameChars || rq.cbData > kMaxCopyDataBytes)
        return;
    std::u16string cls(rq.classChars, u'\0'), title(rq.titleChars, u'\0');
    std::vector<uint8_t> data(rq.cbData);
    if (!ReadAll(fd, cls.data(), cls.size() * 2) || !ReadAll(fd, title.data(), title.size() * 2) ||
        !ReadAll(fd, data.data(), data.size()))
        return;
    const int64_t result = Serve(rq, cls, title, data);
    WriteAll(fd, &result, sizeof result);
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
        path_ = (WindowsFolder() / (std::to_string(::getpid()) + ".sock")).string();
        sockaddr_un addr;
        if (!MakeAddress(path_, addr))
            return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        ::unlink(path_.c_str()); // a dead process with our pid left it
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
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

// Sends one request; false when the other process is not there (its stale socket is removed).
bool Call(const std::string& path, const Request& rq, std::u16string_view cls, std::u16string_view title,
          const void* data, int64_t& result) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr))
        return false;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return false;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED)
            ::unlink(path.c_str());
        return false;
    }
    if (!WriteAll(fd.get(), &rq, sizeof rq) || !WriteAll(fd.get(), cls.data(), cls.size() * 2) ||
        !WriteAll(fd.get(), title.data(), title.size() * 2) || !WriteAll(fd.get(), data, rq.cbData))
        return false;
    return ReadAll(fd.get(), &result, sizeof result);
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

void PublishWindowsToOtherProcesses() {
    Listener::Instance().Start();
}

HWND FindWindowOfOtherProcess(LPCWSTR className, LPCWSTR windowName) {
    if (!windowName)
        return nullptr;
    const std::string own = Listener::Instance().Path();
    std::error_code ec;
    std::vector<std::string> sockets;
    for (const auto& entry : fs::directory_iterator(WindowsFolder(), ec))
        if (entry.path().extension() == ".sock" && entry.path().string() != own)
            sockets.push_back(entry.path().string());
    Request rq;
    rq.op = static_cast<uint32_t>(Op::Find);
    const std::u16string_view cls = className ? std::u16string_view(className) : std::u16string_view();
    const std::u16string_view title(windowName);
    if (cls.size() > kMaxNameChars || title.size() > kMaxNameChars)
        return nullptr;
    rq.classChars = static_cast<uint32_t>(cls.size());
    rq.titleChars = static_cast<uint32_t>(title.size());
    for (const std::string& path : sockets) {
        int64_t found = 0;
        if (Call(path, rq, cls, title, nullptr, found) && found != 0)
            return wininternal::MakeRemoteWindow(path, static_cast<uint64_t>(found));
    }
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
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(fd));
}

SingleInstanceLock::~SingleInstanceLock() {
    ::close(fd_); // the file stays: removing it could let two holders lock different files
}

bool BringInstanceToFront(LPCWSTR title, int attempts, DWORD intervalMs) {
    for (int i = 0; i < attempts; ++i) {
        if (i > 0)
            Sleep(intervalMs);
        const HWND h = FindWindow(nullptr, title);
        if (h && SetForegroundWindow(h))
            return true;
    }
    return false;
}
