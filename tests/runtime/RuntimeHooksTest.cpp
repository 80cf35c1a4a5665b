#include "runtime/RuntimeHooks.h"

#include "ScopedEnv.h"

#include "acquisition/FeedParser.h"

#include "platform/files/Device.h"
#include "platform/window/Window.h"
#include "runtime/ShellListenerList.h"
#include "runtime/ShellNotify.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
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

TEST(RuntimeHooksTest, LinksReachTheBrowserOnlyAsWebAddresses) {
    nztest::ScopedEnv browser("NUVRA_BROWSER", "true");
    EXPECT_TRUE(OpenLinkInBrowser(u"https://example.org/entry"));
    // The longest link a feed keeps reaches the browser whole, at three bytes a character (a
    // program's argument holds 128 KB).
    const std::u16string longest = u"https://example.org/";
    EXPECT_TRUE(OpenLinkInBrowser(longest + std::u16string(CFeedParser::kMaxAddress - longest.size(), u'\u4E2D')));
    // A link naming a document of the device would open it; from a feed it starts nothing.
    const std::filesystem::path document = GetDeviceRoot() / "Saved.html";
    std::ofstream(document) << "<p>kept</p>";
    EXPECT_TRUE(StartPlatformProgram(u"iexplore.exe", u"\\Saved.html"));
    for (const char16_t* link : {u"\\Saved.html", u"file:///etc/passwd", u"--gpu-launcher=x", u"data:,x"})
        EXPECT_FALSE(OpenLinkInBrowser(link));
}

namespace {

constexpr UINT kNotifiedMsg = WM_USER + 7;
std::atomic<int> g_notifiedSends{0};

LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotifiedMsg) {
        ++g_notifiedSends;
        return 1;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Like the main frame: its notification is sent on to a window of the UI thread.
class SendingListener : public IShell {
public:
    explicit SendingListener(HWND window) : window_(window) {}
    void Notify(ShellNotify&) override {
        entered.set_value();
        SendMessage(window_, kNotifiedMsg, 0, 0);
    }
    std::promise<void> entered;

private:
    HWND window_;
};

} // namespace

// The UI thread removes its listener while a worker's notification is sending to it: the removal
// serves that send instead of waiting for it for ever.
TEST(RuntimeHooksTest, RemovingTheListenerServesTheSendOfTheNotificationInFlight) {
    WNDCLASS wc;
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = u"RuntimeHooksTestClass";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND window = CreateWindowEx(0, u"RuntimeHooksTestClass", u"listener", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    InstallRuntimeHooks();

    ShellListenerList& list = ShellListenerList::GetInstance();
    SendingListener listener(window);
    list.AddListener(&listener);
    std::thread worker([&] {
        ShellNotify n(NOTIFY_ITEMS_CHANGED);
        list.NotifyAll(n);
    });
    listener.entered.get_future().wait();

    // A deadlock cannot be reported from this thread; the watchdog ends the run instead of hanging.
    std::promise<void> removed;
    std::thread watchdog([f = removed.get_future()]() mutable {
        if (f.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
            std::fprintf(stderr, "the listener's removal never served the send in flight\n");
            std::abort();
        }
    });
    list.RemoveListener(&listener);
    removed.set_value();
    watchdog.join();
    worker.join();

    EXPECT_EQ(g_notifiedSends.load(), 1);
    EXPECT_EQ(list.Count(), 0u);
    UninstallRuntimeHooks();
    DestroyWindow(window);
}
