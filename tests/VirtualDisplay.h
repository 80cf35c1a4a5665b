// A virtual X display for the smoke tests that open the real SDL2 window.
#pragma once

#include "platform/window/MessageBox.h"
#include "platform/window/WindowServer.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nztest {

// An Xvfb server on a display number it picks itself (-displayfd), stopped on destruction.
class VirtualDisplay {
public:
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                              "800x800x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int rc =
            posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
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
        if (number.empty())
            return false;
        display_ = ":" + number;
        return true;
    }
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

// A window manager (evilwm) on a display, ended on destruction. Start is false when none could be
// started; it tells nothing of whether it took the display yet (its announcement on the root does).
class WindowManager {
public:
    bool Start(const std::string& display) {
        // Xvfb has no font files; its built-in "fixed" is one the manager can use.
        const char* argv[] = {"evilwm", "-display", display.c_str(), "-fn", "fixed", nullptr};
        if (posix_spawnp(&pid_, "evilwm", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// The window server's host window on a virtual display of its own, for one smoke test: closed
// again at the end, and the on-screen message boxes that opening it installs taken away.
class SdlSession {
public:
    // Empty when the window opened; otherwise why it could not (the test then skips).
    std::string Open(const char* title) {
        if (!display_.Start())
            return "no Xvfb";
        setenv("DISPLAY", display_.Name().c_str(), 1);
        before_ = SetMessageBoxHandler(nullptr);
        restore_ = true;
        if (!WindowServer::Instance().OpenDisplay(title))
            return "SDL could not open a window on " + display_.Name();
        open_ = true;
        return {};
    }
    void Close() {
        if (open_)
            WindowServer::Instance().CloseDisplay();
        open_ = false;
        if (restore_)
            SetMessageBoxHandler(std::move(before_));
        restore_ = false;
    }
    ~SdlSession() { Close(); }

private:
    VirtualDisplay display_;
    MessageBoxHandler before_;
    bool restore_ = false;
    bool open_ = false;
};

} // namespace nztest
