// The reader in the program's window on a virtual X display of its own, when another X client
// closes that window (a window manager's close button) or destroys it: the reader ends, whatever
// it shows.
#include "FrameTestSupport.h"
#include "VirtualDisplay.h"
#include "XClientSupport.h"

#include "platform/window/MessageBoxWindow.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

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

} // namespace
