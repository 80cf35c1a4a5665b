// The reader in the program's window on a virtual X display of its own, when another X client
// closes that window (a window manager's close button) or destroys it: the reader ends, whatever
// it shows. And the reader's window covered by another program's, with and without a window
// manager: a second start brings it forward with the keyboard. And the window minimized: it comes
// back for the exit question that asks.
#include "FrameTestSupport.h"
#include "VirtualDisplay.h"
#include "XClientSupport.h"

#include "platform/gfx/PngImage.h"
#include "platform/window/MessageBoxWindow.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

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

// The reader as a person starts it on a desktop of its own (a virtual display, with a window
// manager or without), shown with its channels in its window; ended at the test's end.
class ReaderOnADesktopTest : public testing::TestWithParam<RaiseCase> {
protected:
    static constexpr int kWaitMs = 30000; // only a failure waits this long

    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
        if (!display_.Start())
            GTEST_SKIP() << "no Xvfb";
        desktop_ = std::make_unique<xclient::Desktop>(display_.Name());
        ASSERT_TRUE(desktop_->Open()) << "cannot reach " << display_.Name();
        if (GetParam().windowManager &&
            (!manager_.Start(display_.Name()) ||
             !desktop_->WaitUntil([&] { return desktop_->WindowManagerRuns(); }, kWaitMs)))
            GTEST_SKIP()
                << "no window manager could be started (evilwm, which scripts/install-deps installs)";

        reader_ = nztest::StartPeer("frame-reader-window",
                                    {"NZ_FRAME_ROOT=" + GetDeviceRoot().string(),
                                     "DISPLAY=" + display_.Name(), "WAYLAND_DISPLAY", HEADLESS_ENV},
                                    Log());
        // A reader that outlives a failed check is ended with it.
        ender_.pid = reader_;
        // A reader that ends before it shows fails the test at once.
        int status = 0;
        ASSERT_TRUE(wintest::PumpUntil(
            [&] {
                return fs::exists(Marker("ready", reader_)) || waitpid(reader_, &status, WNOHANG) == reader_;
            },
            60000));
        ASSERT_TRUE(fs::exists(Marker("ready", reader_)))
            << "the reader ended: " << nztest::ReadFileBytes(Log());
        window_ = desktop_->FindNamed("Nuvra Zavive");
        ASSERT_NE(window_, 0u) << "the reader shows no window";
    }

    // Closes the reader as its window's close does; it ends with status 0.
    void CloseReader() {
        HWND running = FindWindow(nullptr, APP_TITLE);
        ASSERT_NE(running, nullptr);
        PostMessage(running, WM_CLOSE, 0, 0);
        ender_.pid = 0;
        EXPECT_EQ(nztest::WaitForPeer(reader_), 0) << nztest::ReadFileBytes(Log());
    }

    static fs::path Log() { return GetDeviceRoot() / "reader.log"; }

    nztest::VirtualDisplay display_;
    std::unique_ptr<xclient::Desktop> desktop_;
    nztest::WindowManager manager_;
    pid_t reader_ = 0;
    nztest::PeerEnder ender_{0};
    unsigned long window_ = 0;
};

using SecondStartRaiseTest = ReaderOnADesktopTest;

// The reader shows its channels; a window of another program covers it and has the keyboard. A
// second start ends at once with status 0, and the reader's window is then in front of the other
// one with the keyboard, as a person expects of a program that runs once.
TEST_P(SecondStartRaiseTest, ASecondStartBringsTheCoveredWindowForwardWithTheKeyboard) {
    xclient::Desktop& desktop = *desktop_;
    const unsigned long window = window_;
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
    CloseReader();
}

INSTANTIATE_TEST_SUITE_P(Desktops, SecondStartRaiseTest,
                         testing::Values(RaiseCase{"UnderAWindowManager", true},
                                         RaiseCase{"WithoutAWindowManager", false}),
                         [](const testing::TestParamInfo<RaiseCase>& info) { return info.param.name; });

// ---- the reader's window uncovered ----

// Checks `done` every few milliseconds until it holds; false when `ms` passed first. For what the
// screen shows, which no event of the test's own connection announces.
bool PollUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The share, in thousandths, of the pixels of `a` that are `color` (or, without one, that `b` has
// too).
int Thousandths(const std::vector<uint32_t>& a, const std::vector<uint32_t>* b, uint32_t color = 0) {
    if (a.empty() || (b && b->size() != a.size()))
        return 0;
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i)
        same += b ? a[i] == (*b)[i] : a[i] == color;
    return static_cast<int>(same * 1000 / a.size());
}

// Saves an area ScreenArea read as a PNG, for a person to look at.
void SaveArea(const fs::path& path, std::vector<uint32_t> pixels, int width, int height) {
    for (uint32_t& p : pixels)
        p |= 0xFF000000u; // opaque
    fs::create_directories(path.parent_path());
    WritePng(path, pixels, width, height);
}

using UncoveredWindowTest = ReaderOnADesktopTest;

// The reader shows its channels; another program's window covers it whole, and goes. At once the
// screen shows the reader's picture where the reader lies again, though the reader itself drew
// nothing new: the window is drawn again whenever the display asks for it.
TEST_P(UncoveredWindowTest, TheReadersPictureComesBackWhenAWindowOverItGoes) {
    xclient::Desktop& desktop = *desktop_;
    const unsigned long window = window_;
    // The reader's picture, once it has settled: the same on two looks a moment apart.
    int width = 0, height = 0;
    std::vector<uint32_t> picture;
    ASSERT_TRUE(PollUntil(
        [&] {
            std::vector<uint32_t> earlier = std::move(picture);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            picture = desktop.ScreenArea(window, width, height);
            return !picture.empty() && picture == earlier;
        },
        kWaitMs))
        << "the reader's picture does not settle";
    const std::string desk = GetParam().windowManager ? "wm" : "bare";
    const fs::path shots = fs::path(NZ_BINARY_DIR) / "screenshots";
    SaveArea(shots / ("uncovered-" + desk + "-before.png"), picture, width, height);

    constexpr uint32_t kCoverColor = 0xFF00FF; // a colour the reader does not show
    const unsigned long cover = desktop.MakeWindow("Nz Cover", 0, 0, 800, 800, kCoverColor);
    std::vector<uint32_t> shown;
    ASSERT_TRUE(PollUntil(
        [&] {
            shown = desktop.ScreenArea(window, width, height);
            return Thousandths(shown, nullptr, kCoverColor) > 990;
        },
        kWaitMs))
        << "the cover does not hide the reader";
    desktop.RemoveWindow(cover);
    const bool back = PollUntil(
        [&] {
            shown = desktop.ScreenArea(window, width, height);
            return Thousandths(shown, &picture) > 995;
        },
        kWaitMs);
    SaveArea(shots / ("uncovered-" + desk + "-after.png"), shown, width, height);
    EXPECT_TRUE(back) << "the reader's area keeps the cover's picture: " << Thousandths(shown, &picture)
                      << " of 1000 pixels are the reader's";

    CloseReader();
}

INSTANTIATE_TEST_SUITE_P(Desktops, UncoveredWindowTest,
                         testing::Values(RaiseCase{"UnderAWindowManager", true},
                                         RaiseCase{"WithoutAWindowManager", false}),
                         [](const testing::TestParamInfo<RaiseCase>& info) { return info.param.name; });

// ---- a question asked while the window is minimized ----

using MinimizedWindowTest = ReaderOnADesktopTest;

// The reader shows its channels; its window is minimized as an iconifying window manager does it.
// That asks the exit question, and the window comes back for it: shown again, with the question on
// it. Cancel leaves the reader running. (The window manager the tests have, evilwm, does not
// minimize: the test's own client takes its part on a bare display.)
TEST_P(MinimizedWindowTest, MinimizingBringsTheWindowBackForTheExitQuestion) {
    xclient::Desktop& desktop = *desktop_;
    const unsigned long window = window_;
    desktop.Watch(window);
    // Twice: the window minimized again after a Cancel asks again and comes back again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again");
        desktop.Minimize(window);
        HWND question = nullptr;
        ASSERT_TRUE(
            wintest::PumpUntil([&] { return (question = FindWindow(nullptr, u"Exit")) != nullptr; }, kWaitMs))
            << "minimizing asked nothing";
        const bool shown = desktop.WaitUntil([&] { return desktop.Shown(window); }, kWaitMs);
        EXPECT_TRUE(shown) << "the question waits in a minimized window";
        if (shown && round == 0) {
            // What the person sees: the question over the channels.
            int width = 0, height = 0;
            std::vector<uint32_t> seen;
            PollUntil(
                [&] {
                    std::vector<uint32_t> earlier = std::move(seen);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    seen = desktop.ScreenArea(window, width, height);
                    return !seen.empty() && seen == earlier;
                },
                kWaitMs);
            SaveArea(fs::path(NZ_BINARY_DIR) / "screenshots" / "minimized-exit-question.png", seen, width,
                     height);
        }
        PostMessage(question, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(wintest::PumpUntil([&] { return FindWindow(nullptr, u"Exit") == nullptr; }, kWaitMs));
        ASSERT_NE(FindWindow(nullptr, APP_TITLE), nullptr) << "Cancel ended the reader";
    }
    CloseReader();
}

INSTANTIATE_TEST_SUITE_P(Desktops, MinimizedWindowTest, testing::Values(RaiseCase{"OnABareDisplay", false}),
                         [](const testing::TestParamInfo<RaiseCase>& info) { return info.param.name; });

} // namespace
