// The reader in the program's window on a virtual X display of its own, when another X client
// closes that window (a window manager's close button) or destroys it: the reader ends, whatever
// it shows. And the reader's window covered by another program's, with and without a window
// manager: a second start brings it forward with the keyboard.
#include "FrameTestSupport.h"
#include "VirtualDisplay.h"
#include "XClientSupport.h"

#include "platform/window/MessageBoxWindow.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <string>
#include <sys/wait.h>

namespace {

using namespace frametest;

class HostWindowTest : public testing::TestWithParam<bool (*)(const char*)> {
protected:
    void SetUp() override {
        if (const std::string why = session_.Open("Nuvra Zavive"); !why.empty())
            GTEST_SKIP() << why;
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
    }
    void TearDown() override {
        app_.Stop();
        session_.Close();
    }

    nztest::SdlSession session_;
    ReaderApp app_;
};

// With the about box open over the channels, the window is closed or goes: the reader ends, its
// frame closed and its stores closed as at any exit.
TEST_P(HostWindowTest, TheReaderEndsWhenItsWindowIsClosedOrDestroyedFromOutside) {
    ASSERT_STREQ(Screen::Instance().PresenterName(), "sdl");
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    PostMessage(app_.FrameWindow(), WM_COMMAND, IDM_ABOUT, 0);
    ASSERT_TRUE(app_.WaitUntil([] {
        HWND about = FindWindowOfThisProcess(nullptr, u"About");
        return about && IsWindowVisible(about);
    }));

    ASSERT_TRUE(GetParam()("Nuvra Zavive"));
    auto ended = std::async(std::launch::async, [this] { return app_.Join(); });
    const bool closed = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(closed) << "the reader runs on";
    if (!closed)
        PostMessage(app_.FrameWindow(), WM_CLOSE, 0, 0); // ends it for the next tests
    EXPECT_EQ(ended.get(), 0);
}

INSTANTIATE_TEST_SUITE_P(ByAnotherClient, HostWindowTest,
                         testing::Values(&xclient::CloseWindowNamed, &xclient::DestroyWindowNamed),
                         [](const testing::TestParamInfo<bool (*)(const char*)>& info) {
                             return info.param == &xclient::CloseWindowNamed ? "Closed" : "Destroyed";
                         });

// ---- a second start, with the reader's window covered by another program's ----

// The reader as `veltrano` runs it, in its window on the display the test gives it; the marker
// "ready" tells the test when it shows its channels.
int RunReaderInWindow() {
    InstallLanguageStartup();
    SetMainFrameFactory([] { return MakeMainFrame(); });
    static wintest::Handlers keep; // kept to the process's end: the watcher points at it
    HWND watcher = wintest::MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 0, 0}, 0);
    SetTimer(watcher, 1, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        if (!DDViewManager::HasInstance() || fs::exists(Marker("ready", getpid())))
            return;
        DDViewManager* vm = DDViewManager::Instance();
        if (vm->IsInputReady() && vm->GetViewMode() == VIEW_CHANNELS)
            Touch(Marker("ready", getpid()));
    });
    char name[] = "veltrano";
    char* argv[] = {name, nullptr};
    return RunNuvraApp(1, argv);
}

[[maybe_unused]] const bool g_roles =
    nztest::AddPeerRole("frame-reader-window", &InTestsRoot<RunReaderInWindow>);

struct RaiseCase {
    const char* name;
    bool windowManager;
};

class SecondStartRaiseTest : public testing::TestWithParam<RaiseCase> {
protected:
    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
    }
};

// The reader shows its channels; a window of another program covers it and has the keyboard. A
// second start ends at once with status 0, and the reader's window is then in front of the other
// one with the keyboard, as a person expects of a program that runs once.
TEST_P(SecondStartRaiseTest, ASecondStartBringsTheCoveredWindowForwardWithTheKeyboard) {
    constexpr int kWaitMs = 30000; // only a failure waits this long: every wait ends on an event
    nztest::VirtualDisplay display;
    if (!display.Start())
        GTEST_SKIP() << "no Xvfb";
    xclient::Desktop desktop(display.Name());
    ASSERT_TRUE(desktop.Open()) << "cannot reach " << display.Name();
    nztest::WindowManager manager;
    if (GetParam().windowManager &&
        (!manager.Start(display.Name()) ||
         !desktop.WaitUntil([&] { return desktop.WindowManagerRuns(); }, kWaitMs)))
        GTEST_SKIP() << "no window manager could be started (evilwm, which scripts/install-deps installs)";

    const fs::path log = GetDeviceRoot() / "reader.log";
    const pid_t reader = nztest::StartPeer("frame-reader-window",
                                           {"NZ_FRAME_ROOT=" + GetDeviceRoot().string(),
                                            "DISPLAY=" + display.Name(), "WAYLAND_DISPLAY", HEADLESS_ENV},
                                           log);
    // A reader that outlives a failed check is ended with it.
    nztest::PeerEnder ender{reader};
    // A reader that ends before it shows fails the test at once.
    int status = 0;
    ASSERT_TRUE(wintest::PumpUntil(
        [&] { return fs::exists(Marker("ready", reader)) || waitpid(reader, &status, WNOHANG) == reader; },
        60000));
    ASSERT_TRUE(fs::exists(Marker("ready", reader))) << "the reader ended: " << nztest::ReadFileBytes(log);
    const unsigned long window = desktop.FindNamed("Nuvra Zavive");
    ASSERT_NE(window, 0u) << "the reader shows no window";
    desktop.Watch(window);
    const unsigned long cover = desktop.MakeWindow("Nz Cover", 0, 0, 800, 800);
    desktop.Activate(cover);
    ASSERT_TRUE(desktop.WaitUntil([&] { return desktop.InFrontWithKeyboard(cover, window); }, kWaitMs))
        << desktop.Describe(cover, window);

    const pid_t second = nztest::StartPeer("frame-reader", {"NZ_FRAME_ROOT=" + GetDeviceRoot().string()});
    EXPECT_EQ(nztest::WaitForPeer(second), 0);
    EXPECT_TRUE(desktop.WaitUntil([&] { return desktop.InFrontWithKeyboard(window, cover); }, kWaitMs))
        << "the reader stays behind: " << desktop.Describe(window, cover);
    EXPECT_FALSE(fs::exists(Marker("frame", second)));

    HWND running = FindWindow(nullptr, APP_TITLE);
    ASSERT_NE(running, nullptr);
    PostMessage(running, WM_CLOSE, 0, 0);
    ender.pid = 0;
    EXPECT_EQ(nztest::WaitForPeer(reader), 0) << nztest::ReadFileBytes(log);
}

INSTANTIATE_TEST_SUITE_P(Desktops, SecondStartRaiseTest,
                         testing::Values(RaiseCase{"UnderAWindowManager", true},
                                         RaiseCase{"WithoutAWindowManager", false}),
                         [](const testing::TestParamInfo<RaiseCase>& info) { return info.param.name; });

} // namespace
