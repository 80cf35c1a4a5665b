// Smoke test of the SDL2 presenter on a virtual X display of its own; skips when none can be had.
#include "platform/DirectDraw.h"
#include "platform/PngImage.h"
#include "platform/Screen.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp, so Xvfb inherits this process's environment.
extern char** environ;

namespace {

// An Xvfb server on a display number it picks itself (-displayfd), stopped on destruction.
class VirtualDisplay {
public:
    bool Start() {
        // Xvfb writes its display number and a newline into the write end.
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                              "800x800x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child closes the read end, so only this process holds it.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int rc =
            posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The write end is closed here, so when Xvfb exits, poll and read see the end of the pipe
        // and the loop stops instead of waiting.
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        // Generous: a loaded machine may take a while to start the server.
        while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        // Nothing read means the server never reported a display; pid_ stays set, so the
        // destructor still stops and reaps it.
        if (number.empty())
            return false;
        display_ = ":" + number;
        return true;
    }
    // SIGTERM followed by waitpid leaves no zombie and no stray server between tests.
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& Name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(ScreenSdlTest, OpensTheWindowDrawsAndTakesAScreenshot) {
    VirtualDisplay x;
    if (!x.Start())
        GTEST_SKIP() << "no Xvfb";
    // Set before the presenter opens, so SDL connects to this server.
    setenv("DISPLAY", x.Name().c_str(), 1);
    Screen& screen = Screen::Instance();
    if (!screen.OpenDisplayPresenter("Nuvra Zavive test"))
        GTEST_SKIP() << "SDL could not open a window on " << x.Name();
    EXPECT_STREQ(screen.PresenterName(), "sdl");

    std::shared_ptr<DirectDraw> dd;
    DirectDrawCreate(&dd);
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    DDSurfacePtr primary;
    ASSERT_EQ(dd->CreateSurface(&desc, &primary), DD_OK);
    DDBLTFX fx;
    // One fill covers the whole surface, then a second covers the 100x50 box at top left; the
    // checks below read pixel (10,10) in the box and (10,300) outside it.
    fx.dwFillColor = 0x001F;
    primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    fx.dwFillColor = 0xF800;
    const RECT box{0, 0, 100, 50};
    primary->Blt(&box, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    HDC hdc = nullptr;
    ASSERT_EQ(primary->GetDC(&hdc), DD_OK);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(255, 255, 255));
    // The text band, y 100 to 160, lies clear of both sampled pixels.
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
    // Each row is Width pixels long, so the index is y * Width + x.
    EXPECT_EQ(shot->Pixels()[10 * shot->Width() + 10], 0xFFFF0000u);
    EXPECT_EQ(shot->Pixels()[300 * shot->Width() + 10], 0xFF0000FFu);
    screen.UseMemoryPresenter(); // closes the window before the display goes
}

} // namespace
