#include "platform/window/HostWindowWatch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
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

// Xlib's calls beyond what SDL offers, from the library SDL's X11 driver loaded.
struct Xlib {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    template <class F> F* Get(const char* name) const {
        return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
    }
    decltype(&XInternAtom) atom = Get<decltype(XInternAtom)>("XInternAtom");
    decltype(&XGetWindowAttributes) attributes = Get<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
    decltype(&XSelectInput) select = Get<decltype(XSelectInput)>("XSelectInput");
    decltype(&XChangeProperty) change = Get<decltype(XChangeProperty)>("XChangeProperty");
    decltype(&XGetWindowProperty) property = Get<decltype(XGetWindowProperty)>("XGetWindowProperty");
    decltype(&XCheckIfEvent) checkIf = Get<decltype(XCheckIfEvent)>("XCheckIfEvent");
    decltype(&XSendEvent) send = Get<decltype(XSendEvent)>("XSendEvent");
    decltype(&XSetInputFocus) focus = Get<decltype(XSetInputFocus)>("XSetInputFocus");
    decltype(&XMapRaised) mapRaised = Get<decltype(XMapRaised)>("XMapRaised");
    decltype(&XSync) sync = Get<decltype(XSync)>("XSync");
    decltype(&XFlush) flush = Get<decltype(XFlush)>("XFlush");
    decltype(&XFree) release = Get<decltype(XFree)>("XFree");
    ~Xlib() {
        if (lib)
            dlclose(lib);
    }
    bool Complete() const {
        return atom && attributes && select && change && property && checkIf && send && focus && mapRaised &&
               sync && flush && release;
    }
};

// The server's time now: a window manager compares a request's time with the last input's, and
// takes a request without one (CurrentTime) as stale or refuses it. An empty append to a property of
// the window makes the server report its time; the event is taken out of the queue before SDL
// sees it.
Time ServerTime(const Xlib& x, Display* display, Window window) {
    const Atom stamp = x.atom(display, "_VELTRANO_TIME", False);
    XWindowAttributes wa{};
    if (!x.attributes(display, window, &wa))
        return CurrentTime;
    if (!(wa.your_event_mask & PropertyChangeMask))
        x.select(display, window, wa.your_event_mask | PropertyChangeMask);
    unsigned char none = 0;
    x.change(display, window, stamp, XA_INTEGER, 8, PropModeAppend, &none, 0);
    x.sync(display, False); // the notification is queued once the server answered
    XEvent event;
    auto isStamp = [](Display*, XEvent* e, XPointer atom) -> Bool {
        return e->type == PropertyNotify && e->xproperty.atom == *reinterpret_cast<Atom*>(atom);
    };
    Atom wanted = stamp;
    if (!x.checkIf(display, &event, isStamp, reinterpret_cast<XPointer>(&wanted)))
        return CurrentTime;
    return event.xproperty.time;
}

// True when a window manager that follows the desktop conventions runs on the screen.
bool WindowManagerRuns(const Xlib& x, Display* display, Window root) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = x.property(display, root, x.atom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                                  False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                       type == XA_WINDOW && count == 1;
    if (data)
        x.release(data);
    return found;
}

} // namespace

void ActivateHostWindow() {
    Display* display = g_hostDisplay.load();
    const Window window = g_hostWindow.load();
    if (!display || !window || g_hostWindowLost)
        return;
    const Xlib x;
    if (!x.Complete())
        return;
    XWindowAttributes wa{};
    if (!x.attributes(display, window, &wa))
        return;
    if (wa.map_state == IsUnmapped) {
        // Minimized: raising alone would leave it an icon and what it shows unseen. Mapping it is how
        // a client takes its window back from the icon (a window manager turns it into a restore);
        // SDL hears of it as it hears of any restore.
        x.mapRaised(display, window);
        if (!x.attributes(display, window, &wa))
            return;
    }
    const Window root = wa.root;
    const Time now = ServerTime(x, display, window);
    if (WindowManagerRuns(x, display, root)) {
        // Source 2 (a pager or task list, which speaks for the person): honoured even by window
        // managers that refuse to let an application take the front by itself.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = x.atom(display, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = static_cast<long>(now);
        e.xclient.data.l[2] = 0;
        x.send(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else if (wa.map_state == IsViewable) {
        // SDL raised it; without a manager nobody else hands over the keyboard.
        x.focus(display, window, RevertToParent, now);
    }
    x.flush(display);
}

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
