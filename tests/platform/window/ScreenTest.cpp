/*
 * Checks the process-wide Screen: parsing a mode string into width, height and DPI, and presenting
 * the locked framebuffer to the in-memory presenter. It also checks saving the last presented
 * frame as a PNG, and resizing to a new mode with a replaceable resize hook. Every test shares the
 * one Screen instance, so the resize test puts back both the previous hook and the previous mode.
 */
#include "platform/window/Screen.h"
#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/PngImage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ScreenTest, ModesFromTheSetting) {
    struct Case {
        const char* text;
        bool ok;
        ScreenMode want;
    } cases[] = {
        {"480x640@192", true, {480, 640, 192}},
        {"240x320@96", true, {240, 320, 96}},
        {"240x320", true, {240, 320, 96}},
        {"640x480", true, {640, 480, 192}},
        {"480x640@", false, {}},
        {"480", false, {}},
        {"0x640", false, {}},
        {"99999x640", false, {}},
        {"480x640@192x", false, {}},
    };
    for (const auto& c : cases) {
        // m starts as {1, 1, 1}, and its fields are checked only when the parse succeeds.
        ScreenMode m{1, 1, 1};
        EXPECT_EQ(ParseScreenMode(c.text, m), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(m.width, c.want.width) << c.text;
            EXPECT_EQ(m.height, c.want.height) << c.text;
            EXPECT_EQ(m.dpi, c.want.dpi) << c.text;
        }
    }
}

TEST(ScreenTest, PresentsToMemoryAndSavesWhatWasPresented) {
    Screen& screen = Screen::Instance();
    EXPECT_STREQ(screen.PresenterName(), "memory");
    {
        // Drawing into Buffer happens under Lock; the scope releases it before Present.
        auto lock = screen.Lock();
        const PixelBuffer b = screen.Buffer();
        raster::Fill(b, b.Bounds(), b.Bounds(), 0xFF000000u);
        raster::Fill(b, RECT{0, 0, 10, 10}, b.Bounds(), 0xFFFF0000u);
    }
    // Presented from another thread: the in-memory presenter takes frames from any thread.
    std::thread([&] { screen.Present(); }).join();
    {
        auto lock = screen.Lock();
        const PixelBuffer b = screen.Buffer();
        // This blue square is drawn after the last Present, so the saved PNG must still show red
        // at (0, 0). That shows SaveScreenPng writes the presented frame, not the live buffer.
        raster::Fill(b, RECT{0, 0, 10, 10}, b.Bounds(), 0xFF0000FFu); // drawn but not presented
    }
    const auto path = nztest::DeviceRoot() / "screen.png";
    ASSERT_TRUE(screen.SaveScreenPng(path));
    auto shot = PngImage::LoadFile(path);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->Width(), screen.Width());
    EXPECT_EQ(shot->Pixels()[0], 0xFFFF0000u);
    // Pixel (20, 20) lies outside the 10x10 square, so it keeps the black fill.
    EXPECT_EQ(shot->Pixels()[static_cast<size_t>(shot->Width()) * 20 + 20], 0xFF000000u);
}

TEST(ScreenTest, ResizeGivesANewFramebufferAndTellsTheHook) {
    Screen& screen = Screen::Instance();
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    // The generation must change with the resize.
    const unsigned gen = screen.Generation();
    ScreenMode seen;
    // The window server's hook goes back afterwards: later tests of this process need it.
    auto serverHook = screen.SetResizeHook([&](const ScreenMode& m) { seen = m; });
    screen.Resize(ScreenMode{240, 320, 96});
    EXPECT_EQ(seen.width, 240);
    EXPECT_EQ(screen.Buffer().width, 240);
    EXPECT_EQ(screen.Dpi(), 96);
    EXPECT_NE(screen.Generation(), gen);
    // GetDeviceCaps with a null DC reports the new DPI.
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 96);
    screen.SetResizeHook(std::move(serverHook));
    // The old mode is restored after the server's hook is back, so the hook sees the restore.
    screen.Resize(old);
}

} // namespace
