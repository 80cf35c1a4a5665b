// The window tree and attributes, showing, focus, capture, position and size, painting.
#include "platform/window/Window.h"

#include "platform/gfx/DirectDrawClipper.h"
#include "platform/gfx/Gdi.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/ThreadQueue.h"
#include "platform/text/Text.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowInternal.h"
#include "platform/window/WindowServer.h"

#include "platform/window/WindowTable.h"
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <utility>

using namespace wintable;

// ---- tree, lookup, attributes ----

BOOL IsWindow(HWND hwnd) {
    // A handle that belongs to another process is checked by that process; a local window counts
    // only until its destruction begins, so a window being torn down already reads as gone.
    if (wininternal::IsRemoteWindow(hwnd))
        return RemoteIsWindow(hwnd);
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(hwnd);
    return w && !w->destroying ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    // A child reports its parent and a top-level window reports its owner, so the result is null
    // only for an unowned top-level window or an unknown handle.
    return WithWindow(hwnd, HWND{}, [](Wnd& w) { return w.parent ? w.parent : w.owner; });
}

HWND SetParent(HWND hwnd, HWND parent) {
    RECT area{};
    HWND old = nullptr;
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        Wnd* p = parent ? GetLocal(parent) : nullptr;
        // Refuses an unknown window, an unknown new parent, or a new parent that is the window
        // itself or lies below it, since that would make the tree a cycle.
        if (!w || (parent && !p) || (parent && IsSelfOrDescendant(parent, hwnd)))
            return nullptr;
        // The area starts as the old on-screen rectangle and is joined with the new one, so a
        // single repaint after the lock is released covers both the place left and the place
        // taken.
        if (Shown(*w))
            area = ScreenRect(*w);
        old = w->parent;
        // The handle must leave its sibling list before the parent changes, because SiblingsOf
        // picks the list from the window's current parent.
        std::erase(SiblingsOf(*w), hwnd);
        w->parent = parent;
        // Gaining a parent makes the window a child and drops its owner, while losing one clears
        // WS_CHILD; PlaceInZOrder then inserts it into the sibling list of its new place.
        if (parent) {
            w->style |= WS_CHILD;
            w->owner = nullptr;
        } else {
            w->style &= ~WS_CHILD;
        }
        PlaceInZOrder(*w, true);
        if (Shown(*w))
            area = Union(area, ScreenRect(*w));
    }
    // Repainting happens outside the table lock, and the call returns the previous parent, which
    // is null when the window was top-level.
    Repaint(area);
    return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(hwnd);
    if (!w)
        return nullptr;
    // GW_OWNER and GW_CHILD read the window itself; every other command walks the sibling list
    // that holds the window.
    if (cmd == GW_OWNER)
        return w->owner;
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    const std::vector<HWND>& list = SiblingsOf(*w);
    auto it = std::find(list.begin(), list.end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST:
        return list.front();
    case GW_HWNDLAST:
        return list.back();
    case GW_HWNDNEXT:
        // Next and previous give null at the ends of the list, or when the handle is not found in
        // it.
        return it != list.end() && it + 1 != list.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
        return it != list.end() && it != list.begin() ? *(it - 1) : nullptr;
    default:
        return nullptr;
    }
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc)
        return FALSE;
    // Each handle is checked again just before the callback, so a window destroyed by an earlier
    // callback is skipped; a FALSE from the callback stops the walk and is returned.
    for (HWND h : wininternal::TopLevelWindows())
        if (IsWindow(h) && !proc(h, lParam))
            return FALSE;
    return TRUE;
}

std::vector<HWND> GetChildWindows(HWND parent) {
    return WithWindow(parent, std::vector<HWND>{}, [](Wnd& w) { return w.children; });
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc)
        return FALSE;
    // The child list is copied under the lock, so callbacks may create or destroy windows. The
    // walk is depth-first (a child, then its descendants), and a FALSE at any depth ends the whole
    // walk.
    for (HWND c : GetChildWindows(parent)) {
        if (!IsWindow(c))
            continue;
        if (!proc(c, lParam) || !EnumChildWindows(c, proc, lParam))
            return FALSE;
    }
    return TRUE;
}

HWND GetDlgItem(HWND parent, int id) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(parent);
    if (!w)
        return nullptr;
    // Only direct children are searched, and the first match in child order wins when ids repeat.
    for (HWND c : w->children)
        if (Wnd* cw = Get(c); cw && cw->id == id)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    return WithWindow(hwnd, 0, [](Wnd& w) { return static_cast<int>(w.id); });
}

HWND FindWindowOfThisProcess(LPCWSTR className, LPCWSTR windowName) {
    {
        std::lock_guard lock(T().mu);
        // Unowned top-level windows are searched in z-order before owned ones; names compare
        // ignoring case, and a null name matches anything.
        for (const bool owned : {false, true})
            for (HWND h : T().top) {
                Wnd* w = GetLocal(h);
                if (!w || w->destroying || (w->owner != nullptr) != owned)
                    continue;
                if (className && !EqualsNoCase(w->cls->name, className))
                    continue;
                if (windowName && !EqualsNoCase(w->text, windowName))
                    continue;
                return h;
            }
    }
    return nullptr;
}

HWND FindWindow(LPCWSTR className, LPCWSTR windowName) {
    if (HWND h = FindWindowOfThisProcess(className, windowName))
        return h;
    // Other processes are searched only when a window name is given.
    return windowName ? FindWindowOfOtherProcess(className, windowName) : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    const DWORD thread = ResolveThread(hwnd);
    // Any window this process can resolve reports this process's own id; an unknown handle gives 0
    // for both thread and process.
    if (processId)
        *processId = thread ? static_cast<DWORD>(::getpid()) : 0;
    return thread;
}

int GetClassName(HWND hwnd, LPWSTR buffer, int maxCount) {
    return WithWindow(hwnd, 0, [&](Wnd& w) { return CopyText(w.cls->name, buffer, maxCount); });
}

namespace {
// Reads a window's slot and, with `set`, replaces it; the slot's old value.
LONG_PTR AccessWindowLong(HWND hwnd, int index, const LONG_PTR* set) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The old value is read with a conversion that suits the field's type (pointer or integer),
    // and a new value is converted back to that type before it is stored.
    auto slot = [set](auto& field) -> LONG_PTR {
        using F = std::decay_t<decltype(field)>;
        LONG_PTR old;
        if constexpr (std::is_pointer_v<F>)
            old = reinterpret_cast<LONG_PTR>(field);
        else
            old = static_cast<LONG_PTR>(field);
        if (set) {
            if constexpr (std::is_pointer_v<F>)
                field = reinterpret_cast<F>(*set);
            else
                field = static_cast<F>(*set);
        }
        return old;
    };
    switch (index) {
    case GWL_WNDPROC:
        return slot(w->proc);
    case GWL_HINSTANCE:
        return slot(w->instance);
    case GWL_ID:
        return slot(w->id);
    case GWL_STYLE:
        return slot(w->style);
    case GWL_EXSTYLE:
        return slot(w->exStyle);
    case GWL_USERDATA:
        return slot(w->userData);
    default:
        break;
    }
    // Other indexes are byte offsets into the window's extra bytes, and the whole LONG_PTR must
    // fit. With 16 extra bytes and an 8-byte LONG_PTR, index 8 is accepted (8+8=16) but index 9 is
    // not.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR old;
    // memcpy reads and writes the slot at offsets that need not be aligned. A failure returns 0,
    // so only the last-error value tells it apart from a stored 0.
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    if (set)
        std::memcpy(w->extra.data() + index, set, sizeof *set);
    return old;
}
} // namespace

LONG_PTR GetWindowLong(HWND hwnd, int index) {
    return AccessWindowLong(hwnd, index, nullptr);
}

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
    return AccessWindowLong(hwnd, index, &value);
}

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
    // The text goes through WM_SETTEXT so the window procedure decides how it is stored; a null
    // text becomes an empty string.
    if (wininternal::IsRemoteWindow(hwnd) || !IsWindow(hwnd))
        return FALSE;
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount) {
    // On the owning thread the text comes from WM_GETTEXT, so a class can supply its own text; a
    // negative buffer size is sent as 0.
    if (ResolveThread(hwnd) == GetCurrentThreadId())
        return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::max(maxCount, 0)),
                                            reinterpret_cast<LPARAM>(buffer)));
    // Another thread's window: its stored text, without waiting on that thread.
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(hwnd);
    return w ? CopyText(w->text, buffer, maxCount) : 0;
}

int GetWindowTextLength(HWND hwnd) {
    if (ResolveThread(hwnd) == GetCurrentThreadId())
        return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(hwnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}

std::u16string GetWindowTextString(HWND hwnd) {
    // One extra character leaves room for the terminator, and the string is then cut to the count
    // actually copied, in case the text changed between the two calls.
    std::u16string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// ---- show, enable, focus, capture, z-order ----

BOOL ShowWindow(HWND hwnd, int cmd) {
    // Only SW_HIDE and SW_MINIMIZE hide the window; minimizing is treated as hiding, and every
    // other command shows it.
    const bool show = cmd != SW_HIDE && cmd != SW_MINIMIZE;
    bool was = false, topLevel = false;
    RECT area{};
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        if (!w || w->destroying)
            return FALSE;
        was = (w->style & WS_VISIBLE) != 0;
        topLevel = !w->parent;
        // Showing or hiding does not move the window, so the rectangle of whichever state is shown
        // is the area to repaint.
        if (was != show) {
            const bool shownBefore = Shown(*w);
            if (shownBefore)
                area = ScreenRect(*w);
            if (show)
                w->style |= WS_VISIBLE;
            else
                w->style &= ~WS_VISIBLE;
            if (Shown(*w))
                area = ScreenRect(*w);
        }
    }
    // WM_SHOWWINDOW is sent and the screen repainted only on an actual change, with the lock
    // already released.
    if (was != show) {
        SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        Repaint(area);
    }
    // A top-level window brought to show comes forward even if it was already visible, unless the
    // command is one of the no-activate forms.
    if (show && topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE)
        SetForegroundWindow(hwnd);
    // Returns whether the window was visible before the call.
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    return WithWindow(hwnd, FALSE, [](Wnd& w) { return Shown(w) ? TRUE : FALSE; });
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        if (!w)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // WM_ENABLE is sent only when the state really changes; either way the call returns whether
    // the window was disabled before.
    if (wasDisabled == !enable)
        return wasDisabled ? TRUE : FALSE;
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    return WithWindow(hwnd, FALSE, [](Wnd& w) { return (w.style & WS_DISABLED) ? FALSE : TRUE; });
}

HWND SetFocus(HWND hwnd) {
    const DWORD self = GetCurrentThreadId();
    HWND old;
    {
        std::lock_guard lock(T().mu);
        if (hwnd) {
            Wnd* w = GetLocal(hwnd);
            // Focus can be given only to a live window of the calling thread; a null handle clears
            // the thread's focus.
            if (!w || w->thread != self || w->destroying)
                return nullptr;
        }
        auto it = T().focus.find(self);
        old = it == T().focus.end() ? nullptr : it->second;
    }
    // Focus is tracked per thread, and the previous focus of this thread is returned.
    ChangeFocus(self, hwnd);
    return old;
}

HWND GetFocus() {
    return wininternal::ThreadFocus(GetCurrentThreadId());
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    DWORD oldThread = 0;
    {
        std::lock_guard lock(T().mu);
        // There is one capture for the whole process, not one per thread.
        if (!GetLocal(hwnd))
            return nullptr;
        old = std::exchange(T().capture, hwnd);
        if (Wnd* o = GetLocal(old))
            oldThread = o->thread;
    }
    // The previous holder is told with a posted message, so this call never waits on its thread.
    // No message goes out when the same window captures again or when the old holder is no longer
    // a local window; lParam names the new holder.
    if (old && old != hwnd && oldThread)
        PostMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard lock(T().mu);
        old = std::exchange(T().capture, nullptr);
    }
    if (old)
        PostMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard lock(T().mu);
    return T().capture;
}

HWND GetForegroundWindow() {
    std::lock_guard lock(T().mu);
    // The stored foreground handle can outlive its window, so a handle no longer in the table
    // reads as no foreground.
    return GetLocal(T().foreground) ? T().foreground : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (wininternal::IsRemoteWindow(hwnd))
        return RemoteSetForegroundWindow(hwnd);
    RECT area{};
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        // A child brings its top-level ancestor forward.
        while (w && w->parent)
            w = Get(w->parent);
        if (!w || w->destroying)
            return FALSE;
        // The window is repainted only when it was not already at the front, because only then can
        // parts of it have been hidden.
        const bool front = !T().top.empty() && T().top.front() == w->handle;
        PlaceInZOrder(*w, true);
        const bool nowFront = T().top.front() == w->handle;
        if (!front && Shown(*w))
            area = ScreenRect(*w);
        T().foreground = w->handle;
        (void)nowFront;
    }
    Repaint(area);
    // Within the process a window coming forward leaves the host's desktop alone, unless the host
    // window is minimized: then what comes forward (a question) would stay unseen, so the host
    // window is restored and raised for it.
    if (Screen::Instance().HostWindowMinimized())
        Screen::Instance().RaiseHostWindow();
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND GetActiveWindow() {
    const HWND fg = GetForegroundWindow();
    // The foreground window counts as active only for the thread that owns it; other threads get
    // null.
    return fg && ResolveThread(fg) == GetCurrentThreadId() ? fg : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    const HWND old = GetActiveWindow();
    SetForegroundWindow(hwnd);
    return old;
}

// ---- position and size ----

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ApplyPos(hwnd, insertAfter, x, y, cx, cy, flags, false);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // MoveWindow keeps the z-order, and a FALSE repaint argument adds SWP_NOREDRAW.
    return ApplyPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW), false);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    // A null rect gives FALSE without looking the window up.
    return rect && WithWindow(hwnd, false, [&](Wnd& w) { return *rect = ScreenRect(w), true; }) ? TRUE
                                                                                                : FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    return rect && WithWindow(hwnd, false, [&](Wnd& w) { return *rect = ClientRect(w), true; }) ? TRUE
                                                                                                : FALSE;
}

// Adds (sign 1) or takes away (sign -1) a window's client origin.
BOOL ShiftByOrigin(HWND hwnd, POINT* point, int sign) {
    // With a client origin of (100,50), ClientToScreen turns (10,10) into (110,60), and
    // ScreenToClient takes it back.
    return point && WithWindow(hwnd, false,
                               [&](Wnd& w) {
                                   const POINT o = ClientOrigin(w);
                                   point->x += sign * o.x;
                                   point->y += sign * o.y;
                                   return true;
                               })
               ? TRUE
               : FALSE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    return ShiftByOrigin(hwnd, point, 1);
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    return ShiftByOrigin(hwnd, point, -1);
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    std::lock_guard lock(T().mu);
    POINT a{}, b{};
    // A null source or target stands for the screen, whose origin is (0,0); both origins are read
    // under one lock so they match each other.
    if (from) {
        Wnd* w = GetLocal(from);
        if (!w)
            return 0;
        a = ClientOrigin(*w);
    }
    if (to) {
        Wnd* w = GetLocal(to);
        if (!w)
            return 0;
        b = ClientOrigin(*w);
    }
    // With a source origin of (100,50) and a target origin of (30,20), the shift is (70,30), so
    // (5,5) becomes (75,35).
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift is packed as x in the low word and y in the high word, each cut to 16 bits.
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

namespace {
// The first visible child (in child order) whose rectangle holds the point is entered, down to the
// deepest one. Right and bottom edges are exclusive, and disabled windows are still hit.
HWND HitChild(const Wnd& w, POINT p) {
    for (HWND c : w.children) {
        Wnd* cw = Get(c);
        if (!cw || !(cw->style & WS_VISIBLE) || cw->destroying)
            continue;
        const RECT r = ScreenRect(*cw);
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
            return HitChild(*cw, p);
    }
    return w.handle;
}
} // namespace

HWND WindowFromPoint(POINT point) {
    std::lock_guard lock(T().mu);
    // Top-level windows are tried in z-order, and the first shown one that holds the point wins.
    for (HWND h : T().top) {
        Wnd* w = GetLocal(h);
        if (!w || !Shown(*w))
            continue;
        const RECT r = ScreenRect(*w);
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return HitChild(*w, point);
    }
    return nullptr;
}

int GetSystemMetrics(int index) {
    Screen& s = Screen::Instance();
    const int dpi = s.Dpi();
    switch (index) {
    case SM_CXSCREEN:
        return s.Width();
    case SM_CYSCREEN:
        return s.Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        // Scroll bars are 13 pixels at 96 dpi and scale from there; at 144 dpi, 13*144/96 gives
        // 19.
        return 13 * dpi / 96;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDRAG:
    case SM_CYDRAG:
        // The drag threshold is dpi/24 but at least 5: 96 dpi gives 5, 192 dpi gives 8.
        return std::max(5, dpi / 24);
    default:
        // Metrics not listed here read as 0.
        return 0;
    }
}

// ---- painting ----

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    // A null window repaints the whole screen.
    if (!hwnd) {
        Repaint(RECT{0, 0, Screen::Instance().Width(), Screen::Instance().Height()});
        return TRUE;
    }
    // Posts collects the work InvalidateLocked queues while the lock is held, and runs it only
    // after the lock is released.
    Posts posts;
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        if (!w)
            return FALSE;
        InvalidateLocked(*w, rect, erase != FALSE, posts);
    }
    posts.Run();
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(hwnd);
    if (!w)
        return FALSE;
    // A rectangle region is kept: validating part of it keeps the whole (it is painted once more).
    if (!rect || (rect->left <= w->invalid.left && rect->top <= w->invalid.top &&
                  rect->right >= w->invalid.right && rect->bottom >= w->invalid.bottom)) {
        // With an invalid area of (0,0,100,100), validating (0,0,50,100) keeps all of it, while
        // (0,0,100,100) or anything larger clears it, along with the pending erase.
        w->invalid = RECT{};
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    return WithWindow(hwnd, FALSE, [&](Wnd& w) {
        if (rect)
            *rect = w.invalid;
        // The area is in client coordinates, and the erase argument is ignored.
        return raster::IsEmpty(w.invalid) ? FALSE : TRUE;
    });
}

BOOL UpdateWindow(HWND hwnd) {
    bool needed;
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        if (!w)
            return FALSE;
        // WM_PAINT is sent synchronously, and only when something is invalid and the window is
        // shown.
        needed = !raster::IsEmpty(w->invalid) && Shown(*w);
    }
    if (needed)
        SendMessage(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps)
        return nullptr;
    *ps = PAINTSTRUCT{};
    std::vector<RECT> clip;
    POINT origin{};
    bool erase;
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        if (!w)
            return nullptr;
        // The invalid area and the erase flag are taken and cleared under the lock, so painting
        // validates them, and any invalidation that arrives later starts a new area.
        ps->rcPaint = w->invalid;
        erase = w->erase;
        w->invalid = RECT{};
        w->erase = false;
        origin = ClientOrigin(*w);
        // The client-coordinate paint area is moved to screen coordinates and cut against each
        // visible piece of the window; the clip list is empty when the area is fully covered.
        const RECT paint = raster::Offset(ps->rcPaint, origin.x, origin.y);
        for (const RECT& r : VisibleRects(*w)) {
            const RECT i = raster::Intersect(r, paint);
            if (!raster::IsEmpty(i))
                clip.push_back(i);
        }
    }
    // The DC's clip provider returns this fixed list, captured by value.
    ps->hdc = MakeWindowDC(hwnd, origin, [clip] { return clip; });
    // fErase stays TRUE unless an erase was pending, something is visible, and WM_ERASEBKGND
    // returns nonzero.
    ps->fErase = TRUE;
    if (erase && !clip.empty())
        ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
    return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc)
        return FALSE;
    // Freeing the DC and presenting makes the finished painting visible on screen.
    DestroyTargetDC(ps->hdc);
    WindowServer::Instance().Present();
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    // A null window gives a DC with no window, no offset and an empty clip provider.
    if (!hwnd)
        return MakeWindowDC(nullptr, POINT{}, {});
    POINT origin;
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        if (!w)
            return nullptr;
        origin = ClientOrigin(*w);
    }
    // Unlike BeginPaint's fixed list, this clip provider asks for the window's visible pieces each
    // time it is called.
    return MakeWindowDC(hwnd, origin, [hwnd] { return GetWindowVisibleRects(hwnd); });
}

int ReleaseDC(HWND, HDC hdc) {
    // Returns 0 for a DC that DestroyTargetDC does not accept; the screen is presented only after
    // a successful release.
    if (!hdc || !DestroyTargetDC(hdc))
        return 0;
    WindowServer::Instance().Present();
    return 1;
}

std::vector<RECT> GetWindowVisibleRects(HWND hwnd) {
    // An unknown handle gives an empty list.
    return WithWindow(hwnd, std::vector<RECT>{}, [](Wnd& w) { return VisibleRects(w); });
}
