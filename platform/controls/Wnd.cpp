/*
 * Ties framework objects to window handles through one process-wide map and runs each bound
 * window's messages through them. Created or subclassed windows enter at StdWndProc and dialogs at
 * StdDlgProc. Both look up the object and call Dispatch, which records the current message for
 * Default() and calls the virtual WindowProc, whose handlers fall back to the dialog defaults, the
 * window's earlier procedure, or the system default. At WM_NCDESTROY the object is unbound and
 * PostNcDestroy runs last. The first binding also installs a modal message filter that offers
 * messages to PreTranslateMessage, walking from the target window outward through its parents.
 */
#include "platform/controls/Wnd.h"

#include "platform/controls/ScrollBar.h"
#include "platform/window/WindowServer.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

// Maps each bound window to its object; every read and write holds mu.
struct Bound {
    std::mutex mu;
    std::unordered_map<HWND, CWnd*> byWindow;
};

Bound& M() {
    // Allocated once and never deleted, so the map stays usable for lookups made while static
    // objects are being destroyed.
    static auto* const bound = new Bound;
    return *bound;
}

bool IsOneOf(UINT msg, std::initializer_list<UINT> list) {
    for (UINT m : list)
        if (m == msg)
            return true;
    return false;
}

bool IsScrollBar(HWND hwnd) {
    // A null window or a failed GetClassName gives a length of 0, which counts as not a scroll
    // bar.
    char16_t kind[16] = {};
    return hwnd && GetClassName(hwnd, kind, 16) > 0 && std::u16string_view(kind) == WC_SCROLLBAR;
}

} // namespace

CWnd::~CWnd() {
    // The window may outlive the object only without a way back to it.
    if (oldProc_ && m_hWnd)
        UnsubclassWindow();
    else if (dialog_ && m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    // After UnsubclassWindow, which already detaches, m_hWnd is null and this is skipped.
    if (m_hWnd)
        Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    std::lock_guard lock(M().mu);
    auto it = M().byWindow.find(hwnd);
    return it == M().byWindow.end() ? nullptr : it->second;
}

HWND CWnd::GetMainWindow() {
    return WindowServer::Instance().MainWindow();
}

// Overwrites any earlier entry for the window. call_once installs the modal filter only at the
// first binding in the process.
void CWnd::Bind(HWND hwnd) {
    m_hWnd = hwnd;
    std::lock_guard lock(M().mu);
    M().byWindow[hwnd] = this;
    static std::once_flag once;
    std::call_once(once, [] { SetModalMessageFilter(&CWnd::FilterModalMessage); });
}

BOOL CWnd::Attach(HWND hwnd) {
    // Refuses a null handle, an object already bound, and a window already bound to another
    // object, so that each window has at most one object.
    if (!hwnd || m_hWnd || FromHandlePermanent(hwnd))
        return FALSE;
    Bind(hwnd);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (hwnd) {
        std::lock_guard lock(M().mu);
        auto it = M().byWindow.find(hwnd);
        // Erases only an entry that points to this object, so one object cannot remove another's
        // binding.
        if (it != M().byWindow.end() && it->second == this)
            M().byWindow.erase(it);
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // The map entry must exist before the procedure is swapped; otherwise StdWndProc would find no
    // object and send the window's messages to the system default.
    if (!Attach(hwnd))
        return FALSE;
    // The previous procedure is kept for DefWindowProc and for UnsubclassWindow to put back.
    oldProc_ =
        reinterpret_cast<WNDPROC>(SetWindowLong(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&StdWndProc)));
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND item = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (oldProc_ && m_hWnd)
        SetWindowLong(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
    oldProc_ = nullptr;
    return Detach();
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    HWND parent, UINT id) {
    if (m_hWnd)
        return FALSE;
    HWND hwnd = CreateWindowEx(exStyle, className, windowName, style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    // Subclassing happens only after CreateWindowEx returns, so messages sent during creation go
    // to the class procedure alone.
    return hwnd && SubclassWindow(hwnd);
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

LRESULT CWnd::StdWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWnd* self = FromHandlePermanent(hwnd);
    // Unbound windows get the system default procedure.
    if (!self)
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    const LRESULT result = self->Dispatch(msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // At WM_NCDESTROY the window is gone, so oldProc_ is cleared before Detach; this keeps the
        // destructor from trying to restore a procedure. Nothing touches self after PostNcDestroy,
        // so an override of it may free the object.
        self->oldProc_ = nullptr;
        self->Detach();
        self->PostNcDestroy();
    }
    return result;
}

INT_PTR CWnd::StdDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWnd* self = FromHandlePermanent(hwnd);
    // Only WM_INITDIALOG can bind: its lParam carries the object, and an object already bound to a
    // window is refused. Messages that arrive earlier return FALSE and get the dialog manager's
    // defaults.
    if (!self && msg == WM_INITDIALOG) {
        self = reinterpret_cast<CWnd*>(lParam);
        if (!self || self->m_hWnd)
            return FALSE;
        self->Bind(hwnd);
        self->dialog_ = true;
    }
    if (!self)
        return FALSE;
    const LRESULT result = self->Dispatch(msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // Cleared so the destructor does not destroy a window that no longer exists.
        self->dialog_ = false;
        self->Detach();
        self->PostNcDestroy();
        return TRUE;
    }
    // These messages hand their result straight back as the return value; every other result goes
    // through DWL_MSGRESULT.
    if (IsOneOf(msg, {WM_INITDIALOG, WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX, WM_CTLCOLORBTN, WM_CTLCOLORDLG,
                      WM_CTLCOLORSCROLLBAR, WM_CTLCOLORSTATIC}))
        return result;
    SetWindowLong(hwnd, DWL_MSGRESULT, result);
    return TRUE; // the defaults ran inside, when the handler asked for them
}

LRESULT CWnd::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Saving and restoring current_ lets a handler send its own window a message: after that inner
    // dispatch returns, Default() again replays the outer message.
    const Current outer = current_;
    current_ = Current{msg, wParam, lParam};
    const LRESULT result = WindowProc(msg, wParam, lParam);
    current_ = outer;
    return result;
}

bool CWnd::FilterModalMessage(MSG& msg) {
    // The pen on a scroll bar is the bar's own. A window around it that scrolls by a drag of its
    // content would otherwise take the moves and the release of a drag of the thumb: the thumb would
    // not follow, would never let go, and the next tap anywhere would reach the bar instead.
    if (IsOneOf(msg.message, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MOUSEMOVE, WM_LBUTTONUP}) &&
        IsScrollBar(msg.hwnd))
        return false;
    // Climbs parent by parent while the window has WS_CHILD, ending at the top-level window, and
    // offers the message to each bound object on the way.
    for (HWND hwnd = msg.hwnd; hwnd;
         hwnd = (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) ? ::GetParent(hwnd) : nullptr)
        if (CWnd* wnd = FromHandlePermanent(hwnd); wnd && wnd->PreTranslateMessage(&msg))
            return true;
    return false;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam))
            return 0;
        return Default();
    case WM_NOTIFY: {
        LRESULT result = 0;
        if (OnNotify(wParam, lParam, &result))
            return result;
        return Default();
    }
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_SIZE:
        // The new client size is packed into lParam: 0x00C80140 gives cx 320 and cy 200.
        OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)),
               HIWORD(static_cast<DWORD_PTR>(lParam)));
        return 0;
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        // The six WM_CTLCOLOR messages are consecutive, in the same order as the CTLCOLOR_ kinds:
        // WM_CTLCOLOREDIT maps to CTLCOLOR_EDIT (1), and WM_CTLCOLORSTATIC, five messages later,
        // maps to 6.
        const UINT kind = msg - WM_CTLCOLOREDIT + CTLCOLOR_EDIT;
        return reinterpret_cast<LRESULT>(
            OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), kind));
    }
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return DefWindowProc(msg, wParam, lParam);
    }
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Checked in this order: a dialog uses the dialog defaults even if oldProc_ is set, then a
    // subclassed window's earlier procedure, then the system default.
    if (dialog_)
        return DefDlgDefaults(m_hWnd, msg, wParam, lParam);
    if (oldProc_)
        return CallWindowProc(oldProc_, m_hWnd, msg, wParam, lParam);
    return ::DefWindowProc(m_hWnd, msg, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Replays the message recorded by Dispatch, so handlers can reach the default without passing
    // their arguments on.
    return DefWindowProc(current_.msg, current_.wParam, current_.lParam);
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

void CWnd::OnPaint() {
    Default();
}

void CWnd::OnSize(UINT, int, int) {
    Default();
}

void CWnd::OnVScroll(UINT, UINT, HWND) {
    Default();
}

HBRUSH CWnd::OnCtlColor(HDC, HWND, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDestroy() {
    Default();
}

// Does nothing by default; runs after the object is unbound from its window.
void CWnd::PostNcDestroy() {}

// This and the wrappers below forward to the global function of the same name, with m_hWnd as the
// window.
LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, msg, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessage(m_hWnd, msg, wParam, lParam);
}

HWND CWnd::GetDlgItem(int id) const {
    return ::GetDlgItem(m_hWnd, id);
}

HWND CWnd::GetParent() const {
    return ::GetParent(m_hWnd);
}

void CWnd::SetWindowText(LPCWSTR text) {
    ::SetWindowText(m_hWnd, text);
}

std::u16string CWnd::GetWindowText() const {
    return GetWindowTextString(m_hWnd);
}

void CWnd::SetDlgItemText(int id, LPCWSTR text) {
    ::SetDlgItemText(m_hWnd, id, text);
}

std::u16string CWnd::GetDlgItemText(int id) const {
    return GetDlgItemTextString(m_hWnd, id);
}

void CWnd::CheckDlgButton(int id, UINT check) {
    ::CheckDlgButton(m_hWnd, id, check);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    return ::IsDlgButtonChecked(m_hWnd, id);
}

void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::GetWindowRect(RECT* rect) const {
    ::GetWindowRect(m_hWnd, rect);
}

BOOL CWnd::ShowWindow(int cmd) {
    return ::ShowWindow(m_hWnd, cmd);
}

BOOL CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

BOOL CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
    return MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

BOOL CWnd::SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

HWND CWnd::SetFocus() {
    return ::SetFocus(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
