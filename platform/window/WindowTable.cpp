// The process's window table: the window tree and z-order, sent messages, painting helpers, and
// the hooks between the kernel, the drawing layer and the windows.
#include "platform/window/WindowTable.h"

#include "platform/gfx/DirectDrawClipper.h"
#include "platform/gfx/Gdi.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/ThreadQueue.h"
#include "platform/text/Text.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowInternal.h"
#include "platform/window/WindowServer.h"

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

namespace wintable {

// Never destroyed: threads may end (and so touch the table) during static destruction.
Table& T() {
    // The function-local static is initialized once, thread-safely, on the first call from any
    // thread; the table is reached only through this accessor.
    static Table* const table = new Table;
    return *table;
}

// ---- table helpers (under T().mu) ----

Wnd* Get(HWND h) {
    // Looks up by the handle's integer value and hands back a raw pointer into the shared record,
    // so it stays usable only while T().mu is held and the entry is in the map. Records for
    // windows of other processes are returned too.
    auto it = T().wnds.find(reinterpret_cast<uintptr_t>(h));
    return it == T().wnds.end() ? nullptr : it->second.get();
}

// Filters out remote records, so callers that use proc, rect, thread or children only see windows
// of this process.
Wnd* GetLocal(HWND h) {
    Wnd* w = Get(h);
    return w && !w->remote ? w : nullptr;
}

// Returns the owning pointer, so the record outlives its removal from the table and a caller can
// drop the lock and still call its procedure. Remote and unknown handles give null. The caller
// must hold T().mu.
std::shared_ptr<Wnd> Share(HWND h) {
    auto it = T().wnds.find(reinterpret_cast<uintptr_t>(h));
    return it == T().wnds.end() || it->second->remote ? nullptr : it->second;
}

// Takes the lock itself, so it must not be called with T().mu already held; std::mutex is not
// recursive.
std::shared_ptr<Wnd> Find(HWND h) {
    std::lock_guard lock(T().mu);
    return Share(h);
}

std::vector<HWND>& SiblingsOf(const Wnd& w) {
    // A window whose parent is null or no longer in the table is treated as top-level, so T().top
    // is returned. The result is a reference into the table and is usable only under the lock.
    if (w.parent)
        if (Wnd* p = Get(w.parent))
            return p->children;
    return T().top;
}

bool IsTopmost(HWND h) {
    Wnd* w = Get(h);
    return w && (w->exStyle & WS_EX_TOPMOST);
}

// Moves the windows that `owner` owns, and theirs, from behind it to just in front of it, in their
// order: an owned window (a softkey bar, a dialog) never goes behind its owner.
void KeepOwnedInFront(HWND owner) {
    // Ownership applies to top-level windows only, so only T().top is searched.
    std::vector<HWND>& list = T().top;
    auto at = std::find(list.begin(), list.end(), owner);
    if (at == list.end())
        return;
    // Only windows owned directly by `owner` that lie behind it (later in the front-first list)
    // move; owned windows already in front keep their place.
    std::vector<HWND> owned;
    for (auto it = at + 1; it != list.end(); ++it)
        if (Wnd* o = Get(*it); o && o->owner == owner)
            owned.push_back(*it);
    if (owned.empty())
        return;
    for (HWND h : owned)
        std::erase(list, h);
    // The owner is found again after erasing so that `at` is a fresh iterator. Inserting before it
    // keeps the moved windows' order: [X, A, B, C] with B and C owned by X becomes [B, C, X, A].
    at = std::find(list.begin(), list.end(), owner);
    list.insert(at, owned.begin(), owned.end());
    // Each moved window then pulls its own owned windows in front of itself.
    for (HWND h : owned)
        KeepOwnedInFront(h);
}

// Puts a window in its sibling list: at the front (after topmost windows unless it is one), or at
// the back.
void PlaceInZOrder(Wnd& w, bool front) {
    std::vector<HWND>& list = SiblingsOf(w);
    // Erasing first leaves a single copy of the handle whether or not it was already in the list.
    std::erase(list, w.handle);
    if (w.parent) {
        // Child lists have no topmost band: a child goes to the very front or the very back.
        list.insert(front ? list.begin() : list.end(), w.handle);
        return;
    }
    const bool topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    // T().top keeps topmost windows as a leading band. firstNormal marks its end and is computed
    // after w was erased, so w does not count. Front: a topmost window goes first and a normal one
    // just behind the band. Back: a topmost window goes last in the band and a normal one to the
    // end.
    auto firstNormal = std::find_if(list.begin(), list.end(), [](HWND h) { return !IsTopmost(h); });
    if (front)
        list.insert(topmost ? list.begin() : firstNormal, w.handle);
    else
        list.insert(topmost ? firstNormal : list.end(), w.handle);
    // Bringing an owner forward must bring its owned windows along, in front of it.
    KeepOwnedInFront(w.handle);
}

POINT ClientOrigin(const Wnd& w) {
    // Each rect is relative to its parent, so the origin is the sum up the parent chain: a child
    // at (10,5) in a top-level window at (100,200) starts at (110,205). The client area is taken
    // to start at the rect's top-left, with no frame offset.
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

RECT ClientRect(const Wnd& w) {
    return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
}

bool Shown(const Wnd& w) {
    // A window counts as shown only if it and every ancestor still in the table are WS_VISIBLE and
    // not being destroyed. A parent missing from the table ends the walk as if the window were
    // top-level.
    for (const Wnd* a = &w; a; a = Get(a->parent))
        if (!(a->style & WS_VISIBLE) || a->destroying)
            return false;
    return true;
}

// Each rectangle is split into at most four non-overlapping pieces: full-width bands above and
// below the cut, then left and right pieces limited to the cut's rows. Cutting {3,3,6,6} from
// {0,0,10,10} gives {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}.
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

void SubtractShownAbove(std::vector<RECT>& region, const std::vector<HWND>& siblings, HWND self) {
    // Sibling lists are front first, so every entry before `self` lies above it. If `self` is not
    // in the list, every shown sibling is subtracted.
    for (HWND s : siblings) {
        if (s == self)
            break;
        if (Wnd* sw = Get(s); sw && Shown(*sw))
            SubtractRect(region, ScreenRect(*sw));
    }
}

std::vector<RECT> VisibleRects(const Wnd& w) {
    if (!Shown(w))
        return {};
    RECT r = ScreenRect(w);
    // The window is first clipped to the screen rect of every ancestor, then its shown children
    // are cut out.
    for (Wnd* a = Get(w.parent); a; a = Get(a->parent))
        r = raster::Intersect(r, ScreenRect(*a));
    if (raster::IsEmpty(r))
        return {};
    std::vector<RECT> region{r};
    for (HWND c : w.children)
        if (Wnd* cw = Get(c); cw && Shown(*cw))
            SubtractRect(region, ScreenRect(*cw));
    // At each level up the tree, the shown siblings in front of the current window or ancestor are
    // cut out; T().top serves as the sibling list at the top level.
    for (const Wnd* cur = &w; cur; cur = Get(cur->parent))
        SubtractShownAbove(region, SiblingsOf(*cur), cur->handle);
    return region;
}

// ---- actions run after the table is unlocked ----

// Adds to a window's invalid area (client coordinates); queues its WM_PAINT when one is needed.
void InvalidateLocked(Wnd& w, const RECT* rect, bool erase, Posts& posts) {
    const RECT client = ClientRect(w);
    // A null rect means the whole client area. Any rect is clipped to the client area, so an area
    // wholly outside it changes nothing.
    const RECT add = rect ? raster::Intersect(*rect, client) : client;
    if (raster::IsEmpty(add))
        return;
    // The invalid area is kept as one bounding box. {0,0,10,10} plus {20,20,30,30} gives
    // {0,0,30,30}.
    if (raster::IsEmpty(w.invalid))
        w.invalid = add;
    else
        w.invalid = RECT{std::min(w.invalid.left, add.left), std::min(w.invalid.top, add.top),
                         std::max(w.invalid.right, add.right), std::max(w.invalid.bottom, add.bottom)};
    // Once erase is requested it stays set; a later call with erase false does not clear it.
    w.erase = w.erase || erase;
    // paintPosted allows only one WM_PAINT in flight per window. A hidden window still gathers its
    // invalid area but gets no message. The message is only collected in `posts`, because no queue
    // call may be made while the table is locked.
    if (!w.paintPosted && Shown(w)) {
        w.paintPosted = true;
        posts.messages.push_back({w.thread, MSG{w.handle, WM_PAINT, 0, 0, 0}});
    }
}

void InvalidateArea(const RECT& area, Posts& posts) {
    // Every shown local window that meets the area is invalidated, children included, whether or
    // not other windows cover it.
    for (auto& [key, w] : T().wnds) {
        if (w->remote || !Shown(*w))
            continue;
        const RECT sr = ScreenRect(*w);
        RECT i = raster::Intersect(sr, area);
        if (raster::IsEmpty(i))
            continue;
        // The screen-coordinate overlap is moved into client coordinates: area {0,0,50,50} over a
        // window at screen {20,20,100,100} gives {0,0,30,30}.
        i = raster::Offset(i, -sr.left, -sr.top);
        InvalidateLocked(*w, &i, true, posts);
    }
}

// The parts of `area` that no shown top-level window covers.
std::vector<RECT> BareScreen(const RECT& area) {
    std::vector<RECT> region{area};
    // Only top-level windows are subtracted.
    for (HWND h : T().top)
        if (Wnd* w = Get(h); w && Shown(*w))
            SubtractRect(region, ScreenRect(*w));
    return region;
}

void PaintBare(const std::vector<RECT>& rects) {
    if (rects.empty())
        return;
    Screen& screen = Screen::Instance();
    {
        // The fill is done under the screen's own lock, and Present is called after that lock is
        // released.
        auto lock = screen.Lock();
        const PixelBuffer buf = screen.Buffer();
        for (const RECT& r : rects)
            raster::Fill(buf, r, buf.Bounds(), 0xFF000000u);
    }
    WindowServer::Instance().Present();
}

// The posts and bare rectangles are collected under the table lock. Messages are posted and the
// screen is painted only after the lock is released, keeping the header's lock order.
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

RECT Union(const RECT& a, const RECT& b) {
    // An empty operand is ignored, so a union can start from RECT{}: {} with {1,1,5,5} gives
    // {1,1,5,5}.
    if (raster::IsEmpty(a))
        return b;
    if (raster::IsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// ---- sent messages ----

void Complete(const std::shared_ptr<SentItem>& item, LRESULT result, Posts& posts) {
    // Called under T().mu, where the sender also reads `done`. The sender is only woken later,
    // when `posts` runs after the lock is released.
    item->result = result;
    item->done = true;
    posts.wakes.push_back(item->sender);
}

// Answers 0 to every send waiting for `hwnd` (all windows of the thread when hwnd is null).
void FailPending(DWORD thread, HWND hwnd, Posts& posts) {
    // Only items still queued are completed with 0. An item already popped by DispatchOneSent is
    // no longer in the deque and is answered by its handler.
    auto it = T().pending.find(thread);
    if (it == T().pending.end())
        return;
    std::erase_if(it->second, [&](const std::shared_ptr<SentItem>& item) {
        if (hwnd && item->hwnd != hwnd)
            return false;
        Complete(item, 0, posts);
        return true;
    });
}

LRESULT CallProc(const std::shared_ptr<Wnd>& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The procedure is copied under the lock and called without it, so the handler can call back
    // into the table. A null proc falls back to DefWindowProc.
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
        // The item is popped and marked started under the lock. From then on, a sender that sees
        // the target queue close keeps waiting instead of withdrawing the item.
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
    // What the handler drew shows now, as after a dispatched message: a thread that is sent work
    // while it waits (a worker's notification) may get no other message for a long time.
    if (w)
        WindowServer::Instance().Present();
    return true;
}

ThreadSent::~ThreadSent() {
    // The thread ended: its windows go without messages, and its senders get 0.
    Posts posts;
    // The area is the union of the screen rects of the thread's shown windows; the windows left
    // beneath it are invalidated.
    RECT area{};
    {
        std::lock_guard lock(T().mu);
        FailPending(thread_, nullptr, posts);
        T().pending.erase(thread_);
        T().hasSource.erase(thread_);
        T().focus.erase(thread_);
        // Handles are collected first and erased from the map only after unlinking, so Get can
        // still find each one's parent while unlinking, even a parent that is itself going.
        std::vector<HWND> gone;
        for (auto& [key, w] : T().wnds)
            if (!w->remote && w->thread == thread_) {
                gone.push_back(w->handle);
                if (Shown(*w))
                    area = Union(area, ScreenRect(*w));
            }
        for (HWND h : gone) {
            // Not null: the handles were collected under this same lock hold.
            Wnd* w = Get(h);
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
        if (!raster::IsEmpty(area))
            InvalidateArea(area, posts);
    }
    posts.Run();
}

bool ThreadSent::DispatchSent() {
    return DispatchOneSent(thread_);
}

void EnsureSentSource(DWORD thread) {
    {
        std::lock_guard lock(T().mu);
        // hasSource ensures each thread gets only one ThreadSent. The source is installed on the
        // calling thread's queue, so `thread` is expected to be the caller's id.
        if (T().hasSource[thread])
            return;
        T().hasSource[thread] = true;
    }
    ThreadQueue::Current()->SetSentSource(std::make_shared<ThreadSent>(thread));
}

LRESULT SendAcross(const std::shared_ptr<Wnd>& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto target = ThreadQueue::Find(w->thread);
    // No queue for the target thread, or a closed one, answers 0 without queuing anything.
    if (!target || target->IsClosed())
        return 0;
    auto me = ThreadQueue::Current();
    auto item = std::make_shared<SentItem>();
    *item = SentItem{w->handle, msg, wParam, lParam, 0, false, false, me};
    {
        std::lock_guard lock(T().mu);
        // The window is checked again under the lock before queuing, since it may have gone since
        // the caller found it.
        if (!Share(w->handle) || w->destroying)
            return 0;
        T().pending[w->thread].push_back(item);
    }
    target->Wake();
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        // The count is taken before looking at `done` and handed to WaitForWake. A Complete
        // landing between the look and the wait then shows as a changed count rather than being
        // lost.
        const uint64_t seen = me->WakeCount();
        {
            std::lock_guard lock(T().mu);
            if (item->done)
                return item->result;
        }
        if (DispatchOneSent(self)) // a thread blocked in a send still serves sends to its windows
            continue;
        // If the target's queue has closed and the item was never popped, it is withdrawn and 0 is
        // returned. Once started, the handler's Complete is awaited instead.
        if (target->IsClosed()) {
            std::lock_guard lock(T().mu);
            if (!item->started) {
                auto& q = T().pending[w->thread];
                std::erase(q, item);
                return 0;
            }
        }
        // The wait is capped at kSendRecheckMs (250 ms), so a target that closes without waking
        // the sender is still noticed.
        me->WaitForWake(seen, kSendRecheckMs);
    }
}

// ---- hooks installed into the kernel and the drawing layer ----

DWORD ResolveThread(HWND h) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(h);
    // 0 for unknown handles and for windows of other processes.
    return w ? w->thread : 0;
}

bool MatchWindow(HWND filter, HWND target) {
    // True when the target is the filter or any descendant of it. The lock is taken only when the
    // two handles differ.
    if (filter == target)
        return true;
    std::lock_guard lock(T().mu);
    for (Wnd* w = GetLocal(target); w; w = Get(w->parent))
        if (w->parent == filter)
            return true;
    return false;
}

void Deliver(HWND h, DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam) {
    // On the window's own thread the message is sent at once; to another thread it is posted, so
    // the caller does not block and the result is dropped.
    if (thread == GetCurrentThreadId())
        SendMessage(h, msg, wParam, lParam);
    else
        PostMessage(h, msg, wParam, lParam);
}

HDC MakeWindowDC(HWND h, POINT origin, std::function<std::vector<RECT>()> clip) {
    Screen& screen = Screen::Instance();
    DcTarget target;
    // The buffer is fetched again at each use through the lambda. The DC gets the screen's mutex
    // and the clip callback, which it evaluates itself.
    target.buffer = [&screen] { return screen.Buffer(); };
    target.lock = &screen.Mutex();
    target.origin = origin;
    target.clip = std::move(clip);
    (void)h;
    return CreateTargetDC(std::move(target));
}

bool SetFocusLocked(DWORD thread, HWND h, HWND& old) {
    // operator[] creates a null entry for a thread seen for the first time. False means focus is
    // unchanged and no messages are due.
    HWND& slot = T().focus[thread];
    old = slot;
    if (old == h)
        return false;
    slot = h;
    return true;
}

void ChangeFocus(DWORD thread, HWND h) {
    HWND old = nullptr;
    bool changed;
    {
        std::lock_guard lock(T().mu);
        changed = SetFocusLocked(thread, h, old);
    }
    if (!changed)
        return;
    // The old window may have been destroyed since it took focus, hence the IsWindow check.
    // WM_KILLFOCUS names the new window and goes out before WM_SETFOCUS, which names the old one.
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (h)
        SendMessage(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

bool IsSelfOrDescendant(HWND h, HWND ancestor) {
    // The window counts as its own descendant.
    for (Wnd* w = Get(h); w; w = Get(w->parent))
        if (w->handle == ancestor)
            return true;
    return false;
}

void DestroyTree(const std::shared_ptr<Wnd>& w) {
    RECT area{};
    std::vector<HWND> owned;
    HWND lostFocus = nullptr;
    {
        std::lock_guard lock(T().mu);
        // A second call for the same window, from recursion or another path, returns at once.
        if (w->destroying)
            return;
        if (Shown(*w))
            area = ScreenRect(*w);
        w->destroying = true;
        // With destroying set and WS_VISIBLE cleared, Shown is false for the window and all its
        // descendants, so painting and visible-rect queries skip the subtree.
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
    // Windows owned by this one on the same thread are destroyed, each with its whole tree, before
    // this window gets WM_DESTROY.
    for (HWND h : owned)
        if (auto o = Find(h))
            DestroyTree(o);
    // The focused window inside the subtree is told directly through its procedure. The window
    // being destroyed is skipped, since WM_DESTROY follows at once.
    if (lostFocus && lostFocus != w->handle)
        if (auto lf = Find(lostFocus))
            CallProc(lf, WM_KILLFOCUS, 0, 0);
    CallProc(w, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard lock(T().mu);
        children = w->children;
    }
    for (HWND c : children) {
        auto cw = Find(c);
        if (!cw)
            continue;
        // Children of the same thread are destroyed recursively. A child of another thread is only
        // marked and removed from the table, with no messages.
        if (cw->thread == w->thread) {
            DestroyTree(cw);
        } else {
            std::lock_guard lock(T().mu);
            cw->destroying = true; // a child of another thread goes without messages
            T().wnds.erase(reinterpret_cast<uintptr_t>(c));
        }
    }
    if (auto q = ThreadQueue::Find(w->thread))
        q->KillWindowTimers(w->handle);
    // WM_NCDESTROY is the last message; only after it does the record leave the sibling list and
    // the table, and pending sends to it are answered with 0.
    CallProc(w, WM_NCDESTROY, 0, 0);
    Posts posts;
    {
        std::lock_guard lock(T().mu);
        std::erase(SiblingsOf(*w), w->handle);
        if (T().foreground == w->handle)
            T().foreground = nullptr;
        T().wnds.erase(reinterpret_cast<uintptr_t>(w->handle));
        FailPending(w->thread, w->handle, posts);
        // The foreground goes back to the owner, as on the platform; else to the front window
        // that no shown window owns (an owned one, a softkey bar say, comes with its owner).
        if (!T().foreground) {
            if (Wnd* o = Get(w->owner); o && !o->remote && Shown(*o))
                T().foreground = w->owner;
            // Pass 0 takes the front-most shown top-level window that has no shown owner; pass 1
            // takes any shown one. With top = [Bar owned by App, App], pass 0 picks App rather
            // than Bar.
            for (int pass = 0; pass < 2 && !T().foreground; ++pass)
                for (HWND h : T().top) {
                    Wnd* t = Get(h);
                    const Wnd* o = t ? Get(t->owner) : nullptr;
                    if (t && Shown(*t) && (pass == 1 || !o || !Shown(*o))) {
                        T().foreground = h;
                        break;
                    }
                }
        }
    }
    posts.Run();
    // An empty area, from a window that was not shown, makes Repaint return at once.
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
        Wnd* w = GetLocal(h);
        if (!w || w->destroying)
            return FALSE;
        thread = w->thread;
        const bool wasShown = Shown(*w);
        if (wasShown)
            before = ScreenRect(*w);
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // Moving keeps the size; `moved` compares against the old position.
            moved = x != r.left || y != r.top;
            r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
        }
        if (!(flags & SWP_NOSIZE)) {
            // Negative sizes are clamped, so cx = -5 gives a zero width.
            cx = std::max(cx, 0);
            cy = std::max(cy, 0);
            sized = cx != r.right - r.left || cy != r.bottom - r.top;
            r.right = r.left + cx;
            r.bottom = r.top + cy;
        }
        w->rect = r;
        if (!(flags & SWP_NOZORDER)) {
            // Topmost changes apply only to top-level windows; for a child these values fall
            // through to the later cases.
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
                    after = std::find(list.begin(), list.end(), insertAfter);
                    list.insert(after + 1, h);
                }
            }
        }
        if (flags & SWP_SHOWWINDOW) {
            showChanged = !(w->style & WS_VISIBLE);
            w->style |= WS_VISIBLE;
        }
        // When both flags are given, the hide is applied last and wins.
        if (flags & SWP_HIDEWINDOW) {
            showChanged = (w->style & WS_VISIBLE) != 0;
            w->style &= ~WS_VISIBLE;
        }
        if (Shown(*w))
            after = ScreenRect(*w);
        client = ClientRect(*w);
    }
    (void)showChanged;
    auto send = [&](UINT msg, WPARAM wp, LPARAM lp) {
        // A call from the server thread posts to windows of other threads rather than blocking on
        // them.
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

int CopyText(const std::u16string& text, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0)
        return 0;
    // At most maxCount-1 units are copied and the buffer is always terminated. "hello" with
    // maxCount 3 gives "he" and returns 2. A null buffer or a maxCount of zero or less writes
    // nothing and returns 0.
    const int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

// Where key input read by a thread goes: its focus window, else its window in front.
HWND FocusOfThread(DWORD thread) {
    if (HWND focus = wininternal::ThreadFocus(thread))
        return focus;
    // The foreground window counts only if it belongs to the thread asking.
    const HWND front = GetForegroundWindow();
    return front && ResolveThread(front) == thread ? front : nullptr;
}

void InstallHooks() {
    ThreadQueue::SetWindowThreadResolver(&ResolveThread);
    ThreadQueue::SetWindowMatcher(&MatchWindow);
    ThreadQueue::SetFocusResolver(&FocusOfThread);
    DirectDrawClipper::SetWindowClipProvider([](HWND h) { return GetWindowVisibleRects(h); });
    // Called here so the window server exists as soon as the hooks are in.
    WindowServer::Instance();
}

} // namespace wintable

using namespace wintable;

// ---- internal interface ----

// ---- internal interface ----

namespace wininternal {

void EnsureInstalled() {
    static std::once_flag once;
    // call_once installs the hooks once, even when several threads make the first call together.
    std::call_once(once, InstallHooks);
}

DWORD OwnerThread(HWND hwnd) {
    return ResolveThread(hwnd);
}

HWND TopLevelOf(HWND hwnd) {
    // Climbs through the public calls, taking the lock at each step, while the style has WS_CHILD.
    // A child whose parent is null is returned as is.
    while (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) {
        const HWND parent = GetParent(hwnd);
        if (!parent)
            break;
        hwnd = parent;
    }
    return hwnd;
}

std::vector<HWND> TopLevelWindows() {
    std::lock_guard lock(T().mu);
    return T().top;
}

HWND OldestFrameWindow() {
    std::lock_guard lock(T().mu);
    HWND best = nullptr;
    // Among top-level windows that are not being destroyed, not WS_POPUP and not owned, the one
    // with the smallest numeric handle is returned; null if there is none.
    for (HWND h : T().top) {
        Wnd* w = Get(h);
        if (!w || w->destroying || (w->style & WS_POPUP) || w->owner)
            continue;
        if (!best || reinterpret_cast<uintptr_t>(h) < reinterpret_cast<uintptr_t>(best))
            best = h;
    }
    return best;
}

void SetModal(HWND hwnd, bool modal) {
    std::lock_guard lock(T().mu);
    if (Wnd* w = GetLocal(hwnd))
        w->modal = modal;
}

namespace {
Wnd* FrontModalLocked() {
    // Front-most shown modal window of this process; the caller holds T().mu.
    for (HWND h : T().top)
        if (Wnd* w = GetLocal(h); w && w->modal && Shown(*w))
            return w;
    return nullptr;
}
} // namespace

HWND FrontModal() {
    std::lock_guard lock(T().mu);
    const Wnd* m = FrontModalLocked();
    return m ? m->handle : nullptr;
}

bool BlockedByModal(HWND hwnd) {
    std::lock_guard lock(T().mu);
    const Wnd* modal = FrontModalLocked();
    Wnd* w = GetLocal(hwnd);
    // Input is judged at the top-level window, so a child is blocked exactly when its top-level
    // ancestor is.
    while (w && w->parent)
        w = Get(w->parent);
    if (!modal || !w || w == modal)
        return false;
    // A window owned by the modal window, directly or through a chain of owners, keeps taking
    // input.
    for (const Wnd* o = Get(w->owner); o; o = Get(o->owner))
        if (o == modal)
            return false;
    if (w->thread != modal->thread)
        return true;
    // Of the modal window's thread: only what it put in front of itself answers.
    const auto& top = T().top;
    // Blocked when the window lies behind the modal one in T().top. A window missing from the list
    // finds end(), which compares greater, so it is blocked. With top = [Box, Main] and Box modal,
    // Main is blocked.
    return std::find(top.begin(), top.end(), w->handle) > std::find(top.begin(), top.end(), modal->handle);
}

HWND ThreadFocus(DWORD threadId) {
    std::lock_guard lock(T().mu);
    auto it = T().focus.find(threadId);
    // A focus handle that no longer names a local window reads as null; the stale entry stays in
    // the map.
    return it == T().focus.end() || !GetLocal(it->second) ? nullptr : it->second;
}

void RepaintScreenArea(const RECT& screenArea) {
    Repaint(screenArea);
}

void ResizeFromServer(HWND hwnd, const RECT& rect) {
    // fromServer makes WM_MOVE and WM_SIZE posts for windows of other threads. SWP_NOREDRAW skips
    // the repaint, and SWP_NOZORDER leaves the order alone.
    ApplyPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
             SWP_NOZORDER | SWP_NOREDRAW, true);
}

HWND MakeRemoteWindow(const std::string& socketPath, uint64_t remoteHandle) {
    std::lock_guard lock(T().mu);
    auto key = std::make_pair(socketPath, remoteHandle);
    auto it = T().remotes.find(key);
    // A window of another process is reused for the same socket path and remote handle while its
    // record is still in the table; otherwise a new handle is taken from the counter, which steps
    // by 4, and the map entry is replaced.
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
    // On false the output arguments are left untouched.
    if (!w || !w->remote)
        return false;
    socketPath = w->remoteSocket;
    remoteHandle = w->remoteHandle;
    return true;
}

} // namespace wininternal
