// Window classes, creation and destruction, messages: send, post, dispatch and the message loops.
#include "platform/window/Window.h"

#include "platform/gfx/DirectDrawClipper.h"
#include "platform/gfx/Gdi.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/ThreadQueue.h"
#include "platform/kernel/Time.h"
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

namespace {
// A per-thread hook that PumpMessage and RunMessageLoop offer each message before translating and
// dispatching it; a true return swallows the message.
thread_local PreTranslateHook t_preTranslate;
} // namespace

// ---- classes ----

WORD RegisterClass(const WNDCLASS* wc) {
    wininternal::EnsureInstalled();
    // A class needs a non-empty name and a procedure; negative extra bytes are refused.
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto cls = std::make_shared<WndClass>();
    cls->name = wc->lpszClassName;
    cls->wc = *wc;
    // The stored copy points its name at the class's own string, so it stays valid after the
    // caller's string goes; the menu name is dropped.
    cls->wc.lpszClassName = cls->name.c_str();
    cls->wc.lpszMenuName = nullptr;
    std::lock_guard lock(T().mu);
    // Class names match case-insensitively; a second registration of the same name fails and keeps
    // the first.
    auto [it, added] = T().classes.emplace(MakeLower(cls->name), cls);
    if (!added) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // The atom is 0xC000 plus the low 14 bits of the table size; for example, the third class
    // gives 0xC003.
    return static_cast<WORD>(0xC000 + (T().classes.size() & 0x3FFF));
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
    if (!className)
        return FALSE;
    std::lock_guard lock(T().mu);
    // Windows already created keep their shared class record.
    return T().classes.erase(MakeLower(className)) ? TRUE : FALSE;
}

BOOL GetClassInfo(HINSTANCE, LPCWSTR className, WNDCLASS* wc) {
    if (!className || !wc)
        return FALSE;
    std::lock_guard lock(T().mu);
    auto it = T().classes.find(MakeLower(className));
    if (it == T().classes.end())
        return FALSE;
    *wc = it->second->wc;
    return TRUE;
}

// ---- creation and destruction ----

HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    wininternal::EnsureInstalled();
    // The creating thread owns the window: only it may destroy it, and other threads' sends go
    // through SendAcross.
    const DWORD thread = GetCurrentThreadId();
    auto w = std::make_shared<Wnd>();
    // The screen's lock comes before the table's (painting holds it while it asks for the clip),
    // so a default size is read before the table is locked.
    int screenWidth = 0, screenHeight = 0;
    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        screenWidth = Screen::Instance().Width();
        screenHeight = Screen::Instance().Height();
    }
    {
        std::lock_guard lock(T().mu);
        // An unknown or null class name fails before any handle is given out.
        auto it = className ? T().classes.find(MakeLower(className)) : T().classes.end();
        if (it == T().classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const bool child = (style & WS_CHILD) != 0;
        Wnd* p = parent ? GetLocal(parent) : nullptr;
        // A child needs a parent, and any parent given must be a known local window.
        if ((child && !p) || (parent && !p)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Handles come from a counter stepped by 4, so no two windows share one.
        w->handle = reinterpret_cast<HWND>(T().next);
        T().next += 4;
        w->thread = thread;
        w->cls = it->second;
        w->proc = it->second->wc.lpfnWndProc;
        w->style = style;
        w->exStyle = exStyle;
        w->instance = instance;
        w->text = windowName ? windowName : u"";
        w->extra.assign(static_cast<size_t>(it->second->wc.cbWndExtra), 0);
        if (child) {
            w->parent = parent;
            // For a child, the menu argument carries its control id; for a top-level window, the
            // parent argument becomes its owner.
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            w->owner = parent;
        }
        // Default placement is 0,0. A default size fills the screen for a top-level window and is
        // empty for a child. Example: with x and width both CW_USEDEFAULT on a 480x640 screen, the
        // rect is 0,0,480,640.
        if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
            const bool full = !child;
            if (x == CW_USEDEFAULT)
                x = y = 0;
            if (width == CW_USEDEFAULT) {
                width = full ? screenWidth : 0;
                height = full ? screenHeight : 0;
            }
        }
        // Negative sizes become zero.
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        T().wnds[reinterpret_cast<uintptr_t>(w->handle)] = w;
        PlaceInZOrder(*w, true);
        // A visible top-level window becomes the foreground window.
        if (!child && (style & WS_VISIBLE))
            T().foreground = w->handle;
    }
    EnsureSentSource(thread);
    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.x = w->rect.left;
    cs.y = w->rect.top;
    cs.cx = w->rect.right - w->rect.left;
    cs.cy = w->rect.bottom - w->rect.top;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = w->text.c_str();
    cs.lpszClass = w->cls->name.c_str();
    cs.dwExStyle = exStyle;
    const LPARAM csParam = reinterpret_cast<LPARAM>(&cs);
    // NCCREATE returning FALSE or CREATE returning -1 aborts creation and destroys the window
    // together with any children it made.
    if (!CallProc(w, WM_NCCREATE, 0, csParam) || CallProc(w, WM_CREATE, 0, csParam) == -1) {
        DestroyTree(w);
        return nullptr;
    }
    if (!IsWindow(w->handle))
        return nullptr; // destroyed by its own creation handlers
    // A visible window is queued for a full repaint with its background erased.
    if (style & WS_VISIBLE)
        InvalidateRect(w->handle, nullptr, TRUE);
    // Only titled top-level windows are published to other processes.
    if (!(style & WS_CHILD) && !w->text.empty())
        PublishWindowsToOtherProcesses();
    return w->handle;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the creating thread may destroy a window.
    if (w->thread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DestroyTree(w);
    return TRUE;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = nullptr;
        RECT client{};
        {
            std::lock_guard lock(T().mu);
            Wnd* w = GetLocal(hwnd);
            if (!w)
                return 0;
            brush = w->cls->wc.hbrBackground;
            client = ClientRect(*w);
        }
        // FillRect runs after the table lock is released, which keeps the order of the screen's
        // lock before the table's.
        if (!brush)
            return 0;
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        // Returning 1 reports the background as erased; without a brush the result is 0.
        return 1;
    }
    case WM_SETTEXT: {
        bool publish = false;
        {
            std::lock_guard lock(T().mu);
            Wnd* w = GetLocal(hwnd);
            if (!w)
                return FALSE;
            w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            // Publishing happens after the lock is dropped, and only for parentless windows with a
            // non-empty title.
            publish = !w->parent && !w->text.empty();
        }
        if (publish)
            PublishWindowsToOtherProcesses();
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        return w ? CopyText(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam)) : 0;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_MOUSEWHEEL: // a control that does not scroll passes the wheel to the window it lies in
        if (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)
            if (HWND parent = GetParent(hwnd))
                return SendMessage(parent, msg, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

// ---- sending and posting ----

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Windows of other processes take the cross-process path; an unknown local window gives 0. A
    // local window runs directly on its own thread, and through SendAcross from any other thread.
    if (wininternal::IsRemoteWindow(hwnd))
        return RemoteSendMessage(hwnd, msg, wParam, lParam);
    auto w = Find(hwnd);
    if (!w)
        return 0;
    if (w->thread == GetCurrentThreadId())
        return CallProc(w, msg, wParam, lParam);
    return SendAcross(w, msg, wParam, lParam);
}

namespace {

// A single process-wide slot: one window, and a callback run when a WM_CLOSE for that window is
// posted from another thread.
struct CloseRequestObserver {
    std::mutex mutex;
    HWND hwnd = nullptr;
    std::function<void()> observer;
};

CloseRequestObserver& CloseObserver() {
    static auto* const observer = new CloseRequestObserver; // posts may come during static destruction
    return *observer;
}

void NoteCloseRequest(HWND hwnd) {
    std::function<void()> observer;
    {
        CloseRequestObserver& o = CloseObserver();
        std::lock_guard lock(o.mutex);
        if (hwnd != o.hwnd)
            return;
        observer = o.observer;
    }
    if (observer)
        observer();
}

} // namespace

void SetCloseRequestObserver(HWND hwnd, std::function<void()> observer) {
    CloseRequestObserver& o = CloseObserver();
    std::lock_guard lock(o.mutex);
    // A null observer clears the slot and a null window stores no callback, so the slot is either
    // fully set or empty.
    o.hwnd = observer ? hwnd : nullptr;
    o.observer = hwnd ? std::move(observer) : nullptr;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null window posts to the calling thread's own queue.
    if (!hwnd)
        return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam);
    if (wininternal::IsRemoteWindow(hwnd))
        return RemotePostMessage(hwnd, msg, wParam, lParam);
    // The message goes to the queue of the window's thread; an unknown window, or a thread without
    // a queue, fails.
    const DWORD thread = ResolveThread(hwnd);
    auto q = thread ? ThreadQueue::Find(thread) : nullptr;
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!q->Post(MSG{hwnd, msg, wParam, lParam, 0}))
        return FALSE;
    // The observer is told only after the post succeeds, and only for posts from another thread.
    if (msg == WM_CLOSE && thread != GetCurrentThreadId())
        NoteCloseRequest(hwnd);
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    // Only WM_KEYDOWN yields characters. The WM_CHAR is posted to the same window, so it arrives
    // after any messages already queued.
    if (!msg || msg->message != WM_KEYDOWN)
        return FALSE;
    char16_t ch = 0;
    switch (msg->wParam) {
    case VK_RETURN:
        ch = u'\r';
        break;
    case VK_BACK:
        ch = 8;
        break;
    case VK_TAB:
        ch = u'\t';
        break;
    case VK_ESCAPE:
        ch = 27;
        break;
    default:
        // Control with a letter types its control character (Ctrl+V is 0x16), as edit fields expect.
        if (msg->wParam >= 'A' && msg->wParam <= 'Z' && GetKeyState(VK_CONTROL) < 0) {
            ch = static_cast<char16_t>(msg->wParam - 'A' + 1);
            break;
        }
        return FALSE;
    }
    return PostMessage(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

namespace {
// The posted time of the message being dispatched on this thread; null outside a dispatch.
thread_local const DWORD* t_dispatchTime = nullptr;

// Sets the dispatch time for its own lifetime and restores the outer one, so nested dispatches (a
// procedure that pumps messages) each see their own time.
class DispatchTime {
public:
    explicit DispatchTime(DWORD time) : time_(time), outer_(t_dispatchTime) { t_dispatchTime = &time_; }
    ~DispatchTime() { t_dispatchTime = outer_; }
    DispatchTime(const DispatchTime&) = delete;
    DispatchTime& operator=(const DispatchTime&) = delete;

private:
    DWORD time_;
    const DWORD* outer_;
};
} // namespace

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg)
        return 0;
    // Thread messages, and timer messages with a callback in lParam, go to DispatchThreadMessage.
    if (!msg->hwnd || (msg->message == WM_TIMER && msg->lParam != 0))
        return DispatchThreadMessage(msg);
    auto w = Find(msg->hwnd);
    // Messages for unknown windows, or for windows of another thread, are dropped with 0.
    if (!w || w->thread != GetCurrentThreadId())
        return 0;
    if (msg->message == WM_PAINT) {
        std::lock_guard lock(T().mu);
        // The dequeued WM_PAINT clears the window's pending mark; an empty invalid region leaves
        // nothing to paint.
        w->paintPosted = false;
        if (raster::IsEmpty(w->invalid))
            return 0; // painted meanwhile (UpdateWindow)
    }
    const DispatchTime time(msg->time);
    const LRESULT result = CallProc(w, msg->message, msg->wParam, msg->lParam);
    // Every dispatch ends by asking the window server to present, so drawing done by the procedure
    // reaches the screen.
    WindowServer::Instance().Present();
    return result;
}

DWORD GetMessageTime() {
    // Outside a dispatch it is the current tick count.
    return t_dispatchTime ? *t_dispatchTime : GetTickCount();
}

DWORD GetMessagePos() {
    const POINT p = WindowServer::Instance().Pen().at;
    // Packs the pen position with x in the low word and y in the high word; negative coordinates
    // keep their 16-bit pattern.
    return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

PreTranslateHook SetPreTranslateHook(PreTranslateHook hook) {
    // Returns the previous hook so a caller can restore it.
    std::swap(t_preTranslate, hook);
    return hook;
}

bool PumpMessage() {
    MSG msg;
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    // GetMessage returns FALSE for WM_QUIT and -1 for an error; PumpMessage returns false in both
    // cases and true after handling a message.
    if (got == FALSE || got == -1) {
        if (got == FALSE)
            PostQuitMessage(static_cast<int>(msg.wParam)); // outer loops end too
        return false;
    }
    if (t_preTranslate && t_preTranslate(msg))
        return true;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return true;
}

// Runs until WM_QUIT and returns its exit code, or -1 on an error; unlike PumpMessage, it does not
// post the quit again.
int RunMessageLoop() {
    for (;;) {
        MSG msg;
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == FALSE)
            return static_cast<int>(msg.wParam);
        if (got == -1)
            return -1;
        if (t_preTranslate && t_preTranslate(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}
