/*
 * Checks that the main window is found by its application title among other windows of the same
 * class, and that a destroyed window is no longer returned. Also checks the DPI reported for the
 * default emulated screen.
 */
#include "runtime/MainWindow.h"

#include "platform/window/Window.h"
#include "resources/AppTitle.h"

#include <gtest/gtest.h>

TEST(MainWindowTest, FindsTheWindowTitledWithTheApplicationTitle) {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"MainWindowTestClass";
    ASSERT_NE(RegisterClass(&wc), 0);

    HWND other = CreateWindowEx(0, u"MainWindowTestClass", u"Something else", WS_VISIBLE, 0, 0, 10, 10,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    HWND main = CreateWindowEx(0, u"MainWindowTestClass", APP_TITLE, WS_VISIBLE, 0, 0, 10, 10, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(GetMainWindowHandle(), main);

    DestroyWindow(main);
    DestroyWindow(other);
    // Once the window is destroyed, the lookup must not return its stale handle.
    EXPECT_NE(GetMainWindowHandle(), main);
}

TEST(MainWindowTest, ScreenDpiIsTheEmulatedScreens) {
    EXPECT_EQ(GetScreenDpi(), 192); // the default 480x640 screen
}
