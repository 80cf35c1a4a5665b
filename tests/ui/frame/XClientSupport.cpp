#include "XClientSupport.h"

#include <X11/Xlib.h>
#include <cstring>
#include <dlfcn.h>
#include <functional>

namespace xclient {
namespace {

// Xlib's calls, from the library SDL loads too; the tests link no X library of their own.
struct Xlib {
    void* lib = dlopen("libX11.so.6", RTLD_NOW);
    template <class F> F* Get(const char* name) const {
        return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
    }
    decltype(&XOpenDisplay) open = Get<decltype(XOpenDisplay)>("XOpenDisplay");
    decltype(&XDefaultRootWindow) root = Get<decltype(XDefaultRootWindow)>("XDefaultRootWindow");
    decltype(&XQueryTree) tree = Get<decltype(XQueryTree)>("XQueryTree");
    decltype(&XFetchName) fetch = Get<decltype(XFetchName)>("XFetchName");
    decltype(&XDestroyWindow) destroy = Get<decltype(XDestroyWindow)>("XDestroyWindow");
    decltype(&XInternAtom) atom = Get<decltype(XInternAtom)>("XInternAtom");
    decltype(&XSendEvent) send = Get<decltype(XSendEvent)>("XSendEvent");
    decltype(&XSync) sync = Get<decltype(XSync)>("XSync");
    decltype(&XFree) release = Get<decltype(XFree)>("XFree");
    decltype(&XCloseDisplay) close = Get<decltype(XCloseDisplay)>("XCloseDisplay");
    ~Xlib() {
        if (lib)
            dlclose(lib);
    }
    bool Complete() const {
        return open && root && tree && fetch && destroy && atom && send && sync && release && close;
    }
};

// Runs `act` on the top-level window named `name`; false when there is none.
bool WithWindowNamed(const char* name, const std::function<void(const Xlib&, Display*, Window)>& act) {
    const Xlib x;
    if (!x.Complete())
        return false;
    Display* display = x.open(nullptr);
    if (!display)
        return false;
    bool found = false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (x.tree(display, x.root(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* title = nullptr;
            if (x.fetch(display, children[i], &title) && title) {
                found = std::strcmp(title, name) == 0;
                if (found)
                    act(x, display, children[i]);
                x.release(title);
            }
        }
        if (children)
            x.release(children);
    }
    x.sync(display, False);
    x.close(display);
    return found;
}

} // namespace

bool DestroyWindowNamed(const char* name) {
    return WithWindowNamed(name, [](const Xlib& x, Display* d, Window w) { x.destroy(d, w); });
}

bool CloseWindowNamed(const char* name) {
    return WithWindowNamed(name, [](const Xlib& x, Display* d, Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = x.atom(d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(x.atom(d, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        x.send(d, w, False, NoEventMask, &event);
    });
}

} // namespace xclient
