// Smoke test of the host window driven by the window server's display thread, on a virtual X
// display of its own; skips when none can be had.
#include "WindowTestSupport.h"

#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/PngImage.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/WindowServer.h"

using namespace wintest;

namespace {

TEST(WindowServerSdl, TheDisplayThreadShowsWhatWindowsPaint) {
    nztest::SdlSession sdl;
    if (const std::string why = sdl.Open("Nuvra Zavive test"); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_STREQ("sdl", Screen::Instance().PresenterName());
    Handlers keep;
    HWND w = MakeWindow(
        keep,
        [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_PAINT)
                return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
            FillRect(dc, &ps.rcPaint, green);
            DeleteObject(green);
            EndPaint(h, &ps);
            return 0;
        },
        nullptr, RECT{10, 10, 110, 110});
    UpdateWindow(w); // presented by the display thread, not by this one
    const auto path = nztest::DeviceRoot() / "window-server.png";
    ASSERT_TRUE(PumpUntil([&] {
        if (!WindowServer::Instance().SaveScreenPng(path))
            return false;
        auto shot = PngImage::LoadFile(path);
        if (!shot)
            return false;
        const uint32_t p = shot->Pixels()[50 * shot->Width() + 50];
        return (p & 0xFF0000u) < 0x100000u && (p & 0xFF00u) > 0xF000u && (p & 0xFFu) < 0x10u; // green
    }));
    DestroyWindow(w);
    sdl.Close();
    EXPECT_STREQ("memory", Screen::Instance().PresenterName());
}

// With the host window open the clipboard is the desktop's (through SDL, on the display thread):
// what is copied there is read back from it, and the in-process stand-in is left alone.
TEST(WindowServerSdl, TheClipboardIsTheDesktopsWhileTheWindowIsOpen) {
    WindowServer& server = WindowServer::Instance();
    server.SetClipboardText(u"");
    nztest::SdlSession sdl;
    if (const std::string why = sdl.Open("Nuvra Zavive clipboard"); !why.empty())
        GTEST_SKIP() << why;
    const std::u16string address = u"http://feeds.test/caf\u00e9.xml";
    server.SetClipboardText(address);
    EXPECT_EQ(server.ClipboardText(), address);
    server.SetClipboardText(u"http://feeds.test/primary.xml", true);
    EXPECT_EQ(server.ClipboardText(true), u"http://feeds.test/primary.xml");
    sdl.Close();
    EXPECT_EQ(server.ClipboardText(), u""); // the stand-in never had it
    server.SetClipboardText(u"", true);
}

} // namespace
