// The process's window table, shared by the files of the window layer: the window records, the
// sent-message records and the helpers that work on them. Not for use outside platform/window/.
//
// Lock order: the screen's lock may be held when this table's lock is taken (a DC asks for its
// clip), and a queue's lock may be held when it is taken (the window matcher), never the other way
// round: no queue call and no screen call is made while the table is locked.
#pragma once

#include "platform/kernel/ThreadQueue.h"
#include "platform/window/Window.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wintable {
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD kSendRecheckMs = 250; // a waiting sender looks at its target this often

struct WndClass {
    std::u16string name;
    WNDCLASS wc;
};

struct Wnd {
    HWND handle = nullptr;
    DWORD thread = 0;
    std::shared_ptr<const WndClass> cls;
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
    std::vector<BYTE> extra;
    bool destroying = false;
    // A box or dialog in its modal run: what lies behind it takes no input (WindowServer.h).
    bool modal = false;
    RECT invalid{};
    bool erase = false;
    bool paintPosted = false;
    // The window's own horizontal and vertical scroll information (SB_HORZ, SB_VERT).
    struct ScrollBar {
        int min = 0;
        int max = 0;
        UINT page = 0;
        int pos = 0;
        int trackPos = 0;
    };
    ScrollBar scroll[2];
    // A stand-in for a window of another process.
    bool remote = false;
    std::string remoteSocket;
    uint64_t remoteHandle = 0;
};

struct SentItem {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool started = false;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

// Installed on the queue of each thread that owns windows; its end tells the table the thread is gone.
class ThreadSent final : public SentMessageSource {
public:
    explicit ThreadSent(DWORD thread) : thread_(thread) {}
    ~ThreadSent() override;
    bool DispatchSent() override;

private:
    const DWORD thread_;
};

struct Table {
    std::mutex mu;
    std::unordered_map<uintptr_t, std::shared_ptr<Wnd>> wnds;
    std::map<std::u16string, std::shared_ptr<const WndClass>> classes; // by lower-case name
    std::vector<HWND> top;                                             // front first
    uintptr_t next = 0x20000;
    HWND capture = nullptr;
    HWND foreground = nullptr;
    std::unordered_map<DWORD, HWND> focus;
    std::unordered_map<DWORD, std::deque<std::shared_ptr<SentItem>>> pending;
    std::unordered_map<DWORD, bool> hasSource;
    std::map<std::pair<std::string, uint64_t>, HWND> remotes;
};

Table& T();

struct Posts {
    std::vector<std::pair<DWORD, MSG>> messages;
    std::vector<std::shared_ptr<ThreadQueue>> wakes;

    void Run() {
        for (auto& [thread, msg] : messages)
            if (auto q = ThreadQueue::Find(thread))
                q->Post(msg);
        for (auto& q : wakes)
            if (q)
                q->Wake();
    }
};

// ---- helpers (see WindowTable.cpp) ----
std::shared_ptr<Wnd> Share(HWND h);
std::shared_ptr<Wnd> Find(HWND h);
std::vector<HWND>& SiblingsOf(const Wnd& w);
std::vector<RECT> VisibleRects(const Wnd& w);
std::vector<RECT> BareScreen(const RECT& area);
Wnd* Get(HWND h);
Wnd* GetLocal(HWND h);
bool IsTopmost(HWND h);
void PlaceInZOrder(Wnd& w, bool front);
POINT ClientOrigin(const Wnd& w);
RECT ScreenRect(const Wnd& w);
RECT ClientRect(const Wnd& w);
bool Shown(const Wnd& w);
void SubtractRect(std::vector<RECT>& region, const RECT& cut);
void SubtractShownAbove(std::vector<RECT>& region, const std::vector<HWND>& siblings, HWND self);
void InvalidateLocked(Wnd& w, const RECT* rect, bool erase, Posts& posts);
void InvalidateArea(const RECT& area, Posts& posts);
void PaintBare(const std::vector<RECT>& rects);
void Repaint(const RECT& area);
RECT Union(const RECT& a, const RECT& b);
void Complete(const std::shared_ptr<SentItem>& item, LRESULT result, Posts& posts);
void FailPending(DWORD thread, HWND hwnd, Posts& posts);
LRESULT CallProc(const std::shared_ptr<Wnd>& w, UINT msg, WPARAM wParam, LPARAM lParam);
bool DispatchOneSent(DWORD thread);
void EnsureSentSource(DWORD thread);
LRESULT SendAcross(const std::shared_ptr<Wnd>& w, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD ResolveThread(HWND h);
bool MatchWindow(HWND filter, HWND target);
void Deliver(HWND h, DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam);
HDC MakeWindowDC(HWND h, POINT origin, std::function<std::vector<RECT>()> clip);
bool SetFocusLocked(DWORD thread, HWND h, HWND& old);
void ChangeFocus(DWORD thread, HWND h);
bool IsSelfOrDescendant(HWND h, HWND ancestor);
void DestroyTree(const std::shared_ptr<Wnd>& w);
BOOL ApplyPos(HWND h, HWND insertAfter, int x, int y, int cx, int cy, UINT flags, bool fromServer);
int CopyText(const std::u16string& text, LPWSTR buffer, int maxCount);
void InstallHooks();

// Runs `f` on a live window of this process under the table's lock; `fallback` when there is none.
template <class R, class F> R WithWindow(HWND h, R fallback, F&& f) {
    std::lock_guard lock(T().mu);
    Wnd* w = GetLocal(h);
    return w ? f(*w) : fallback;
}

} // namespace wintable
