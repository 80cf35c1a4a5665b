/*
 * Test helpers that talk to the X server directly, through Xlib functions looked up at run time.
 * Two free functions find a direct child of the root window by its title and either destroy it or
 * ask its client to close it. Desktop keeps its own display connection for its lifetime and
 * silences X errors until it is destroyed. Through it a test makes and removes plain windows,
 * reads the stacking order, keyboard focus and screen pixels, and brings a window forward through
 * the window manager or by itself. Its WaitUntil reads incoming events while it polls a condition,
 * so answers from the server stay current.
 */
#include "XClientSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <poll.h>
#include <sstream>
#include <vector>

namespace xclient {
namespace {

// Xlib's calls, from the library SDL loads too; the tests link no X library of their own.
struct Xlib {
    // Members are initialised in declaration order, so `lib` must stay first: every pointer below
    // calls Get, which needs the handle already set. When the library cannot be loaded, every
    // pointer is null.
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
    decltype(&XCreateSimpleWindow) create = Get<decltype(XCreateSimpleWindow)>("XCreateSimpleWindow");
    decltype(&XStoreName) name = Get<decltype(XStoreName)>("XStoreName");
    decltype(&XMapRaised) mapRaised = Get<decltype(XMapRaised)>("XMapRaised");
    decltype(&XRaiseWindow) raise = Get<decltype(XRaiseWindow)>("XRaiseWindow");
    decltype(&XSetInputFocus) setFocus = Get<decltype(XSetInputFocus)>("XSetInputFocus");
    decltype(&XGetInputFocus) getFocus = Get<decltype(XGetInputFocus)>("XGetInputFocus");
    decltype(&XGetWindowAttributes) attributes = Get<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
    decltype(&XSelectInput) select = Get<decltype(XSelectInput)>("XSelectInput");
    decltype(&XGetWindowProperty) property = Get<decltype(XGetWindowProperty)>("XGetWindowProperty");
    decltype(&XPending) pending = Get<decltype(XPending)>("XPending");
    decltype(&XNextEvent) next = Get<decltype(XNextEvent)>("XNextEvent");
    decltype(&XConnectionNumber) connection = Get<decltype(XConnectionNumber)>("XConnectionNumber");
    decltype(&XFlush) flush = Get<decltype(XFlush)>("XFlush");
    decltype(&XSetErrorHandler) onError = Get<decltype(XSetErrorHandler)>("XSetErrorHandler");
    decltype(&XGetImage) image = Get<decltype(XGetImage)>("XGetImage");
    decltype(&XTranslateCoordinates) translate =
        Get<decltype(XTranslateCoordinates)>("XTranslateCoordinates");
    decltype(&XUnmapWindow) unmap = Get<decltype(XUnmapWindow)>("XUnmapWindow");
    ~Xlib() {
        if (lib)
            dlclose(lib);
    }
    // Callers check this before their first X call, because a symbol missing from the library
    // leaves its pointer null.
    bool Complete() const {
        return open && root && tree && fetch && destroy && atom && send && sync && release && close &&
               create && name && mapRaised && raise && setFocus && getFocus && attributes && select &&
               property && pending && next && connection && flush && onError && image && translate && unmap;
    }
};

// Runs `act` on the top-level window named `name`; false when there is none.
bool WithWindowNamed(const char* name, const std::function<void(const Xlib&, Display*, Window)>& act) {
    // Each call loads its own table and opens its own connection, to the display named by the
    // DISPLAY environment variable (the null argument).
    const Xlib x;
    if (!x.Complete())
        return false;
    Display* display = x.open(nullptr);
    if (!display)
        return false;
    bool found = false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // Only direct children of the root are searched, so a title that sits on a window inside a
    // window manager's frame is not found. The search stops at the first match, so `act` runs at
    // most once.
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
    // Waits until the server has handled what `act` asked for, so the effect has taken place
    // before the call returns.
    x.sync(display, False);
    x.close(display);
    return found;
}

} // namespace

bool DestroyWindowNamed(const char* name) {
    return WithWindowNamed(name, [](const Xlib& x, Display* d, Window w) { x.destroy(d, w); });
}

bool CloseWindowNamed(const char* name) {
    // Sends WM_DELETE_WINDOW as a WM_PROTOCOLS client message. The window's own client decides
    // whether to close, so true means only that the window was found and asked.
    return WithWindowNamed(name, [](const Xlib& x, Display* d, Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = x.atom(d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(x.atom(d, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // A destination window with an empty event mask delivers the event to the client that
        // created the window.
        x.send(d, w, False, NoEventMask, &event);
    });
}

// ---- Desktop ----

// Windows of other clients may go while the tree is read (a window manager's passing windows):
// the request fails, which Xlib's default handler answers with exit().
int IgnoreError(Display*, XErrorEvent*) {
    // Returning 0 drops the failed request's error, and the caller's query simply reports failure.
    return 0;
}

struct Desktop::Impl {
    Xlib x;
    Display* display = nullptr;
    Window root = 0;
    // Windows made by MakeWindow and not yet removed; the destructor destroys any that are left.
    std::vector<Window> own;
    XErrorHandler before = nullptr;

    // The children of `w`, bottom to top.
    std::vector<Window> Children(Window w) const {
        std::vector<Window> result;
        Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (x.tree(display, w, &r, &parent, &children, &count)) {
            result.assign(children, children + count);
            if (children)
                x.release(children);
        }
        return result;
    }
    // The child of the root that holds `w` (a window manager's frame, or `w` itself); 0 when none.
    Window TopLevel(Window w) const {
        // Climbs by parent until the parent is the root. Example: focus on a client window inside
        // frame F, where F's parent is the root, gives F. A focus value of 0 or PointerRoot gives
        // 0.
        while (w != 0 && w != root && w != PointerRoot) {
            Window r = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!x.tree(display, w, &r, &parent, &children, &count))
                return 0;
            if (children)
                x.release(children);
            if (parent == root)
                return w;
            w = parent;
        }
        return 0;
    }
    // Depth first, bottom to top: each child is checked before its own subtree, and the first
    // match wins.
    Window Named(Window w, const char* name) const {
        for (Window child : Children(w)) {
            char* title = nullptr;
            bool match = false;
            if (x.fetch(display, child, &title) && title) {
                match = std::strcmp(title, name) == 0;
                x.release(title);
            }
            if (match)
                return child;
            if (Window inner = Named(child, name))
                return inner;
        }
        return 0;
    }
    // XQueryTree lists the root's children bottom to top, so a higher index means further in
    // front. The result is -1 for 0 or for any window that is not a child of the root.
    int StackIndex(Window top) const {
        const std::vector<Window> stack = Children(root);
        for (size_t i = 0; i < stack.size(); ++i)
            if (stack[i] == top)
                return static_cast<int>(i);
        return -1;
    }
    Window Focus() const {
        Window focus = 0;
        int revert = 0;
        x.getFocus(display, &focus, &revert);
        return focus;
    }
    bool Viewable(Window w) const {
        XWindowAttributes wa{};
        return x.attributes(display, w, &wa) && wa.map_state == IsViewable;
    }
};

Desktop::Desktop(const std::string& display) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    if (!d.x.Complete())
        return;
    d.display = d.x.open(display.c_str());
    if (!d.display)
        return;
    // The handler is process-wide, so errors stay silenced for every connection until the
    // destructor puts the previous handler back.
    d.before = d.x.onError(&IgnoreError);
    d.root = d.x.root(d.display);
    // A window manager's announcement, the frames' restacking and the active window's changes.
    d.x.select(d.display, d.root, PropertyChangeMask | SubstructureNotifyMask);
    d.x.sync(d.display, False);
}

Desktop::~Desktop() {
    Impl& d = *impl_;
    if (!d.display)
        return;
    for (Window w : d.own)
        d.x.destroy(d.display, w);
    d.x.sync(d.display, False);
    d.x.close(d.display);
    d.x.onError(d.before);
}

bool Desktop::Open() const {
    return impl_->display != nullptr;
}

bool Desktop::WindowManagerRuns() {
    Impl& d = *impl_;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        d.x.property(d.display, d.root, d.x.atom(d.display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                     XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        type == XA_WINDOW && count == 1;
    if (data)
        d.x.release(data);
    return found;
}

unsigned long Desktop::FindNamed(const char* name) {
    return impl_->Named(impl_->root, name);
}

unsigned long Desktop::MakeWindow(const char* name, int x, int y, int width, int height,
                                  unsigned long color) {
    Impl& d = *impl_;
    // Border width 0; `color` is the background pixel. The root is the parent, so the window is
    // top-level until a window manager reparents it.
    const Window w = d.x.create(d.display, d.root, x, y, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, color);
    d.own.push_back(w);
    d.x.name(d.display, w, name);
    d.x.select(d.display, w, FocusChangeMask | StructureNotifyMask);
    d.x.mapRaised(d.display, w);
    // Shown once the window manager (if any) has framed it: only then can it take the keyboard.
    WaitUntil([&] { return d.Viewable(w); }, 30000);
    return w;
}

void Desktop::RemoveWindow(unsigned long window) {
    Impl& d = *impl_;
    std::erase(d.own, window);
    d.x.destroy(d.display, window);
    d.x.sync(d.display, False);
}

// Reads from the root window, so any window covering this one shows up in the pixels. Each pixel
// keeps only its low 24 bits.
std::vector<uint32_t> Desktop::ScreenArea(unsigned long window, int& width, int& height) {
    Impl& d = *impl_;
    width = height = 0;
    XWindowAttributes wa{}, screen{};
    int x = 0, y = 0;
    Window child = 0;
    if (!d.x.attributes(d.display, window, &wa) || !d.x.attributes(d.display, d.root, &screen) ||
        !d.x.translate(d.display, window, d.root, 0, 0, &x, &y, &child))
        return {};
    // Only what lies on the screen can be read from it.
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(screen.width, x + wa.width), bottom = std::min(screen.height, y + wa.height);
    if (right <= left || bottom <= top)
        return {};
    XImage* image = d.x.image(d.display, d.root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image)
        return {};
    width = right - left;
    height = bottom - top;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            pixels[static_cast<size_t>(row) * width + col] =
                static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixels;
}

void Desktop::Activate(unsigned long window) {
    Impl& d = *impl_;
    // With a window manager running, focus and stacking are its job, so the request goes to it as
    // an EWMH _NET_ACTIVE_WINDOW message. Without one, the window is raised and focused directly.
    if (WindowManagerRuns()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = d.x.atom(d.display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        // The EWMH source indication 2 marks the request as coming from a pager or similar tool,
        // not from an application.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        // The substructure masks on the root are what route the message to the window manager.
        d.x.send(d.display, d.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        d.x.raise(d.display, window);
        d.x.setFocus(d.display, window, RevertToParent, CurrentTime);
    }
    d.x.sync(d.display, False);
}

void Desktop::Minimize(unsigned long window) {
    Impl& d = *impl_;
    // Unmapping takes the window off the screen, and Shown is false afterwards.
    d.x.unmap(d.display, window);
    d.x.sync(d.display, False);
}

bool Desktop::Shown(unsigned long window) {
    return impl_->Viewable(window);
}

// True only when the window is viewable, its top-level sits above the other's top-level in the
// stack, and the focus lies inside the same top-level. When `other` has no top-level, its index is
// -1, so any stacked top-level is in front of it.
bool Desktop::InFrontWithKeyboard(unsigned long window, unsigned long other) {
    Impl& d = *impl_;
    const Window top = d.TopLevel(window);
    const int at = d.StackIndex(top);
    return top != 0 && d.Viewable(window) && at > d.StackIndex(d.TopLevel(other)) &&
           d.TopLevel(d.Focus()) == top;
}

// Lets WaitUntil's loop receive focus and structure events for a window this Desktop did not make.
// It does nothing when the window is already gone. The mask replaces any this connection selected
// on that window before.
void Desktop::Watch(unsigned long window) {
    Impl& d = *impl_;
    XWindowAttributes wa{};
    if (!d.x.attributes(d.display, window, &wa))
        return;
    d.x.select(d.display, window, FocusChangeMask | StructureNotifyMask);
    d.x.sync(d.display, False);
}

// The events themselves are dropped; they are read only so that queued changes are handled before
// `done` is checked again.
bool Desktop::WaitUntil(const std::function<bool()>& done, int ms) {
    Impl& d = *impl_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (d.x.pending(d.display) > 0) {
            XEvent event;
            d.x.next(d.display, &event);
        }
        if (done())
            return true;
        // An event that came in during `done` is read before the next check, instead of sleeping
        // through it.
        if (d.x.pending(d.display) > 0)
            continue; // came while the state was read
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        // Flush first, so requests made inside `done` reach the server before this waits. Poll
        // then wakes on new data from the connection or when the time runs out.
        d.x.flush(d.display);
        pollfd p{d.x.connection(d.display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// A one-line account for failure messages, built from the same parts as InFrontWithKeyboard
// checks: window ids in hex and stack indices in decimal.
std::string Desktop::Describe(unsigned long window, unsigned long other) {
    Impl& d = *impl_;
    std::ostringstream s;
    s << std::hex << "window 0x" << window << " (top-level 0x" << d.TopLevel(window) << ", at " << std::dec
      << d.StackIndex(d.TopLevel(window)) << std::hex << ", " << (d.Viewable(window) ? "shown" : "not shown")
      << "), other 0x" << other << " (at " << std::dec << d.StackIndex(d.TopLevel(other)) << std::hex
      << "), keyboard on 0x" << d.Focus() << " (top-level 0x" << d.TopLevel(d.Focus()) << ")";
    return s.str();
}

} // namespace xclient
