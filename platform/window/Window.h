// Windows and window messages of the handheld platform.
//
// A window belongs to the thread that created it: its procedure only ever runs on that thread.
// SendMessage to a window of the calling thread is a direct (re-entrant) call; to a window of
// another thread it queues a sent message and blocks until the owner has handled it, while the
// sender keeps handling messages sent to its own windows. Every message loop (GetMessage,
// PeekMessage, modal loops) handles sent messages before posted ones. A send answers 0 when the
// window is gone, or is destroyed (or its thread ends) before it handled the message.
//
// Windows have no frame: the window rectangle and the client area are the same. Children are
// always clipped out of their parent's drawing, and so are windows above.
#pragma once

#include "platform/gfx/GdiTypes.h"
#include "platform/kernel/Kernel.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct HMENU__;
using HMENU = HMENU__*;
struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// ---- messages ----
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_MBUTTON = 0x0010;

// One notch of the wheel; WM_MOUSEWHEEL carries the signed distance (up is positive) in the high
// word of wParam and the pointer's screen position in lParam.
constexpr int WHEEL_DELTA = 120;
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) {
    return static_cast<int16_t>((wp >> 16) & 0xFFFF);
}

// The head of every WM_NOTIFY record: who sends it and what happened.
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// Signed client coordinates packed in a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM lp) {
    return static_cast<int16_t>(lp & 0xFFFF);
}
constexpr int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<int16_t>((lp >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi)));
}

// ---- virtual keys ----
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21; // Page Up
constexpr UINT VK_NEXT = 0x22;  // Page Down
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_APPS = 0x5D; // the menu key: a context menu where the selection is
// Letter keys are their capital: 'A' (0x41) to 'Z' (0x5A).
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F2 = 0x71;
constexpr UINT VK_F10 = 0x79; // with Shift: as the menu key

// ---- styles ----
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ---- classes and creation ----
struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr; // DefWindowProc erases with it
    LPCWSTR lpszMenuName = nullptr;
    LPCWSTR lpszClassName = nullptr;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCWSTR lpszName = nullptr;
    LPCWSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

// An atom-like non-zero value on success; 0 when the name is taken or the class is incomplete.
WORD RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCWSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCWSTR className, WNDCLASS* wc);

// Sends WM_NCCREATE and WM_CREATE (lParam = the CREATESTRUCT); a WM_CREATE answer of -1 (or a
// WM_NCCREATE answer of FALSE) destroys the window and gives null. For a child, `menu` is its id.
// CW_USEDEFAULT for a top-level window covers the screen.
HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
inline HWND CreateWindow(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                         int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu, instance,
                          param);
}
// Only the owner thread may destroy a window. WM_DESTROY goes to the window before its children,
// WM_NCDESTROY to the children first. Safe from inside the window's own handler.
BOOL DestroyWindow(HWND hwnd);

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- sending and posting ----
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues to the owner thread; FALSE when the window or its thread is gone. A null window posts a
// thread message to the calling thread.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Called on the posting thread whenever another thread (the host window's, another process's
// request, a signal's watcher) posts WM_CLOSE to `hwnd`: a program can tell that a close is asked
// for even while the owner thread is too busy to read it. A null window or observer removes it.
void SetCloseRequestObserver(HWND hwnd, std::function<void()> observer);
// Posts WM_CHAR for the keys that type a control character (Enter, Backspace, Tab, Escape, a letter
// with Control held); the presenter delivers typed text as WM_CHAR itself.
BOOL TranslateMessage(const MSG* msg);
// Calls the window's procedure (or a timer callback; thread messages go to DispatchThreadMessage).
LRESULT DispatchMessage(const MSG* msg);
// The position of the last pen event, as MAKELONG(x, y) in screen coordinates.
DWORD GetMessagePos();
// The tick count at which the posted message being dispatched on this thread was posted (for pen
// input: when the pen moved, however late the thread reads it); the current tick count outside
// the dispatch of a posted message.
DWORD GetMessageTime();

// A hook that sees each message before it is translated and dispatched by RunMessageLoop and
// PumpMessage (the calling thread's); true consumes it. Returns the previous hook.
using PreTranslateHook = std::function<bool(MSG&)>;
PreTranslateHook SetPreTranslateHook(PreTranslateHook hook);
// Gets one message (blocking), runs the hook, translates and dispatches. False on WM_QUIT.
bool PumpMessage();
// Runs PumpMessage until WM_QUIT; returns the quit code.
int RunMessageLoop();

// ---- tree, lookup, attributes ----
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd); // a child's parent, else a popup's owner
HWND SetParent(HWND hwnd, HWND parent);
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND hwnd, UINT cmd); // siblings in z-order, topmost first
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
std::vector<HWND> GetChildWindows(HWND parent); // direct children, topmost first
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND hwnd);
// Top-level windows by class and/or title (either may be null); windows of other processes on the
// device are found by their title (see CrossProcess.h). Windows without an owner come first: a
// program's own window is found by its title while a dialog or box it owns, of the same title, is
// in front of it.
HWND FindWindow(LPCWSTR className, LPCWSTR windowName);
// The same among this process's own windows only (no other process is asked).
HWND FindWindowOfThisProcess(LPCWSTR className, LPCWSTR windowName);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
int GetClassName(HWND hwnd, LPWSTR buffer, int maxCount);

constexpr int GWL_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;
// Dialog slots in the extra bytes of a dialog-class window.
constexpr int DWL_MSGRESULT = 0;
constexpr int DWL_DLGPROC = 8;
constexpr int DWL_USER = 16;
constexpr int DLGWINDOWEXTRA = 24;
// Pointer-sized on this platform build, so a pointer stored as user data is never cut.
LONG_PTR GetWindowLong(HWND hwnd, int index);
LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value);
inline LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    return GetWindowLong(hwnd, index);
}
inline LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    return SetWindowLong(hwnd, index, value);
}

BOOL SetWindowText(HWND hwnd, LPCWSTR text);
int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLength(HWND hwnd);
std::u16string GetWindowTextString(HWND hwnd);

// ---- show, enable, focus, capture, z-order ----
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
BOOL ShowWindow(HWND hwnd, int cmd);       // previous visibility
BOOL IsWindowVisible(HWND hwnd);           // it and every ancestor shown
BOOL EnableWindow(HWND hwnd, BOOL enable); // previous disabled state
BOOL IsWindowEnabled(HWND hwnd);
HWND SetFocus(HWND hwnd); // the calling thread's focus; previous focus
HWND GetFocus();
HWND SetCapture(HWND hwnd); // pen input goes to it until released; previous capture
BOOL ReleaseCapture();
HWND GetCapture();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd); // the window's top-level window comes to the front
BOOL BringWindowToTop(HWND hwnd);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);

// ---- position and size ----
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
// Coordinates are in the parent's client area (the screen for top-level windows). WM_MOVE and
// WM_SIZE follow a change.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect); // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect); // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
HWND WindowFromPoint(POINT point); // the deepest visible window under a screen point

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
int GetSystemMetrics(int index);

// ---- painting ----
struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE; // TRUE when WM_ERASEBKGND did not erase
    RECT rcPaint{};
};
// Marks a part (null: all) of the client area for repainting; WM_PAINT follows in the owner's loop.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Sends WM_PAINT now when part of the window is invalid.
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps); // a DC clipped to the visible invalid part
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd); // the visible client area; null: the whole screen
int ReleaseDC(HWND hwnd, HDC hdc);
// The visible parts of a window's client area in screen coordinates (windows above, ancestors'
// edges and children left out): what its DCs and a DirectDraw clipper bound to it draw into.
std::vector<RECT> GetWindowVisibleRects(HWND hwnd);

// ---- window timers (SetTimer/KillTimer in Kernel.h take a window too) ----
// A window's WM_TIMER carries its id in wParam; SetTimer on an existing id of the window replaces
// its period. Timers are merged (at most one pending per timer) and come after posted messages.
