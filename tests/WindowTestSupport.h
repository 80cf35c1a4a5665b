// Windows whose procedure is a lambda, a thread that runs a message loop and runs work on request,
// and waiting helpers for the window tests.
#pragma once

#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/Raster.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/ThreadQueue.h"
#include "platform/kernel/Time.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/Screen.h"
#include "platform/window/Window.h"
#include "platform/window/WindowServer.h"

#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace wintest {

// The screen's primary surface, as the DirectDraw lists draw on it; null when it cannot be made.
inline DDSurfacePtr PrimarySurface(DirectDraw& dd) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    DDSurfacePtr primary;
    return dd.CreateSurface(&desc, &primary) == DD_OK ? primary : nullptr;
}

constexpr DWORD kWaitMs = 20000; // generous: the machine may be loaded

// A procedure for one window: an answer, or none for DefWindowProc.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT LambdaProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (auto* h = reinterpret_cast<Handler*>(GetWindowLong(hwnd, GWL_USERDATA)); h && *h)
        if (auto answer = (*h)(hwnd, msg, wParam, lParam))
            return *answer;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

inline constexpr char16_t kClass[] = u"NzTestWindow";

inline void RegisterTestClass(HBRUSH background = nullptr) {
    WNDCLASS wc;
    wc.lpfnWndProc = &LambdaProc;
    wc.lpszClassName = kClass;
    wc.hbrBackground = background;
    RegisterClass(&wc); // a second registration fails harmlessly
}

// Keeps the handlers alive for the test's length.
class Handlers {
public:
    Handler* Keep(Handler h) {
        std::lock_guard lock(mu_);
        return &list_.emplace_back(std::move(h));
    }

private:
    std::mutex mu_;
    std::list<Handler> list_;
};

inline HWND MakeWindow(Handlers& keep, Handler h, HWND parent = nullptr, RECT r = RECT{0, 0, 100, 100},
                       DWORD style = WS_VISIBLE, LPCWSTR title = u"") {
    RegisterTestClass();
    if (parent)
        style |= WS_CHILD;
    return CreateWindowEx(0, kClass, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                          nullptr, nullptr, keep.Keep(std::move(h)));
}

// Waits for this process's message box with `caption` to be shown in front, so that keys pressed
// now reach it (it is found by name before it takes the focus); nullptr on time-out.
// What the windows painted at a point (0xRRGGBB).
inline uint32_t PaintedPixel(int x, int y) {
    Screen& s = Screen::Instance();
    auto lock = s.Lock();
    return raster::GetPixel(s.Buffer(), x, y) & 0xFFFFFFu;
}

// What a user sees at a point: the last presented frame (0xRRGGBB).
inline uint32_t ShownPixel(int x, int y) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!Screen::Instance().ReadPresented(pixels, w, h) || x < 0 || y < 0 || x >= w || y >= h)
        return 0xFFFFFFFFu;
    return pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFFu;
}

inline HWND WaitForBox(LPCWSTR caption) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kWaitMs) {
        HWND box = FindWindowOfThisProcess(kMessageBoxClass, caption);
        if (box && IsWindowVisible(box) && GetForegroundWindow() == box)
            return box;
        Sleep(2);
    }
    return nullptr;
}

// Serves sent and posted messages on the calling thread until `done` holds; false on time-out.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitMs) {
    auto queue = ThreadQueue::Current();
    const DWORD start = GetTickCount();
    for (;;) {
        const uint64_t seen = queue->WakeCount();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (done())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return false;
        queue->WaitForWake(seen, 50);
    }
}

// A key pressed while the keys `held` (VK_CONTROL, VK_SHIFT) are down, as the host reports them.
inline void PressWith(UINT vk, std::initializer_list<UINT> held) {
    WindowServer& server = WindowServer::Instance();
    for (UINT m : held)
        server.InjectInput(ScreenInput{ScreenInput::Kind::KeyDown, 0, 0, m});
    server.KeyPress(vk);
    for (UINT m : held)
        server.InjectInput(ScreenInput{ScreenInput::Kind::KeyUp, 0, 0, m});
}

// A thread with a message loop that runs work on request.
class UiThread {
public:
    static constexpr UINT kRun = WM_APP + 700;

    UiThread() {
        ready_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &UiThread::Main, this, 0, &id_);
        WaitForSingleObject(ready_, kWaitMs);
    }
    ~UiThread() {
        PostThreadMessage(id_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, kWaitMs);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    DWORD Id() const { return id_; }
    HANDLE Handle() const { return thread_; }

    // Runs `work` on the thread and waits for it.
    template <class F> auto Run(F work) -> decltype(work()) {
        using R = decltype(work());
        HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        std::function<void()> call;
        if constexpr (std::is_void_v<R>) {
            call = [&] {
                work();
                SetEvent(done);
            };
            Post(call, done);
        } else {
            std::optional<R> result;
            call = [&] {
                result = work();
                SetEvent(done);
            };
            Post(call, done);
            return *result;
        }
    }
    // Runs `work` on the thread without waiting (it must outlive the call).
    void RunLater(std::function<void()>* work) {
        PostThreadMessage(id_, kRun, 0, reinterpret_cast<LPARAM>(work));
    }

private:
    void Post(std::function<void()>& call, HANDLE done) {
        PostThreadMessage(id_, kRun, 0, reinterpret_cast<LPARAM>(&call));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, kWaitMs));
        CloseHandle(done);
    }
    static DWORD Main(void* param) {
        auto* self = static_cast<UiThread*>(param);
        EnsureThreadQueue();
        SetEvent(self->ready_);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0) {
            if (!msg.hwnd && msg.message == kRun) {
                (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        return 0;
    }

    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
};

// Messages a window received, in order, from any thread.
class Log {
public:
    void Add(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
        std::lock_guard lock(mu_);
        entries_.push_back(MSG{nullptr, msg, wParam, lParam, 0});
    }
    std::vector<MSG> Entries() const {
        std::lock_guard lock(mu_);
        return entries_;
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const MSG& m : Entries())
            out.push_back(m.message);
        return out;
    }
    bool Has(UINT msg) const {
        for (const MSG& m : Entries())
            if (m.message == msg)
                return true;
        return false;
    }

private:
    mutable std::mutex mu_;
    std::vector<MSG> entries_;
};

} // namespace wintest
