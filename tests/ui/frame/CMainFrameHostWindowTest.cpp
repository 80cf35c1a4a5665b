// The reader in the program's window on a virtual X display of its own, when another X client
// destroys that window: the reader closes as if its window had been closed, whatever it shows.
#include "FrameTestSupport.h"
#include "VirtualDisplay.h"

#include "platform/window/MessageBoxWindow.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <future>
#include <string>

namespace {

using namespace frametest;

// Another client of the X server: destroys the top-level window with this name, as a window
// manager or a tool does. False when there was no such window.
bool DestroyXWindowNamed(const char* name) {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW);
    if (!xlib)
        return false;
    using XWindow = unsigned long;
    auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
    auto root = reinterpret_cast<XWindow (*)(void*)>(dlsym(xlib, "XDefaultRootWindow"));
    auto tree = reinterpret_cast<int (*)(void*, XWindow, XWindow*, XWindow*, XWindow**, unsigned*)>(
        dlsym(xlib, "XQueryTree"));
    auto fetch = reinterpret_cast<int (*)(void*, XWindow, char**)>(dlsym(xlib, "XFetchName"));
    auto destroy = reinterpret_cast<int (*)(void*, XWindow)>(dlsym(xlib, "XDestroyWindow"));
    auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(xlib, "XSync"));
    auto release = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFree"));
    auto close = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XCloseDisplay"));
    bool destroyed = false;
    if (open && root && tree && fetch && destroy && sync && release && close)
        if (void* display = open(nullptr)) {
            XWindow rootWindow = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (tree(display, root(display), &rootWindow, &parent, &children, &count)) {
                for (unsigned i = 0; i < count && !destroyed; ++i) {
                    char* title = nullptr;
                    if (fetch(display, children[i], &title) && title) {
                        if (std::strcmp(title, name) == 0) {
                            destroy(display, children[i]);
                            destroyed = true;
                        }
                        release(title);
                    }
                }
                if (children)
                    release(children);
            }
            sync(display, 0);
            close(display);
        }
    dlclose(xlib);
    return destroyed;
}

class HostWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = session_.Open("Nuvra Zavive"); !why.empty())
            GTEST_SKIP() << why;
        opened_ = true;
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
    }
    void TearDown() override {
        app_.Stop();
        session_.Close();
    }

    nztest::SdlSession session_;
    bool opened_ = false;
    ReaderApp app_;
};

// With the about box open over the channels, the window goes: the reader ends, its frame closed
// and its stores closed as at any exit.
TEST_F(HostWindowTest, DestroyingTheWindowFromOutsideEndsTheReader) {
    ASSERT_STREQ(Screen::Instance().PresenterName(), "sdl");
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    PostMessage(app_.FrameWindow(), WM_COMMAND, IDM_ABOUT, 0);
    ASSERT_TRUE(app_.WaitUntil([] {
        HWND about = FindWindowOfThisProcess(nullptr, u"About");
        return about && IsWindowVisible(about);
    }));

    ASSERT_TRUE(DestroyXWindowNamed("Nuvra Zavive"));
    auto ended = std::async(std::launch::async, [this] { return app_.Join(); });
    const bool closed = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(closed) << "the reader runs on without its window";
    if (!closed)
        PostMessage(app_.FrameWindow(), WM_CLOSE, 0, 0); // ends it for the next tests
    EXPECT_EQ(ended.get(), 0);
    EXPECT_TRUE(wintest::PumpUntil([] {
        return std::strcmp(Screen::Instance().PresenterName(), "memory") == 0;
    })) << "the presenter still shows a window that is gone";
}

} // namespace
