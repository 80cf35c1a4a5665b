// Smoke test of the SDL2 presenter on a virtual X display of its own; skips when none can be had.
#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/PngImage.h"
#include "platform/window/Screen.h"

#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

// The host's display libraries (D-Bus, which SDL starts) keep process-lifetime allocations
// that the leak checker would count against us (this test program's only such list).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

TEST(ScreenSdlTest, OpensTheWindowDrawsAndTakesAScreenshot) {
    nztest::VirtualDisplay x;
    if (!x.Start())
        GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", x.Name().c_str(), 1);
    Screen& screen = Screen::Instance();
    if (!screen.OpenDisplayPresenter("Nuvra Zavive test"))
        GTEST_SKIP() << "SDL could not open a window on " << x.Name();
    EXPECT_STREQ(screen.PresenterName(), "sdl");

    std::shared_ptr<DirectDraw> dd;
    DirectDrawCreate(&dd);
    const DDSurfacePtr primary = wintest::PrimarySurface(*dd);
    ASSERT_NE(primary, nullptr);
    DDBLTFX fx;
    fx.dwFillColor = 0x001F;
    primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    fx.dwFillColor = 0xF800;
    const RECT box{0, 0, 100, 50};
    primary->Blt(&box, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    HDC hdc = nullptr;
    ASSERT_EQ(primary->GetDC(&hdc), DD_OK);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(255, 255, 255));
    RECT text{0, 100, screen.Width(), 160};
    DrawText(hdc, u"Nuvra Zavive 中文", -1, &text, DT_SINGLELINE | DT_CENTER);
    primary->ReleaseDC(hdc);

    screen.Present();
    EXPECT_TRUE(screen.PumpInput());
    const auto path = nztest::DeviceRoot() / "sdl-screen.png";
    ASSERT_TRUE(screen.SaveScreenPng(path));
    auto shot = PngImage::LoadFile(path);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->Width(), screen.Width());
    EXPECT_EQ(shot->Pixels()[10 * shot->Width() + 10], 0xFFFF0000u);
    EXPECT_EQ(shot->Pixels()[300 * shot->Width() + 10], 0xFF0000FFu);
    screen.UseMemoryPresenter(); // closes the window before the display goes
}

} // namespace
