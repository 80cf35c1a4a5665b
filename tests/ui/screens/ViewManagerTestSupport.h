// The DirectDraw screen as the reader sets it up, for the view manager and panel tests: the screen
// images installed into this test's configuration folder, a frame window that records what reaches
// it, the DirectDraw window under it, the test clock, and a stand-in scheduler whose task counts the
// test sets.
#pragma once

#include "DDTestSupport.h"
#include "WindowTestSupport.h"

#include "platform/gfx/PngImage.h"
#include "platform/kernel/Time.h"
#include "platform/window/Screen.h"
#include "resources/ScreenImages.h"
#include "runtime/RegData.h"
#include "runtime/TaskTypes.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"
#include "ui/screens/DDWindow.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace viewtest {

// Where the tests leave screenshots for a person to look at: beside the test program, in the build
// folder.
inline std::filesystem::path ScreenshotPath(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "screenshots";
    std::filesystem::create_directories(dir);
    return dir / (name + ".png");
}

inline bool SaveScreenshot(const std::string& name) {
    Screen& screen = Screen::Instance();
    auto lock = screen.Lock();
    return WritePng(ScreenshotPath(name), screen.Buffer());
}

inline void SetScreen(int width, int height, int dpi) {
    Screen& screen = Screen::Instance();
    if (screen.Width() != width || screen.Height() != height || screen.Dpi() != dpi)
        screen.Resize(ScreenMode{width, height, dpi});
}

// 0xRRGGBB of a COLORREF as the screen shows it (RGB565).
inline WORD To565(COLORREF c) {
    return static_cast<WORD>(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3));
}

// The messages the frame received (all on the test's thread).
class FrameLog {
public:
    void Add(UINT msg, WPARAM wParam, LPARAM lParam) {
        entries_.push_back(MSG{nullptr, msg, wParam, lParam, 0});
    }
    const std::vector<MSG>& Entries() const { return entries_; }
    bool Has(UINT msg) const { return !Of(msg).empty(); }
    std::vector<MSG> Of(UINT msg) const {
        std::vector<MSG> out;
        for (const MSG& m : entries_)
            if (m.message == msg)
                out.push_back(m);
        return out;
    }
    void Clear() { entries_.clear(); }

private:
    std::vector<MSG> entries_;
};

class ViewFixture : public ::testing::Test {
protected:
    // The screen mode of the fixture; tests of the half-size set override it.
    virtual ScreenMode Mode() const { return ScreenMode{480, 640, 192}; }

    void SetUp() override {
        EnsureThreadQueue();
        DDViewManager::DeleteInstance();
        Screen& screen = Screen::Instance();
        previousMode_ = ScreenMode{screen.Width(), screen.Height(), screen.Dpi()};
        const ScreenMode mode = Mode();
        SetScreen(mode.width, mode.height, mode.dpi);
        SetTestClock(&clock);
        settings.Load();
        ASSERT_TRUE(InstallScreenImages(settings.GetConfigFolder()));
        frame = wintest::MakeWindow(
            keep,
            [this](HWND hwnd, UINT m, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
                if (m >= WM_TAB_BUTTONDOWN && m <= WM_LIST_SHOWTASKS) {
                    log.Add(m, wParam, lParam);
                    if (m == WM_STARTUP_DONE && frameHook)
                        frameHook();
                    if (m == WM_STARTUP_DONE && destroyOnStartupDone)
                        DestroyWindow(hwnd);
                    return 0;
                }
                return std::nullopt;
            },
            nullptr, RECT{0, 0, mode.width, mode.height});
        window = std::make_unique<DDWindow>();
        window->SetSettings(&settings);
        ASSERT_TRUE(window->Create(frame, RECT{0, 0, mode.width, mode.height}, 1234));
        vm = DDViewManager::Instance();
        ASSERT_TRUE(vm->IsReady());
        vm->SetAgentCommand([this](UINT message, WPARAM wParam) -> LONG {
            agentCommands.push_back(message);
            if (message == WM_TASK_COUNT) {
                auto* query = reinterpret_cast<QueryValue*>(wParam);
                query->value = query->category == TASK_CAT_SYNC ? syncTasks : tasks;
            }
            return 0;
        });
    }

    void TearDown() override {
        window.reset();
        if (frame && IsWindow(frame))
            DestroyWindow(frame);
        DDViewManager::DeleteInstance();
        SetTestClock(nullptr);
        // The screen the next test of this process finds is the one this test found, whatever
        // size this one chose (or changed to).
        SetScreen(previousMode_.width, previousMode_.height, previousMode_.dpi);
    }

    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessage(window->GetSafeHwnd(), msg, wParam, lParam);
    }
    // Pen input as the DirectDraw window receives it.
    void Pen(UINT msg, int x, int y) { Send(msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y)); }
    void Tap(int x, int y) {
        Pen(WM_LBUTTONDOWN, x, y);
        clock.Advance(100);
        Pen(WM_LBUTTONUP, x, y);
    }
    // Runs the animations to their end, at most `limit` ticks.
    int TickUntilIdle(int limit = 200) {
        int ticks = 0;
        while (DDViewManager::HasInstance() && vm->IsAnimating() && ticks < limit) {
            vm->Tick();
            ++ticks;
        }
        return ticks;
    }
    std::vector<MSG> Logged(UINT msg) const { return log.Of(msg); }

    ManualTestClock clock;
    ScreenMode previousMode_{};
    CRegData settings;
    wintest::Handlers keep;
    FrameLog log;
    bool destroyOnStartupDone = false;
    std::function<void()> frameHook; // runs when the start-up end reaches the frame
    HWND frame = nullptr;
    std::unique_ptr<DDWindow> window;
    DDViewManager* vm = nullptr;
    LONG tasks = 0;
    LONG syncTasks = 0;
    std::vector<UINT> agentCommands;
};

} // namespace viewtest
