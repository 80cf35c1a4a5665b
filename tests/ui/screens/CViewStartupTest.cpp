// The start-up screen: its layout, the gradient, logo and version, and the spinner that turns in
// its own rectangle on each tick.
#include "ViewManagerTestSupport.h"

#include "ui/screens/CViewStartup.h"

#include <gtest/gtest.h>

using namespace ddtest;
using namespace viewtest;

namespace {

using CViewStartupTest = ViewFixture;

// The lower face of the program's logo: a deep blue, darker than the gradient around it.
bool IsLogoFace(WORD c) {
    return (c >> 11) < 8 && ((c >> 5) & 63) < 28 && (c & 31) >= 8;
}

// Colours of the gradient come out within one RGB565 step of the ends.
void ExpectNear(COLORREF expected, WORD actual) {
    const WORD e = To565(expected);
    EXPECT_NEAR(e >> 11, actual >> 11, 1);
    EXPECT_NEAR((e >> 5) & 63, (actual >> 5) & 63, 2);
    EXPECT_NEAR(e & 31, actual & 31, 1);
}

TEST_F(CViewStartupTest, TheLogoIsCentredWithTheSpinnerAboveIt) {
    CViewStartup* startup = vm->GetStartup();
    ASSERT_TRUE(startup);
    const RECT logo = startup->GetLogoRect();
    EXPECT_EQ(30, logo.left);
    EXPECT_EQ(280, logo.top);
    EXPECT_EQ(450, logo.right);
    EXPECT_EQ(360, logo.bottom);
    const RECT spinner = startup->GetSpinnerRect();
    EXPECT_EQ(170, spinner.left);
    EXPECT_EQ(190, spinner.top);
    EXPECT_EQ(200, spinner.right);
    EXPECT_EQ(340, spinner.bottom);
    EXPECT_EQ(u"Version 2.0.0.0001", startup->GetVersionText());
    EXPECT_EQ(u"Nuvra Zavive", startup->GetProductName());
}

TEST_F(CViewStartupTest, ItDrawsTheGradientLogoAndVersionAndTurnsTheSpinnerInPlace) {
    vm->ShowStartup(VIEW_STARTUP);
    ExpectNear(CViewStartup::kGradientTop, ScreenPixel(5, 0));
    ExpectNear(CViewStartup::kGradientBottom, ScreenPixel(5, 639));
    // The program's logo stands between the words: the lower part of its face.
    EXPECT_TRUE(IsLogoFace(ScreenPixel(30 + 122 + 10, 280 + 8 + 50)));
    int white = 0; // the version below the logo
    for (int x = 100; x < 380; ++x)
        for (int y = 368; y < 368 + vm->GetTextHeight(); ++y)
            white += ScreenPixel(x, y) == To565(0xFFFFFF);
    EXPECT_GT(white, 50);
    SaveScreenshot("startup");

    CViewStartup* startup = vm->GetStartup();
    const WORD outside = ScreenPixel(100, 200);
    std::vector<WORD> column;
    for (int tick = 1; tick <= 12; ++tick) {
        vm->Tick();
        EXPECT_EQ((tick - 1) % CViewStartup::kSpinnerFrames + 1, startup->GetSpinnerFrame());
        std::vector<WORD> now;
        for (int y = 190; y < 280; ++y)
            now.push_back(ScreenPixel(185, y));
        if (tick > 1)
            EXPECT_NE(column, now) << tick; // the arcs moved
        column = now;
        if (tick == 5)
            SaveScreenshot("startup_spinner");
    }
    EXPECT_EQ(outside, ScreenPixel(100, 200));
}

TEST_F(CViewStartupTest, ARotationLaysItOutAgain) {
    SetScreen(640, 480, 192);
    MoveWindow(window->GetSafeHwnd(), 0, 0, 640, 480, FALSE);
    ASSERT_TRUE(vm->ResizeDisplay(RECT{0, 0, 640, 480}));
    const RECT logo = vm->GetStartup()->GetLogoRect();
    EXPECT_EQ(110, logo.left);
    EXPECT_EQ(200, logo.top);
    vm->ShowStartup(VIEW_STARTUP);
    vm->Tick();
    EXPECT_TRUE(IsLogoFace(ScreenPixel(110 + 122 + 10, 200 + 8 + 50)));
    SaveScreenshot("startup_landscape");
}

} // namespace
