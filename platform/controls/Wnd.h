// The small window framework the reader's dialogs are written against: an object bound to a window,
// whose messages reach virtual handlers. A window made by the framework, a dialog run by it, or a
// window subclassed with SubclassWindow is bound; each handler's default passes the message on to
// the window's own procedure (for dialogs: the dialog defaults).
#pragma once

#include "platform/controls/ControlLook.h"
#include "platform/controls/DialogBox.h"

#include <string>

// Window class styles (kept with the class; windows here redraw as they are told).
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

// What the framework throws when a resource it needs (a window class, a template) cannot be had.
class CResourceException {
public:
    explicit CResourceException(std::u16string text) : text_(std::move(text)) {}
    const std::u16string& Text() const { return text_; }

private:
    std::u16string text_;
};

// The kinds of control colour messages (OnCtlColor).
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object bound to a window; null for a window without one.
    static CWnd* FromHandlePermanent(HWND hwnd);
    // The framework's default owner of dialogs: the program's main window.
    static HWND GetMainWindow();

    // Binds the object to a window made elsewhere, without taking its messages.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Binds the object and routes the window's messages through it.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // Makes a window of a registered class and routes its messages through the object (those after
    // WM_CREATE).
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                          HWND parent, UINT id);
    virtual BOOL DestroyWindow();

    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    HWND GetDlgItem(int id) const;
    HWND GetParent() const;
    void SetWindowText(LPCWSTR text);
    std::u16string GetWindowText() const;
    void SetDlgItemText(int id, LPCWSTR text);
    std::u16string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void GetClientRect(RECT* rect) const;
    void GetWindowRect(RECT* rect) const;
    BOOL ShowWindow(int cmd);
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    BOOL MoveWindow(const RECT& rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    HWND SetFocus();
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowVisible() const;

    // Offered each message of a modal loop whose target is this window or inside it, the innermost
    // window first; true consumes it.
    virtual BOOL PreTranslateMessage(MSG* msg);

protected:
    // Every message of the window; the default hands the common ones to the handlers below and
    // the rest to DefWindowProc.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // The window's own handling of a message (its procedure before subclassing; for dialogs the
    // dialog defaults).
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being handled.
    LRESULT Default();

    // TRUE when the command was handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // WM_COMMAND of a dialog-like window: OnCommand first, then IDOK and IDCANCEL (a button, a menu
    // or a key) to `ok` and `cancel`, the rest to Default().
    template <class Ok, class Cancel>
    LRESULT DialogCommand(WPARAM wParam, LPARAM lParam, Ok ok, Cancel cancel) {
        if (OnCommand(wParam, lParam))
            return 0;
        if (LOWORD(wParam) == IDOK && HIWORD(wParam) == 0) { // BN_CLICKED, a menu or a key
            ok();
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == 0) {
            cancel();
            return 0;
        }
        return Default();
    }
    // TRUE when the notification was handled; its answer in `result`.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void OnPaint();
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnVScroll(UINT code, UINT pos, HWND scrollBar);
    virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT ctlColor);
    virtual void OnDestroy();
    // After the window is gone and the object unbound.
    virtual void PostNcDestroy();

    // The procedure of dialogs run by the framework (the object as WM_INITDIALOG's parameter).
    static INT_PTR StdDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    void Bind(HWND hwnd);
    static bool FilterModalMessage(MSG& msg);

    WNDPROC oldProc_ = nullptr;
    bool dialog_ = false; // messages come through StdDlgProc
    struct Current {
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    } current_;
};
