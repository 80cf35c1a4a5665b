#include "runtime/RuntimeHooks.h"

#include "platform/Window.h"
#include "runtime/IShell.h"
#include "runtime/ShellListenerList.h"
#include "runtime/ShellNotify.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

TEST(RuntimeHooksTest, PlatformProgramsStartThroughTheirHostCommands) {
    {
        nztest::ScopedEnv player("NUVRA_PLAYER", "true");
        EXPECT_TRUE(StartPlatformProgram(u"wmplayer.exe", u"\"\\Temp\\playlist.asx\""));
    }
    {
        nztest::ScopedEnv player("NUVRA_PLAYER", "/nonexistent/player");
        EXPECT_FALSE(StartPlatformProgram(u"wmplayer.exe", u"\"\\Temp\\playlist.asx\""));
    }
}

namespace {

constexpr UINT WM_TEST_NOTIFIED = WM_APP + 1;
std::atomic<int> g_notifiedMessages{0};

LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TEST_NOTIFIED) {
        ++g_notifiedMessages;
        return 1;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Like the main frame's listener: hands each notification to its window and returns only once the
// window's thread has handled it.
class SendingListener : public IShell {
public:
    explicit SendingListener(HWND window) : window_(window) {}
    void Notify(ShellNotify&) override {
        entered.set_value();
        answer = SendMessage(window_, WM_TEST_NOTIFIED, 0, 0);
    }
    std::promise<void> entered;
    LRESULT answer = 0;

private:
    HWND window_;
};

} // namespace

TEST(RuntimeHooksTest, TheWindowThreadRemovesAListenerWhoseNotificationWaitsOnIt) {
    InstallRuntimeHooks();
    WNDCLASS wc;
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = u"RuntimeHooksTestClass";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND window =
        CreateWindowEx(0, u"RuntimeHooksTestClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    SendingListener listener(window);
    ShellListenerList& listeners = ShellListenerList::GetInstance();
    listeners.AddListener(&listener);
    ShellNotify notification(NOTIFY_OBJECT_STATE);
    std::thread deliverer([&] { listeners.NotifyAll(notification); });
    listener.entered.get_future().wait();

    // Without the hook both threads would wait on each other for good: give up loudly instead.
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool removed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(doneLock);
        if (!doneSignal.wait_for(lock, std::chrono::seconds(60), [&] { return removed; })) {
            std::fprintf(stderr, "removing the listener never returned\n");
            std::abort();
        }
    });
    listeners.RemoveListener(&listener);
    {
        std::lock_guard lock(doneLock);
        removed = true;
    }
    doneSignal.notify_all();
    watchdog.join();
    deliverer.join();

    EXPECT_EQ(g_notifiedMessages.load(), 1);
    EXPECT_EQ(listener.answer, 1);
    EXPECT_EQ(listeners.Count(), 0u);
    DestroyWindow(window);
    UninstallRuntimeHooks();
}
