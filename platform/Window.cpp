// The process's window table: classes, the window tree and z-order, sent messages, painting.
//
// Lock order: the screen's lock may be held when this table's lock is taken (a DC asks for its
// clip), and a queue's lock may be held when it is taken (the window matcher), never the other way
// round: no queue call and no screen call is made while the table is locked.
#include "platform/Window.h"

#include "platform/CrossProcess.h"
#include "platform/DirectDrawClipper.h"
#include "platform/Error.h"
#include "platform/Gdi.h"
#include "platform/Screen.h"
#include "platform/Text.h"
#include "platform/ThreadQueue.h"
#include "platform/WindowInternal.h"
#include "platform/WindowServer.h"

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

namespace {

// Error codes that the calls below report through SetLastError.
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD kSendRecheckMs = 250; // a waiting sender looks at its target this often

// A registered class. `name` owns the string that `wc.lpszClassName` is pointed at after
// registration, so the stored copy does not depend on the caller's string.
struct WndClass {
    std::u16string name;
    WNDCLASS wc;
};

// One window's record. Records are held by shared_ptr, so a caller that took one with Share or
// Find keeps it alive even after the table erases the handle.
struct Wnd {
    HWND handle = nullptr;
    DWORD thread = 0;
    // Shared, so unregistering the class leaves existing windows with a usable class record.
    std::shared_ptr<const WndClass> cls;
    // Starts as the class procedure and is replaced through GWL_WNDPROC. CallProc reads it under
    // the lock and calls it unlocked.
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;      // children only
    HWND owner = nullptr;       // top-level windows only
    std::vector<HWND> children; // topmost first
    RECT rect{};                // in the parent's client area (the screen for top-level windows)
    std::u16string text;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    // cbWndExtra zeroed bytes, read and written by GetWindowLong and SetWindowLong at non-negative
    // byte offsets.
    std::vector<BYTE> extra;
    // Set once when DestroyTree starts. From then on IsWindow answers FALSE and Shown is false,
    // although the record stays in the table until the end of WM_NCDESTROY.
    bool destroying = false;
    // Bounding rectangle of the area still to paint, in client coordinates; empty means nothing to
    // paint.
    RECT invalid{};
    // Whether the next BeginPaint sends WM_ERASEBKGND.
    bool erase = false;
    // Keeps at most one WM_PAINT queued per window; DispatchMessage clears it when that message is
    // handled.
    bool paintPosted = false;
    // A stand-in for a window of another process.
    bool remote = false;
    // Where the real window lives; together with `remoteHandle` this is the key in Table::remotes.
    std::string remoteSocket;
    uint64_t remoteHandle = 0;
};

// One message sent to a window of another thread. `result`, `started` and `done` are read and
// written under the table's lock, and `sender` is woken when the item completes.
struct SentItem {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    // Set when the target thread takes the item off its queue; after that the sender can no longer
    // withdraw it.
    bool started = false;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

// Installed on the queue of each thread that owns windows; its end tells the table the thread is gone.
class ThreadSent final : public SentMessageSource {
public:
    // Serves sends for one thread; its destructor removes that thread's windows and answers its
    // waiting senders.
    explicit ThreadSent(DWORD thread) : thread_(thread) {}
    ~ThreadSent() override;
    bool DispatchSent() override;

private:
    const DWORD thread_;
};

// All of the process's window state, every field guarded by `mu`.
struct Table {
    std::mutex mu;
    std::unordered_map<uintptr_t, std::shared_ptr<Wnd>> wnds;
    std::map<std::u16string, std::shared_ptr<const WndClass>> classes; // by lower-case name
    std::vector<HWND> top;                                             // front first
    // Handles are handed out from this counter in steps of 4, and the counter only grows, so a
    // handle value is never given out twice.
    uintptr_t next = 0x20000;
    // Process-wide mouse capture.
    HWND capture = nullptr;
    HWND foreground = nullptr;
    // Focus window per thread; a missing entry means no focus.
    std::unordered_map<DWORD, HWND> focus;
    // Sends waiting for each target thread, oldest first.
    std::unordered_map<DWORD, std::deque<std::shared_ptr<SentItem>>> pending;
    // Whether a ThreadSent has been installed on the thread's queue.
    std::unordered_map<DWORD, bool> hasSource;
    std::map<std::pair<std::string, uint64_t>, HWND> remotes;
};

// Never destroyed: threads may end (and so touch the table) during static destruction.
Table& T() {
    static Table* const table = new Table;
    return *table;
}

// Per-thread hook that RunMessageLoop and PumpMessage consult before translating; returning true
// swallows the message.
thread_local PreTranslateHook t_preTranslate;

// ---- table helpers (under T().mu) ----

Wnd* Get(HWND h) {
    auto it = T().wnds.find(reinterpret_cast<uintptr_t>(h));
    return it == T().wnds.end() ? nullptr : it->second.get();
}

Wnd* GetLocal(HWND h) {
    Wnd* w = Get(h);
    return w && !w->remote ? w : nullptr;
}

// A keeping reference to a local window, for use after the lock is released.
std::shared_ptr<Wnd> Share(HWND h) {
    auto it = T().wnds.find(reinterpret_cast<uintptr_t>(h));
    return it == T().wnds.end() || it->second->remote ? nullptr : it->second;
}

std::shared_ptr<Wnd> Find(HWND h) {
    std::lock_guard lock(T().mu);
    return Share(h);
}

// Runs `f` on a live window of this process under the table's lock; `fallback` when there is none.
template <class R, class F> R WithWindow(HWND h, R fallback, F&& f) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(h);
    return w ? f(*w) : fallback;
}

// The list that holds `w`: its parent's children, or the top-level list when it has no parent or
// the parent record is gone.
std::vector<HWND>& SiblingsOf(const Wnd& w) {
    if (w.parent)
        if (Wnd* p = Get(w.parent))
            return p->children;
    return T().top;
}

bool IsTopmost(HWND h) {
    Wnd* w = Get(h);
    return w && (w->exStyle & WS_EX_TOPMOST);
}

// Puts a window in its sibling list: at the front (after topmost windows unless it is one), or at
// the back.
void PlaceInZOrder(Wnd& w, bool front) {
    std::vector<HWND>& list = SiblingsOf(w);
    std::erase(list, w.handle);
    if (w.parent) {
        list.insert(front ? list.begin() : list.end(), w.handle);
        return;
    }
    const bool topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    // Found after the erase, so the iterator is valid for the insert.
    auto firstNormal = std::find_if(list.begin(), list.end(), [](HWND h) { return !IsTopmost(h); });
    if (front)
        list.insert(topmost ? list.begin() : firstNormal, w.handle);
    else
        list.insert(topmost ? firstNormal : list.end(), w.handle);
}

// Adds the offsets of the window and each ancestor. A window's client area is its whole rectangle,
// so this is also its top-left corner on screen. Example: a child at (10,5) in a parent at
// (100,50) gives (110,55).
POINT ClientOrigin(const Wnd& w) {
    POINT p{w.rect.left, w.rect.top};
    for (Wnd* a = Get(w.parent); a; a = Get(a->parent)) {
        p.x += a->rect.left;
        p.y += a->rect.top;
    }
    return p;
}

RECT ScreenRect(const Wnd& w) {
    const POINT o = ClientOrigin(w);
    return RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
}

// Client coordinates start at 0,0 and cover the whole window; there is no frame.
RECT ClientRect(const Wnd& w) {
    return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
}

// Visible only when the window and every ancestor carry WS_VISIBLE and none is being destroyed.
bool Shown(const Wnd& w) {
    for (const Wnd* a = &w; a; a = Get(a->parent))
        if (!(a->style & WS_VISIBLE) || a->destroying)
            return false;
    return true;
}

// Each rectangle is split into up to four non-overlapping pieces: full-width bands above and below
// the cut, and side pieces in the cut's rows. Example: {0,0,10,10} minus {3,3,6,6} gives
// {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}. A rectangle the cut misses is kept whole.
void SubtractRect(std::vector<RECT>& region, const RECT& cut) {
    if (raster::IsEmpty(cut))
        return;
    std::vector<RECT> out;
    for (const RECT& r : region) {
        const RECT i = raster::Intersect(r, cut);
        if (raster::IsEmpty(i)) {
            out.push_back(r);
            continue;
        }
        if (r.top < i.top)
            out.push_back(RECT{r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom)
            out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left)
            out.push_back(RECT{r.left, i.top, i.left, i.bottom});
        if (i.right < r.right)
            out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    region = std::move(out);
}

// Sibling lists are front first, so the entries before `self` are the ones above it. If `self` is
// not in the list, every shown sibling is subtracted.
void SubtractShownAbove(std::vector<RECT>& region, const std::vector<HWND>& siblings, HWND self) {
    for (HWND s : siblings) {
        if (s == self)
            break;
        if (Wnd* sw = Get(s); sw && Shown(*sw))
            SubtractRect(region, ScreenRect(*sw));
    }
}

// The window's visible area in screen coordinates. It is clipped to each ancestor's rectangle,
// then its shown children are cut out, then at each level up the tree the shown siblings in front
// are cut out.
std::vector<RECT> VisibleRects(const Wnd& w) {
    if (!Shown(w))
        return {};
    RECT r = ScreenRect(w);
    for (Wnd* a = Get(w.parent); a; a = Get(a->parent))
        r = raster::Intersect(r, ScreenRect(*a));
    if (raster::IsEmpty(r))
        return {};
    std::vector<RECT> region{r};
    for (HWND c : w.children)
        if (Wnd* cw = Get(c); cw && Shown(*cw))
            SubtractRect(region, ScreenRect(*cw));
    for (const Wnd* cur = &w; cur; cur = Get(cur->parent))
        SubtractShownAbove(region, SiblingsOf(*cur), cur->handle);
    return region;
}

// ---- actions run after the table is unlocked ----

struct Posts {
    std::vector<std::pair<DWORD, MSG>> messages;
    std::vector<std::shared_ptr<ThreadQueue>> wakes;

    void Run() {
        // A message for a thread that has no queue is dropped.
        for (auto& [thread, msg] : messages)
            if (auto q = ThreadQueue::Find(thread))
                q->Post(msg);
        for (auto& q : wakes)
            if (q)
                q->Wake();
    }
};

// Adds to a window's invalid area (client coordinates); queues its WM_PAINT when one is needed.
void InvalidateLocked(Wnd& w, const RECT* rect, bool erase, Posts& posts) {
    const RECT client = ClientRect(w);
    const RECT add = rect ? raster::Intersect(*rect, client) : client;
    if (raster::IsEmpty(add))
        return;
    // The invalid area stays one rectangle: {0,0,10,10} plus {20,20,30,30} becomes {0,0,30,30}.
    if (raster::IsEmpty(w.invalid))
        w.invalid = add;
    else
        w.invalid = RECT{std::min(w.invalid.left, add.left), std::min(w.invalid.top, add.top),
                         std::max(w.invalid.right, add.right), std::max(w.invalid.bottom, add.bottom)};
    w.erase = w.erase || erase;
    // A hidden window collects invalid area without a WM_PAINT. Its paint is queued by a later
    // invalidation once it is shown, for example the Repaint that ShowWindow makes.
    if (!w.paintPosted && Shown(w)) {
        w.paintPosted = true;
        posts.messages.push_back({w.thread, MSG{w.handle, WM_PAINT, 0, 0, 0}});
    }
}

// `area` is in screen coordinates. A window is hit by its whole screen rectangle, not only its
// visible part, so covered windows are invalidated as well. Each hit is turned into client
// coordinates and marked for erasing.
void InvalidateArea(const RECT& area, Posts& posts) {
    for (auto& [key, w] : T().wnds) {
        if (w->remote || !Shown(*w))
            continue;
        const RECT sr = ScreenRect(*w);
        RECT i = raster::Intersect(sr, area);
        if (raster::IsEmpty(i))
            continue;
        i = raster::Offset(i, -sr.left, -sr.top);
        InvalidateLocked(*w, &i, true, posts);
    }
}

// The parts of `area` that no shown top-level window covers.
std::vector<RECT> BareScreen(const RECT& area) {
    std::vector<RECT> region{area};
    for (HWND h : T().top)
        if (Wnd* w = Get(h); w && Shown(*w))
            SubtractRect(region, ScreenRect(*w));
    return region;
}

// Fills the given screen rectangles with a fixed colour under the screen's lock, then presents
// after releasing it.
void PaintBare(const std::vector<RECT>& rects) {
    if (rects.empty())
        return;
    Screen& screen = Screen::Instance();
    {
        auto lock = screen.Lock();
        const PixelBuffer buf = screen.Buffer();
        for (const RECT& r : rects)
            raster::Fill(buf, r, buf.Bounds(), 0xFF000000u);
    }
    WindowServer::Instance().Present();
}

// The table work is done under its lock. The resulting posts and the painting of bare screen are
// done after unlocking, because a screen call may not be made while the table is locked.
void Repaint(const RECT& area) {
    if (raster::IsEmpty(area))
        return;
    Posts posts;
    std::vector<RECT> bare;
    {
        std::lock_guard lock(T().mu);
        InvalidateArea(area, posts);
        bare = BareScreen(area);
    }
    posts.Run();
    PaintBare(bare);
}

// An empty operand is ignored, so Union(empty, r) is r. ApplyPos and ShowWindow rely on this when
// a window was shown on only one side of a change.
RECT Union(const RECT& a, const RECT& b) {
    if (raster::IsEmpty(a))
        return b;
    if (raster::IsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// ---- sent messages ----

void Complete(const std::shared_ptr<SentItem>& item, LRESULT result, Posts& posts) {
    item->result = result;
    item->done = true;
    posts.wakes.push_back(item->sender);
}

// Answers 0 to every send waiting for `hwnd` (all windows of the thread when hwnd is null).
void FailPending(DWORD thread, HWND hwnd, Posts& posts) {
    auto it = T().pending.find(thread);
    if (it == T().pending.end())
        return;
    // Each removed item's sender is woken with result 0.
    std::erase_if(it->second, [&](const std::shared_ptr<SentItem>& item) {
        if (hwnd && item->hwnd != hwnd)
            return false;
        Complete(item, 0, posts);
        return true;
    });
}

// The procedure is read under the lock and called without it, so the procedure may call back into
// this table. A null procedure falls back to DefWindowProc.
LRESULT CallProc(const std::shared_ptr<Wnd>& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard lock(T().mu);
        proc = w->proc;
    }
    return proc ? proc(w->handle, msg, wParam, lParam) : DefWindowProc(w->handle, msg, wParam, lParam);
}

// Handles one message sent to a window of this thread by another thread.
bool DispatchOneSent(DWORD thread) {
    std::shared_ptr<SentItem> item;
    std::shared_ptr<Wnd> w;
    {
        std::lock_guard lock(T().mu);
        auto it = T().pending.find(thread);
        if (it == T().pending.end() || it->second.empty())
            return false;
        // The oldest send is taken first. It is marked started under the lock, so SendAcross can
        // no longer withdraw it.
        item = it->second.front();
        it->second.pop_front();
        item->started = true;
        w = Share(item->hwnd);
        // A window that is gone or being destroyed answers 0 without its procedure being called.
        if (w && w->destroying)
            w = nullptr;
    }
    const LRESULT result = w ? CallProc(w, item->msg, item->wParam, item->lParam) : 0;
    Posts posts;
    {
        std::lock_guard lock(T().mu);
        Complete(item, result, posts);
    }
    posts.Run();
    return true;
}

ThreadSent::~ThreadSent() {
    // The thread ended: its windows go without messages, and its senders get 0.
    Posts posts;
    RECT area{};
    {
        std::lock_guard lock(T().mu);
        FailPending(thread_, nullptr, posts);
        T().pending.erase(thread_);
        T().hasSource.erase(thread_);
        T().focus.erase(thread_);
        // Handles are gathered first and erased only after every link has been cut, so the Get
        // calls during unlinking still find parent records.
        std::vector<HWND> gone;
        for (auto& [key, w] : T().wnds)
            if (!w->remote && w->thread == thread_) {
                gone.push_back(w->handle);
                if (Shown(*w))
                    area = Union(area, ScreenRect(*w));
            }
        for (HWND h : gone) {
            Wnd* w = Get(h);
            // The parent may belong to another thread and survive, so the child is removed from
            // its list.
            if (Wnd* p = Get(w->parent))
                std::erase(p->children, h);
            std::erase(T().top, h);
            if (T().capture == h)
                T().capture = nullptr;
            if (T().foreground == h)
                T().foreground = nullptr;
        }
        for (HWND h : gone)
            T().wnds.erase(reinterpret_cast<uintptr_t>(h));
        // Windows left underneath the vanished ones are invalidated so they repaint.
        if (!raster::IsEmpty(area))
            InvalidateArea(area, posts);
    }
    posts.Run();
}

bool ThreadSent::DispatchSent() {
    return DispatchOneSent(thread_);
}

// Installs a ThreadSent at most once per thread. It goes on the calling thread's queue, so the
// thread id passed must be the caller's own. The install is a queue call, so it happens after the
// lock is released.
void EnsureSentSource(DWORD thread) {
    {
        std::lock_guard lock(T().mu);
        if (T().hasSource[thread])
            return;
        T().hasSource[thread] = true;
    }
    ThreadQueue::Current()->SetSentSource(std::make_shared<ThreadSent>(thread));
}

// Queues the item for the window's thread, wakes that thread and waits. While waiting, the caller
// serves sends aimed at its own windows, so two threads sending to each other do not block for
// good. The wake count is read before `done` is checked, so a completion that lands between the
// check and the wait still ends the wait.
LRESULT SendAcross(const std::shared_ptr<Wnd>& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto target = ThreadQueue::Find(w->thread);
    if (!target || target->IsClosed())
        return 0;
    auto me = ThreadQueue::Current();
    auto item = std::make_shared<SentItem>();
    *item = SentItem{w->handle, msg, wParam, lParam, 0, false, false, me};
    {
        std::lock_guard lock(T().mu);
        // The window was destroyed between the caller's lookup and this point.
        if (!Share(w->handle) || w->destroying)
            return 0;
        T().pending[w->thread].push_back(item);
    }
    target->Wake();
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        const uint64_t seen = me->WakeCount();
        {
            std::lock_guard lock(T().mu);
            if (item->done)
                return item->result;
        }
        if (DispatchOneSent(self)) // a thread blocked in a send still serves sends to its windows
            continue;
        // An item not yet started is withdrawn and answered 0. Once started, the target thread is
        // running the procedure and completes the item itself.
        if (target->IsClosed()) {
            std::lock_guard lock(T().mu);
            if (!item->started) {
                auto& q = T().pending[w->thread];
                std::erase(q, item);
                return 0;
            }
        }
        me->WaitForWake(seen, kSendRecheckMs);
    }
}

// ---- hooks installed into the kernel and the drawing layer ----

DWORD ResolveThread(HWND h) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(h);
    return w ? w->thread : 0;
}

// True when `filter` is the target itself or one of its ancestors. It is called with a queue's
// lock held, which the lock order allows.
bool MatchWindow(HWND filter, HWND target) {
    if (filter == target)
        return true;
    std::lock_guard lock(T().mu);
    for (Wnd* w = GetLocal(target); w; w = Get(w->parent))
        if (w->parent == filter)
            return true;
    return false;
}

// A send from the window's own thread runs at once. Other threads post instead, so the caller is
// never blocked by the window's thread.
void Deliver(HWND h, DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (thread == GetCurrentThreadId())
        SendMessage(h, msg, wParam, lParam);
    else
        PostMessage(h, msg, wParam, lParam);
}

// The DC draws into the screen buffer under the screen's mutex. Its coordinates are shifted by
// `origin`, and `clip` supplies the rectangles it may touch.
HDC MakeWindowDC(HWND h, POINT origin, std::function<std::vector<RECT>()> clip) {
    Screen& screen = Screen::Instance();
    DcTarget target;
    target.buffer = [&screen] { return screen.Buffer(); };
    target.lock = &screen.Mutex();
    target.origin = origin;
    target.clip = std::move(clip);
    (void)h;
    return CreateTargetDC(std::move(target));
}

// Creates the thread's slot if needed; returns false and changes nothing when `h` already has
// focus.
bool SetFocusLocked(DWORD thread, HWND h, HWND& old) {
    HWND& slot = T().focus[thread];
    old = slot;
    if (old == h)
        return false;
    slot = h;
    return true;
}

// The slot is changed under the lock and the messages are sent after it. Each message's wParam
// names the other window; WM_KILLFOCUS is skipped when the old window no longer exists.
void ChangeFocus(DWORD thread, HWND h) {
    HWND old = nullptr;
    bool changed;
    {
        std::lock_guard lock(T().mu);
        changed = SetFocusLocked(thread, h, old);
    }
    if (!changed)
        return;
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (h)
        SendMessage(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

bool IsSelfOrDescendant(HWND h, HWND ancestor) {
    for (Wnd* w = Get(h); w; w = Get(w->parent))
        if (w->handle == ancestor)
            return true;
    return false;
}

// Order of destruction: mark the window destroying and hidden, and drop capture and focus held
// inside the tree. Then destroy owned windows of the same thread, send WM_KILLFOCUS and
// WM_DESTROY, destroy the children, kill timers and send WM_NCDESTROY. Last, unlink and erase the
// record, answer its waiting sends with 0, choose a new foreground window and repaint the area it
// covered.
void DestroyTree(const std::shared_ptr<Wnd>& w) {
    RECT area{};
    std::vector<HWND> owned;
    HWND lostFocus = nullptr;
    {
        std::lock_guard lock(T().mu);
        // A re-entrant call, for example DestroyWindow from a WM_DESTROY handler, returns at once.
        if (w->destroying)
            return;
        if (Shown(*w))
            area = ScreenRect(*w);
        w->destroying = true;
        // Clearing WS_VISIBLE makes Shown false for the whole subtree from here on, so later
        // repaints skip it.
        w->style &= ~WS_VISIBLE;
        if (T().capture && IsSelfOrDescendant(T().capture, w->handle))
            T().capture = nullptr;
        auto f = T().focus.find(w->thread);
        if (f != T().focus.end() && f->second && IsSelfOrDescendant(f->second, w->handle)) {
            lostFocus = f->second;
            f->second = nullptr;
        }
        for (auto& [key, o] : T().wnds)
            if (!o->remote && o->owner == w->handle && o->thread == w->thread)
                owned.push_back(o->handle);
    }
    for (HWND h : owned)
        if (auto o = Find(h))
            DestroyTree(o);
    // When the focused window is the one being destroyed, it gets no WM_KILLFOCUS.
    if (lostFocus && lostFocus != w->handle)
        if (auto lf = Find(lostFocus))
            CallProc(lf, WM_KILLFOCUS, 0, 0);
    CallProc(w, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard lock(T().mu);
        // A copy, because destroying each child changes this list.
        children = w->children;
    }
    for (HWND c : children) {
        auto cw = Find(c);
        if (!cw)
            continue;
        if (cw->thread == w->thread) {
            DestroyTree(cw);
        } else {
            std::lock_guard lock(T().mu);
            cw->destroying = true; // a child of another thread goes without messages
            T().wnds.erase(reinterpret_cast<uintptr_t>(c));
        }
    }
    // The timer call is a queue call, so it is made outside the lock.
    if (auto q = ThreadQueue::Find(w->thread))
        q->KillWindowTimers(w->handle);
    CallProc(w, WM_NCDESTROY, 0, 0);
    Posts posts;
    {
        std::lock_guard lock(T().mu);
        std::erase(SiblingsOf(*w), w->handle);
        if (T().foreground == w->handle)
            T().foreground = nullptr;
        T().wnds.erase(reinterpret_cast<uintptr_t>(w->handle));
        FailPending(w->thread, w->handle, posts);
        // The front-most shown top-level window becomes foreground; if none is shown, there is no
        // foreground window.
        if (!T().foreground)
            for (HWND h : T().top)
                if (Wnd* t = Get(h); t && Shown(*t)) {
                    T().foreground = h;
                    break;
                }
    }
    posts.Run();
    Repaint(area);
}

// A change of place, size or z-order: WM_MOVE and WM_SIZE, then the screen under both places.
BOOL ApplyPos(HWND h, HWND insertAfter, int x, int y, int cx, int cy, UINT flags, bool fromServer) {
    RECT before{}, after{};
    bool moved = false, sized = false, showChanged = false;
    DWORD thread = 0;
    RECT client{};
    {
        std::lock_guard lock(T().mu);
        // The lock is held for all the geometry and z-order changes; messages and repainting
        // follow after it is released.
        Wnd* w = GetLocal(h);
        if (!w || w->destroying)
            return FALSE;
        thread = w->thread;
        const bool wasShown = Shown(*w);
        if (wasShown)
            before = ScreenRect(*w);
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // Compared with the rectangle before the change. With SWP_NOMOVE the origin is kept,
            // and with SWP_NOSIZE the size is kept.
            moved = x != r.left || y != r.top;
            r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
        }
        if (!(flags & SWP_NOSIZE)) {
            // Negative sizes become 0. Example: rect {10,10,110,60} with cx=100, cy=-5 gives cy=0,
            // sized=true and rect {10,10,110,10}.
            cx = std::max(cx, 0);
            cy = std::max(cy, 0);
            sized = cx != r.right - r.left || cy != r.bottom - r.top;
            r.right = r.left + cx;
            r.bottom = r.top + cy;
        }
        w->rect = r;
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST && !w->parent) {
                w->exStyle |= WS_EX_TOPMOST;
                PlaceInZOrder(*w, true);
            } else if (insertAfter == HWND_NOTOPMOST && !w->parent) {
                w->exStyle &= ~WS_EX_TOPMOST;
                PlaceInZOrder(*w, true);
            } else if (insertAfter == HWND_TOP) {
                PlaceInZOrder(*w, true);
            } else if (insertAfter == HWND_BOTTOM) {
                PlaceInZOrder(*w, false);
            } else if (Get(insertAfter) && insertAfter != h) {
                std::vector<HWND>& list = SiblingsOf(*w);
                auto after = std::find(list.begin(), list.end(), insertAfter);
                if (after != list.end()) {
                    std::erase(list, h);
                    // Found again, because the erase invalidated the earlier iterator.
                    after = std::find(list.begin(), list.end(), insertAfter);
                    list.insert(after + 1, h);
                }
            }
        }
        if (flags & SWP_SHOWWINDOW) {
            showChanged = !(w->style & WS_VISIBLE);
            w->style |= WS_VISIBLE;
        }
        if (flags & SWP_HIDEWINDOW) {
            showChanged = (w->style & WS_VISIBLE) != 0;
            w->style &= ~WS_VISIBLE;
        }
        if (Shown(*w))
            after = ScreenRect(*w);
        client = ClientRect(*w);
    }
    (void)showChanged;
    // From the server, delivery goes through Deliver, so the server's thread is never blocked by
    // the window's thread.
    auto send = [&](UINT msg, WPARAM wp, LPARAM lp) {
        if (fromServer)
            Deliver(h, thread, msg, wp, lp);
        else
            SendMessage(h, msg, wp, lp);
    };
    if (moved)
        send(WM_MOVE, 0, MAKELPARAM(x, y));
    if (sized)
        send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    if (!(flags & SWP_NOREDRAW))
        Repaint(Union(before, after));
    return TRUE;
}

// Copies at most maxCount-1 characters and always terminates. It returns the number copied:
// "hello" with maxCount 3 writes "he" and returns 2. A null buffer or a count of 0 or less copies
// nothing.
int CopyText(const std::u16string& text, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0)
        return 0;
    const int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

// Connects the queue and the clipper to this table and brings up the window server.
void InstallHooks() {
    ThreadQueue::SetWindowThreadResolver(&ResolveThread);
    ThreadQueue::SetWindowMatcher(&MatchWindow);
    DirectDrawClipper::SetWindowClipProvider([](HWND h) { return GetWindowVisibleRects(h); });
    WindowServer::Instance();
}

} // namespace

// ---- internal interface ----

namespace wininternal {

// Runs the hooks once per process; RegisterClass and CreateWindowEx both call it.
void EnsureInstalled() {
    static std::once_flag once;
    std::call_once(once, InstallHooks);
}

DWORD OwnerThread(HWND hwnd) {
    return ResolveThread(hwnd);
}

// A copy, front first, so the caller can use it without the lock.
std::vector<HWND> TopLevelWindows() {
    std::lock_guard lock(T().mu);
    return T().top;
}

// Handle values only grow, so the smallest live handle among unowned, non-popup top-level windows
// is the oldest of them.
HWND OldestFrameWindow() {
    std::lock_guard lock(T().mu);
    HWND best = nullptr;
    for (HWND h : T().top) {
        Wnd* w = Get(h);
        if (!w || w->destroying || (w->style & WS_POPUP) || w->owner)
            continue;
        if (!best || reinterpret_cast<uintptr_t>(h) < reinterpret_cast<uintptr_t>(best))
            best = h;
    }
    return best;
}

HWND ThreadFocus(DWORD threadId) {
    std::lock_guard lock(T().mu);
    auto it = T().focus.find(threadId);
    return it == T().focus.end() || !GetLocal(it->second) ? nullptr : it->second;
}

void RepaintScreenArea(const RECT& screenArea) {
    Repaint(screenArea);
}

// Leaves the z-order alone and does no repaint; WM_MOVE and WM_SIZE go through Deliver.
void ResizeFromServer(HWND hwnd, const RECT& rect) {
    ApplyPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
             SWP_NOZORDER | SWP_NOREDRAW, true);
}

HWND MakeRemoteWindow(const std::string& socketPath, uint64_t remoteHandle) {
    std::lock_guard lock(T().mu);
    auto key = std::make_pair(socketPath, remoteHandle);
    auto it = T().remotes.find(key);
    if (it != T().remotes.end() && Get(it->second))
        return it->second;
    auto w = std::make_shared<Wnd>();
    w->handle = reinterpret_cast<HWND>(T().next);
    T().next += 4;
    w->remote = true;
    w->remoteSocket = socketPath;
    w->remoteHandle = remoteHandle;
    T().wnds[reinterpret_cast<uintptr_t>(w->handle)] = w;
    T().remotes[key] = w->handle;
    return w->handle;
}

bool IsRemoteWindow(HWND hwnd) {
    std::lock_guard lock(T().mu);
    Wnd* w = Get(hwnd);
    return w && w->remote;
}

bool RemoteAddress(HWND hwnd, std::string& socketPath, uint64_t& remoteHandle) {
    std::lock_guard lock(T().mu);
    Wnd* w = Get(hwnd);
    if (!w || !w->remote)
        return false;
    socketPath = w->remoteSocket;
    remoteHandle = w->remoteHandle;
    return true;
}

} // namespace wininternal

// ---- classes ----

WORD RegisterClass(const WNDCLASS* wc) {
    wininternal::EnsureInstalled();
    // Needs a non-empty class name, a procedure and a non-negative extra-byte count.
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto cls = std::make_shared<WndClass>();
    cls->name = wc->lpszClassName;
    cls->wc = *wc;
    cls->wc.lpszClassName = cls->name.c_str();
    // The menu name is not kept, and neither the stored class nor copies from GetClassInfo carry
    // one.
    cls->wc.lpszMenuName = nullptr;
    std::lock_guard lock(T().mu);
    // Names are compared in lower case, so registering "Main" after "MAIN" fails.
    auto [it, added] = T().classes.emplace(MakeLower(cls->name), cls);
    if (!added) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Derived from the number of registered classes: with three registered, it returns 0xC003.
    return static_cast<WORD>(0xC000 + (T().classes.size() & 0x3FFF));
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
    if (!className)
        return FALSE;
    std::lock_guard lock(T().mu);
    // Windows already made from the class keep their shared class record.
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
    const DWORD thread = GetCurrentThreadId();
    auto w = std::make_shared<Wnd>();
    {
        std::lock_guard lock(T().mu);
        // A missing or unregistered class name fails before anything is created.
        auto it = className ? T().classes.find(MakeLower(className)) : T().classes.end();
        if (it == T().classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const bool child = (style & WS_CHILD) != 0;
        Wnd* p = parent ? GetLocal(parent) : nullptr;
        // A given parent must be a live local window. For a child it becomes the parent; for a
        // top-level window it becomes the owner.
        if ((child && !p) || (parent && !p)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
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
            // For a child, the menu argument carries the control id.
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            w->owner = parent;
        }
        // CW_USEDEFAULT in `x` puts the window at 0,0 whatever `y` is. In `width`, a top-level
        // window takes the whole screen and a child gets zero size. Example: a top-level window on
        // a 1024x768 screen gets {0,0,1024,768}.
        if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
            const bool full = !child;
            const int sw = Screen::Instance().Width(), sh = Screen::Instance().Height();
            if (x == CW_USEDEFAULT)
                x = y = 0;
            if (width == CW_USEDEFAULT) {
                width = full ? sw : 0;
                height = full ? sh : 0;
            }
        }
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        T().wnds[reinterpret_cast<uintptr_t>(w->handle)] = w;
        PlaceInZOrder(*w, true);
        // A top-level window created visible becomes foreground at once.
        if (!child && (style & WS_VISIBLE))
            T().foreground = w->handle;
    }
    // After the lock is released, because installing the source is a queue call.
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
    // WM_NCCREATE returning 0, or WM_CREATE returning -1, undoes the creation; DestroyTree still
    // sends WM_DESTROY and WM_NCDESTROY.
    if (!CallProc(w, WM_NCCREATE, 0, csParam) || CallProc(w, WM_CREATE, 0, csParam) == -1) {
        DestroyTree(w);
        return nullptr;
    }
    if (!IsWindow(w->handle))
        return nullptr; // destroyed by its own creation handlers
    if (style & WS_VISIBLE)
        InvalidateRect(w->handle, nullptr, TRUE);
    // Top-level windows with a title are announced to other processes.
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
    // Only the owning thread may destroy a window.
    if (w->thread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DestroyTree(w);
    return TRUE;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // Default handling: creation proceeds, closing destroys, painting only validates, background
    // is filled with the class brush, and text lives in the record. Every other message answers 0.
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
        if (!brush)
            return 0;
        // Returning 1 tells BeginPaint the background was erased, which sets fErase to FALSE.
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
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
            // Only a top-level window with a non-empty title is published to other processes.
            publish = !w->parent && !w->text.empty();
        }
        if (publish)
            PublishWindowsToOtherProcesses();
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        // wParam is the buffer's size in characters, including the terminator.
        return w ? CopyText(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam)) : 0;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

// ---- sending and posting ----

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Remote windows go to their process; local windows are called directly on their own thread or
    // through SendAcross otherwise. An unknown handle answers 0.
    if (wininternal::IsRemoteWindow(hwnd))
        return RemoteSendMessage(hwnd, msg, wParam, lParam);
    auto w = Find(hwnd);
    if (!w)
        return 0;
    if (w->thread == GetCurrentThreadId())
        return CallProc(w, msg, wParam, lParam);
    return SendAcross(w, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null window makes it a message for the calling thread.
    if (!hwnd)
        return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam);
    if (wininternal::IsRemoteWindow(hwnd))
        return RemotePostMessage(hwnd, msg, wParam, lParam);
    // Posts go to the queue of the window's owning thread.
    const DWORD thread = ResolveThread(hwnd);
    auto q = thread ? ThreadQueue::Find(thread) : nullptr;
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return q->Post(MSG{hwnd, msg, wParam, lParam, 0}) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    // Only Return, Backspace, Tab and Escape key-downs become WM_CHAR. The character is posted
    // after the key message, keeping its lParam.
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
        return FALSE;
    }
    return PostMessage(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg)
        return 0;
    // Messages without a window, and WM_TIMER carrying a callback in lParam, go to the thread's
    // own dispatch.
    if (!msg->hwnd || (msg->message == WM_TIMER && msg->lParam != 0))
        return DispatchThreadMessage(msg);
    auto w = Find(msg->hwnd);
    // A message for another thread's window is not dispatched here.
    if (!w || w->thread != GetCurrentThreadId())
        return 0;
    if (msg->message == WM_PAINT) {
        std::lock_guard lock(T().mu);
        // Cleared first, so an invalidation made during painting can queue a fresh WM_PAINT.
        w->paintPosted = false;
        if (raster::IsEmpty(w->invalid))
            return 0; // painted meanwhile (UpdateWindow)
    }
    const LRESULT result = CallProc(w, msg->message, msg->wParam, msg->lParam);
    // Every dispatch ends with the screen being presented.
    WindowServer::Instance().Present();
    return result;
}

DWORD GetMessagePos() {
    // Each coordinate is kept to its low 16 bits and packed as x low, y high.
    const POINT p = WindowServer::Instance().Pen().at;
    return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

BOOL IsDialogMessage(HWND, MSG*) {
    return FALSE;
}

PreTranslateHook SetPreTranslateHook(PreTranslateHook hook) {
    // Installs the new hook for this thread and returns the previous one.
    std::swap(t_preTranslate, hook);
    return hook;
}

// Handles one message. It returns false when the loop should stop.
bool PumpMessage() {
    MSG msg;
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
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

// Returns the quit message's wParam, or -1 when GetMessage fails.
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

// ---- tree, lookup, attributes ----

BOOL IsWindow(HWND hwnd) {
    if (wininternal::IsRemoteWindow(hwnd))
        return RemoteIsWindow(hwnd);
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(hwnd);
    return w && !w->destroying ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    // A child's parent, or a top-level window's owner.
    return WithWindow(hwnd, HWND{}, [](Wnd& w) { return w.parent ? w.parent : w.owner; });
}

HWND SetParent(HWND hwnd, HWND parent) {
    RECT area{};
    HWND old = nullptr;
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        Wnd* p = parent ? GetLocal(parent) : nullptr;
        // A window cannot be moved under itself or one of its own descendants.
        if (!w || (parent && !p) || (parent && IsSelfOrDescendant(parent, hwnd)))
            return nullptr;
        if (Shown(*w))
            area = ScreenRect(*w);
        old = w->parent;
        std::erase(SiblingsOf(*w), hwnd);
        w->parent = parent;
        // Gaining a parent makes it a child and drops its owner; losing one makes it top-level.
        // Either way it goes to the front of its new list, and both its old and new places are
        // repainted.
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
    Repaint(area);
    // The previous parent; null for a window that was top-level, even if it had an owner.
    return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(hwnd);
    if (!w)
        return nullptr;
    if (cmd == GW_OWNER)
        return w->owner;
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    // The window itself is always in its list, so the list is never empty here.
    const std::vector<HWND>& list = SiblingsOf(*w);
    auto it = std::find(list.begin(), list.end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST:
        return list.front();
    case GW_HWNDLAST:
        return list.back();
    case GW_HWNDNEXT:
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
    // Iterates over a snapshot, so the callback may create or destroy windows; windows that have
    // died since are skipped.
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
    for (HWND c : GetChildWindows(parent)) {
        if (!IsWindow(c))
            continue;
        // Depth first: each child, then all of its descendants, before its next sibling. A FALSE
        // from the callback stops the whole walk.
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
    // Only direct children are searched; the first match in z-order wins.
    for (HWND c : w->children)
        if (Wnd* cw = Get(c); cw && cw->id == id)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    return WithWindow(hwnd, 0, [](Wnd& w) { return static_cast<int>(w.id); });
}

// Searches top-level windows front first, comparing names without regard to case; a null name
// matches any.
HWND FindWindowOfThisProcess(LPCWSTR className, LPCWSTR windowName) {
    {
        std::lock_guard lock(T().mu);
        for (HWND h : T().top) {
            Wnd* w = GetLocal(h);
            if (!w || w->destroying)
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
    // Converts between LONG_PTR and the field's own type. Pointer fields are cast with
    // reinterpret_cast, all others with static_cast.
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
    // The named slots are checked first; any other index is a byte offset into the extra bytes.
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
    // The whole value must fit. With 16 extra bytes and an 8-byte LONG_PTR, offsets 0 through 8
    // work and 9 fails.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR old;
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
    if (wininternal::IsRemoteWindow(hwnd) || !IsWindow(hwnd))
        return FALSE;
    // Goes through WM_SETTEXT, so a replaced procedure sees the change.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount) {
    // On the window's own thread the text is asked for with WM_GETTEXT, so a replaced procedure
    // can answer.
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
    // One extra character for the terminator; the string is then cut to what was copied.
    std::u16string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// ---- show, enable, focus, capture, z-order ----

BOOL ShowWindow(HWND hwnd, int cmd) {
    // Only SW_HIDE and SW_MINIMIZE hide; every other command shows.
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
        if (was != show) {
            const bool shownBefore = Shown(*w);
            if (shownBefore)
                area = ScreenRect(*w);
            if (show)
                w->style |= WS_VISIBLE;
            else
                w->style &= ~WS_VISIBLE;
            // The position does not change, so the area is the window's screen rectangle if it was
            // shown before or is shown after.
            if (Shown(*w))
                area = ScreenRect(*w);
        }
    }
    // WM_SHOWWINDOW and the repaint happen only when visibility changed.
    if (was != show) {
        SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        Repaint(area);
    }
    // Showing a top-level window brings it to the foreground even if it was already visible,
    // unless the command is one of the no-activate ones.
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
    // WM_ENABLE is sent only on a change. The result is always the previous disabled state.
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
            // Focus can only go to a live window of the calling thread; a null handle clears the
            // thread's focus.
            if (!w || w->thread != self || w->destroying)
                return nullptr;
        }
        auto it = T().focus.find(self);
        old = it == T().focus.end() ? nullptr : it->second;
    }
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
        if (!GetLocal(hwnd))
            return nullptr;
        // Capture is process-wide. The previous holder gets WM_CAPTURECHANGED naming the new one,
        // posted after the lock is released.
        old = std::exchange(T().capture, hwnd);
        if (Wnd* o = GetLocal(old))
            oldThread = o->thread;
    }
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
    // Null once the foreground window has gone.
    return GetLocal(T().foreground) ? T().foreground : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (wininternal::IsRemoteWindow(hwnd))
        return RemoteSetForegroundWindow(hwnd);
    RECT area{};
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        // A child's top-level ancestor is what comes to the front.
        while (w && w->parent)
            w = Get(w->parent);
        if (!w || w->destroying)
            return FALSE;
        const bool front = !T().top.empty() && T().top.front() == w->handle;
        PlaceInZOrder(*w, true);
        const bool nowFront = T().top.front() == w->handle;
        // Repaints only when the window was not already at the front.
        if (!front && Shown(*w))
            area = ScreenRect(*w);
        T().foreground = w->handle;
        (void)nowFront;
    }
    Repaint(area);
    return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND GetActiveWindow() {
    const HWND fg = GetForegroundWindow();
    // The foreground window counts as active only for the thread that owns it.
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
    // Never changes the z-order; repaint=FALSE suppresses the redraw.
    return ApplyPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW), false);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    return rect && WithWindow(hwnd, false, [&](Wnd& w) { return *rect = ScreenRect(w), true; }) ? TRUE
                                                                                                : FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    return rect && WithWindow(hwnd, false, [&](Wnd& w) { return *rect = ClientRect(w), true; }) ? TRUE
                                                                                                : FALSE;
}

// Adds (sign 1) or takes away (sign -1) a window's client origin.
BOOL ShiftByOrigin(HWND hwnd, POINT* point, int sign) {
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

// A null window stands for the screen. The points are shifted by the difference of the two client
// origins, and the shift comes back packed as in GetMessagePos. Example: from a window at (110,55)
// to one at (100,50) adds (10,5).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    std::lock_guard lock(T().mu);
    POINT a{}, b{};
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
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

namespace {
// Descends into the front-most visible child containing the point, repeating at each level. The
// window itself is the answer when no child contains the point.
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
    // Top-level windows are tried front first, and each must be shown.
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
        // Scaled by the screen's DPI: at 96 the scroll width is 13 and the drag distance 5; at 192
        // they are 26 and 8.
        return 13 * dpi / 96;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDRAG:
    case SM_CYDRAG:
        return std::max(5, dpi / 24);
    default:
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
    Posts posts;
    {
        std::lock_guard lock(T().mu);
        Wnd* w = GetLocal(hwnd);
        if (!w)
            return FALSE;
        // A given rectangle is in client coordinates and is clipped to the client area.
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
        w->invalid = RECT{};
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    return WithWindow(hwnd, FALSE, [&](Wnd& w) {
        if (rect)
            *rect = w.invalid;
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
        // Paints synchronously only when something is invalid and the window is shown. A WM_PAINT
        // already queued then finds nothing invalid and is skipped by DispatchMessage.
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
        // The invalid area is taken and cleared, so paints made meanwhile start a new area.
        ps->rcPaint = w->invalid;
        erase = w->erase;
        w->invalid = RECT{};
        w->erase = false;
        origin = ClientOrigin(*w);
        // The paint rectangle in screen coordinates. The clip is its overlap with the visible
        // rectangles, fixed for the life of this DC.
        const RECT paint = raster::Offset(ps->rcPaint, origin.x, origin.y);
        for (const RECT& r : VisibleRects(*w)) {
            const RECT i = raster::Intersect(r, paint);
            if (!raster::IsEmpty(i))
                clip.push_back(i);
        }
    }
    ps->hdc = MakeWindowDC(hwnd, origin, [clip] { return clip; });
    // TRUE means the background still needs erasing. It becomes FALSE only when WM_ERASEBKGND
    // reports that it erased.
    ps->fErase = TRUE;
    if (erase && !clip.empty())
        ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
    return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc)
        return FALSE;
    // The screen is presented after each paint.
    DestroyTargetDC(ps->hdc);
    WindowServer::Instance().Present();
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    // A null window gives a DC on the whole screen with no clip function.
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
    // The clip is looked up again each time the DC asks for it, so it follows later moves and
    // z-order changes.
    return MakeWindowDC(hwnd, origin, [hwnd] { return GetWindowVisibleRects(hwnd); });
}

int ReleaseDC(HWND, HDC hdc) {
    // Presents only when the DC was destroyed; otherwise it answers 0.
    if (!hdc || !DestroyTargetDC(hdc))
        return 0;
    WindowServer::Instance().Present();
    return 1;
}

std::vector<RECT> GetWindowVisibleRects(HWND hwnd) {
    // Empty for unknown, remote or hidden windows; the clipper hook uses this too.
    return WithWindow(hwnd, std::vector<RECT>{}, [](Wnd& w) { return VisibleRects(w); });
}
