// Smoke test of the host window driven by the window server's display thread, on a virtual X
// display of its own; skips when none can be had.
#include "WindowTestSupport.h"

#include "TestSupport.h"
#include "VirtualDisplay.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/PngImage.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/WindowServer.h"

#include <SDL.h>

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

// The desktop's keys and mouse as SDL reports them: Shift and Control as keys of their own, a letter
// with Control (typing its control character), Page Down, the menu key and Shift+F10 (a context menu
// by keys), the wheel and the middle button where the pointer is; a letter alone is text, not a key.
TEST(WindowServerSdl, HostKeysWheelAndMiddleButtonReachTheWindow) {
    nztest::SdlSession sdl;
    if (const std::string why = sdl.Open("Nuvra Zavive input"); !why.empty())
        GTEST_SKIP() << why;
    Handlers keep;
    Log log;
    HWND w = MakeWindow(
        keep,
        [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (m == WM_KEYDOWN || m == WM_CHAR || m == WM_MOUSEWHEEL || m == WM_MBUTTONDOWN)
                log.Add(m, wp, lp);
            return std::nullopt;
        },
        nullptr, RECT{10, 10, 110, 110});
    SetForegroundWindow(w);
    SetFocus(w);
    auto key = [](Uint32 type, SDL_Keycode sym, Uint16 mod) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    };
    key(SDL_KEYDOWN, SDLK_a, KMOD_NONE);
    key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
    key(SDL_KEYDOWN, SDLK_v, KMOD_LCTRL);
    key(SDL_KEYUP, SDLK_v, KMOD_LCTRL);
    key(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE);
    key(SDL_KEYDOWN, SDLK_PAGEDOWN, KMOD_NONE);
    key(SDL_KEYDOWN, SDLK_APPLICATION, KMOD_NONE);
    key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
    key(SDL_KEYDOWN, SDLK_F10, KMOD_LSHIFT);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -1;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    wheel.wheel.mouseX = 50;
    wheel.wheel.mouseY = 40;
    SDL_PushEvent(&wheel);
    SDL_Event middle{};
    middle.type = SDL_MOUSEBUTTONDOWN;
    middle.button.button = SDL_BUTTON_MIDDLE;
    middle.button.state = SDL_PRESSED;
    middle.button.x = 50;
    middle.button.y = 40;
    SDL_PushEvent(&middle);
    ASSERT_TRUE(PumpUntil([&] { return log.Entries().size() >= 9; }));
    PumpUntil([] { return false; }, 100); // anything more that was on its way
    // By kind: the typed character is posted when its key is read, so it may come after the rest.
    auto of = [&](UINT m) {
        std::vector<MSG> out;
        for (const MSG& e : log.Entries())
            if (e.message == m)
                out.push_back(e);
        return out;
    };
    std::vector<WPARAM> keys;
    for (const MSG& e : of(WM_KEYDOWN))
        keys.push_back(e.wParam);
    EXPECT_EQ(keys, (std::vector<WPARAM>{VK_CONTROL, 'V', VK_NEXT, VK_APPS, VK_SHIFT, VK_F10}));
    ASSERT_EQ(of(WM_CHAR).size(), 1u);
    EXPECT_EQ(of(WM_CHAR)[0].wParam, 0x16u);
    ASSERT_EQ(of(WM_MOUSEWHEEL).size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(of(WM_MOUSEWHEEL)[0].wParam), -WHEEL_DELTA);
    ASSERT_EQ(of(WM_MBUTTONDOWN).size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(of(WM_MBUTTONDOWN)[0].lParam), 40); // client coordinates of (50, 40)
    EXPECT_EQ(GET_Y_LPARAM(of(WM_MBUTTONDOWN)[0].lParam), 30);
    EXPECT_EQ(log.Entries().size(), 9u);
    DestroyWindow(w);
    sdl.Close();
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
