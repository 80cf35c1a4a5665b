#include "platform/window/HostWindowWatch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// When the X server goes away, Xlib's default handler calls exit() on the display thread; the static
// destructors then wait on locks that the program's other threads hold, and the process hangs for
// good. Ending at once instead loses nothing the stores have committed.
int EndOnLostDisplay(Display*) {
    static const char message[] = "The display went away; the reader ends.\n";
    [[maybe_unused]] auto written = write(2, message, sizeof message - 1);
    _exit(1);
}

// The X window that shows the screen, and whether another client destroyed it. Requests on a
// destroyed window fail; Xlib's default answer to that is exit() on the display thread, which
// hangs as above. The presenter closes the reader instead.
std::atomic<unsigned long> g_hostWindow{0};
std::atomic<bool> g_hostWindowLost{false};
std::atomic<Display*> g_hostDisplay{nullptr};

int OnXError(Display*, XErrorEvent* error) {
    if (error->resourceid != 0 && error->resourceid == g_hostWindow.load() &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        g_hostWindowLost = true;
    else
        std::fprintf(stderr, "veltrano: X error %d (request %d) on 0x%lx ignored\n", error->error_code,
                     error->request_code, error->resourceid);
    return 0;
}

} // namespace

void InstallHostErrorHandlers() {
    // Xlib is loaded by SDL's X11 driver; nothing to do on other drivers.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib)
        return;
    if (auto set = reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler")))
        set(&EndOnLostDisplay);
    if (auto set = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(xlib, "XSetErrorHandler")))
        set(&OnXError);
    dlclose(xlib);
}

void WatchHostWindow(SDL_Window* window) {
    g_hostWindowLost = false;
    g_hostWindow = 0;
    g_hostDisplay = nullptr;
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        g_hostWindow = wm.info.x11.window;
        g_hostDisplay = wm.info.x11.display;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
}

void NoteWindowManagerEvent(const SDL_SysWMmsg* msg) {
    if (msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify &&
        msg->msg.x11.event.xdestroywindow.window == g_hostWindow.load())
        g_hostWindowLost = true;
}

bool HostWindowLost() {
    return g_hostWindowLost;
}

void SettleHostWindow() {
    Display* display = g_hostDisplay.exchange(nullptr);
    if (!display)
        return;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib)
        return;
    if (auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(xlib, "XSync")))
        sync(display, False);
    dlclose(xlib);
}
