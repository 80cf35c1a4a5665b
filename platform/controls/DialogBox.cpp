/*
 * Implements dialogs on top of the window layer. A template becomes a popup or child window of the
 * dialog class, and its controls are made in template order. A per-window DialogRecord, kept in a
 * locked map, carries the end result and the default button id. DialogBoxIndirectParam runs a
 * modal loop until EndDialog marks the record or the window is destroyed. DefDlgProc asks the
 * caller's DLGPROC first and falls back to DefDlgDefaults, while IsDialogMessage gives keys their
 * dialog meaning: Tab stops, radio arrows, Enter, Escape and softkeys.
 */
#include "platform/controls/DialogBox.h"

#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/controls/MenuBar.h"
#include "platform/kernel/Debug.h"
#include "platform/text/Text.h"
#include "platform/window/ModalScope.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowInternal.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The dialog's own record, after the platform's three slots.
constexpr int kRecordSlot = DLGWINDOWEXTRA;

struct DialogRecord {
    // EndDialog sets ended and result, and WM_NCDESTROY sets destroyed; the modal loop stops on
    // either. defId answers DM_GETDEFID and starts as IDOK.
    INT_PTR result = 0;
    bool ended = false;
    bool destroyed = false;
    WORD defId = IDOK;
};

// Records by window, shared with the modal loop that waits on them.
struct Records {
    std::mutex mu;
    // Records are shared pointers, so a modal loop holding one can still read `destroyed` after
    // the window's entry has been erased.
    std::map<HWND, std::shared_ptr<DialogRecord>> byWindow;
};

Records& R() {
    static auto* const records = new Records; // used until the last thread ends
    return *records;
}

std::shared_ptr<DialogRecord> RecordOf(HWND dialog) {
    // Copies the shared pointer under the lock; null for a window that is not a dialog or has
    // already been destroyed.
    std::lock_guard lock(R().mu);
    auto it = R().byWindow.find(dialog);
    return it == R().byWindow.end() ? nullptr : it->second;
}

// One filter for the process, set by SetModalMessageFilter and read atomically by each modal loop
// on any thread.
std::atomic<ModalMessageFilter> g_filter{nullptr};

bool IsDialogWindow(HWND hwnd) {
    char16_t name[16] = {};
    // The buffer holds 15 characters and a terminator; the comparison ignores case.
    GetClassName(hwnd, name, 16);
    return EqualsNoCase(std::u16string_view(name), WC_DIALOG);
}

bool IsInside(HWND hwnd, HWND ancestor) {
    // Climbs only through WS_CHILD windows. A popup owned by the dialog is therefore not inside
    // it, while the ancestor itself always matches.
    for (HWND w = hwnd; w; w = (GetWindowLong(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
        if (w == ancestor)
            return true;
    return false;
}

// A control the Tab key stops at: marked WS_TABSTOP, or (in templates that mark none) one that
// takes input.
bool TakesFocus(HWND control, bool anyMarked) {
    const LONG_PTR style = GetWindowLong(control, GWL_STYLE);
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED))
        return false;
    if (anyMarked)
        return (style & WS_TABSTOP) != 0;
    // When no control is marked WS_TABSTOP, the control is asked instead: static-like controls
    // never qualify, and anything that takes characters, arrows or clicks does.
    const LRESULT code = SendMessage(control, WM_GETDLGCODE, 0, 0);
    return !(code & DLGC_STATIC) && (code & (DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_BUTTON));
}

void CollectControls(HWND parent, std::vector<HWND>& out) {
    for (HWND c : GetChildWindows(parent)) {
        const LONG_PTR style = GetWindowLong(c, GWL_STYLE);
        if (!(style & WS_VISIBLE))
            continue;
        // Nested dialogs and WS_EX_CONTROLPARENT windows are flattened: their controls join the
        // list in place of the container, so Tab walks into them. A hidden window is skipped
        // together with everything inside it.
        if (IsDialogWindow(c) || (GetWindowLong(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT))
            CollectControls(c, out);
        else
            out.push_back(c);
    }
}

bool IsRadio(HWND control) {
    return (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

// A radio group is one stop: the Tab key lands on its chosen button (the marked one when none is).
HWND GroupStop(HWND stop) {
    if (!IsRadio(stop))
        return stop;
    // A checked, visible and enabled sibling in the group replaces the stop. For example, with
    // button A marked WS_TABSTOP and B checked, Tab lands on B.
    for (HWND c : controls::GroupOf(stop))
        if (c != stop && IsRadio(c) && IsWindowVisible(c) && IsWindowEnabled(c) &&
            SendMessage(c, BM_GETCHECK, 0, 0) == BST_CHECKED)
            return c;
    return stop;
}

std::vector<HWND> TabStops(HWND dialog) {
    std::vector<HWND> all;
    CollectControls(dialog, all);
    // anyMarked sets the rule for the whole dialog: once any control has WS_TABSTOP, unmarked
    // controls are never stops.
    const bool anyMarked = std::any_of(
        all.begin(), all.end(), [](HWND c) { return (GetWindowLong(c, GWL_STYLE) & WS_TABSTOP) != 0; });
    std::vector<HWND> stops;
    for (HWND c : all)
        if (TakesFocus(c, anyMarked))
            stops.push_back(GroupStop(c));
    return stops;
}

// The stop a control belongs to: itself, or the stop of its radio group.
std::vector<HWND>::const_iterator FindStop(const std::vector<HWND>& stops, HWND control) {
    auto it = std::find(stops.begin(), stops.end(), control);
    // A radio button that is not itself a stop, because the stop went to the checked button, maps
    // to the first stop of its group. Tab from any radio therefore leaves the group.
    if (it != stops.end() || !control || !IsRadio(control))
        return it;
    const std::vector<HWND> group = controls::GroupOf(control);
    return std::find_if(stops.begin(), stops.end(), [&](HWND stop) {
        return std::find(group.begin(), group.end(), stop) != group.end();
    });
}

// The next (or previous) usable radio button of the control's group, round its ends.
HWND NextRadio(HWND control, bool previous) {
    const std::vector<HWND> group = controls::GroupOf(control);
    std::vector<HWND> radios;
    for (HWND c : group)
        if (IsRadio(c) && IsWindowVisible(c) && IsWindowEnabled(c))
            radios.push_back(c);
    auto it = std::find(radios.begin(), radios.end(), control);
    // Null when the control is not a usable radio or is the only one, which leaves the focus where
    // it is.
    if (it == radios.end() || radios.size() < 2)
        return nullptr;
    const size_t n = radios.size(), at = static_cast<size_t>(it - radios.begin());
    // With n = 3 and at = 0, previous gives (0 + 3 - 1) % 3 = 2, the last button, and next gives
    // 1. Adding n before subtracting keeps the unsigned index from wrapping.
    return radios[previous ? (at + n - 1) % n : (at + 1) % n];
}

void FocusControl(HWND control) {
    SetFocus(control);
    // Controls reporting DLGC_HASSETSEL, such as edits, get all their text selected, so typing
    // replaces it.
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, -1);
}

// Runs the calling thread's pre-translate hook (Window.h) on a message; true when it took it.
bool RunThreadHook(MSG& msg) {
    // The hook is taken out while it runs and put back afterwards, so any nested call made while
    // it runs finds no hook.
    PreTranslateHook hook = SetPreTranslateHook(nullptr);
    const bool taken = hook && hook(msg);
    SetPreTranslateHook(std::move(hook));
    return taken;
}

bool IsMessageOf(UINT msg, std::initializer_list<UINT> list) {
    return std::find(list.begin(), list.end(), msg) != list.end();
}

LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The record exists from WM_NCCREATE on, before the DLGPROC sees any message; answering TRUE
    // lets creation go on.
    if (msg == WM_NCCREATE) {
        std::lock_guard lock(R().mu);
        R().byWindow[hwnd] = std::make_shared<DialogRecord>();
        return TRUE;
    }
    if (msg == WM_NCDESTROY) {
        // DefDlgProc runs first, so the DLGPROC still finds the record on WM_NCDESTROY. The record
        // is then marked destroyed, which ends a modal loop waiting on it, and dropped from the
        // map.
        LRESULT result = DefDlgProc(hwnd, msg, wParam, lParam);
        std::lock_guard lock(R().mu);
        auto it = R().byWindow.find(hwnd);
        if (it != R().byWindow.end()) {
            it->second->destroyed = true;
            R().byWindow.erase(it);
        }
        return result;
    }
    return DefDlgProc(hwnd, msg, wParam, lParam);
}

HWND MakeControl(HINSTANCE instance, HWND dialog, const DialogItemTemplate& item) {
    RECT r = item.rect;
    // Template rectangles are in design pixels and are scaled here. WS_CHILD is forced so each
    // item lives inside the dialog, and the item id travels in the menu argument as the control
    // id.
    MapDialogRect(dialog, &r);
    const DWORD style = item.style | WS_CHILD;
    return CreateWindowEx(item.exStyle, item.kind.c_str(), item.text.c_str(), style, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, dialog,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
}

} // namespace

// ---- creation ----

DialogItemTemplate DialogItem(LPCWSTR kind, int id, LPCWSTR text, RECT rect, DWORD style) {
    DialogItemTemplate item;
    item.kind = kind;
    item.id = id;
    // A null text becomes empty, and WS_CHILD and WS_VISIBLE are always added to the given style.
    item.text = text ? text : u"";
    item.rect = rect;
    item.style = style | WS_CHILD | WS_VISIBLE;
    return item;
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND parent, DLGPROC proc,
                               LPARAM param) {
    // Makes sure the control classes exist before any item is made.
    InitCommonControls();
    if (!tmpl)
        return nullptr;
    const bool child = (tmpl->style & WS_CHILD) != 0;
    // A child dialog takes the template's size, scaled. A top-level dialog fills the work area
    // above the menu bar, whatever size the template gives.
    RECT r = child ? RECT{0, 0, tmpl->width, tmpl->height} : GetDialogWorkArea();
    if (child)
        MapDialogRect(nullptr, &r);
    // WS_VISIBLE is held back so the dialog is not shown before its controls exist and
    // WM_INITDIALOG has run. Exactly one of WS_CHILD or WS_POPUP is set.
    const DWORD style = (tmpl->style & ~(WS_VISIBLE | WS_POPUP | WS_CHILD)) | (child ? WS_CHILD : WS_POPUP);
    HWND dialog = CreateWindowEx(WS_EX_CONTROLPARENT, WC_DIALOG, tmpl->title.c_str(), style, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, parent, nullptr, instance, nullptr);
    if (!dialog)
        return nullptr;
    // The DLGPROC is stored once the window exists; from here on, DefDlgProc passes messages to
    // it.
    SetWindowLong(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    for (const DialogItemTemplate& item : tmpl->items) {
        HWND control = MakeControl(instance, dialog, item);
        // When a control cannot be made, a debug line names the dialog, control id and class, and
        // the whole dialog is destroyed and creation fails.
        if (!control) {
            OutputDebugString(
                FormatW(u"dialog %d: control %d of class %s cannot be made\n", tmpl->id, item.id, item.kind));
            DestroyWindow(dialog);
            return nullptr;
        }
        // Controls keep the template's order: the first is the first Tab stop and lies on top.
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
        // Each control gets the shared control font without a repaint, since nothing is visible
        // yet.
        SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(controls::ControlFont()), FALSE);
    }
    const std::vector<HWND> stops = TabStops(dialog);
    HWND first = stops.empty() ? nullptr : stops.front();
    // WM_INITDIALOG carries the first Tab stop and the caller's param. A nonzero answer asks for
    // focus on that stop. The DLGPROC may destroy the dialog here, and creation then answers null.
    const LRESULT focusFirst = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dialog))
        return nullptr;
    if (focusFirst && first && IsWindow(first) && !child)
        FocusControl(first);
    // A dialog without a control to focus takes the keyboard itself: the keys must not stay with
    // the window it was opened over.
    if (!child) {
        HWND focus = GetFocus();
        // Climbs from the focus through child windows to see whether the focus already lies inside
        // the dialog, for example on a control the DLGPROC focused in WM_INITDIALOG.
        while (focus && focus != dialog && (GetWindowLong(focus, GWL_STYLE) & WS_CHILD))
            focus = GetParent(focus);
        if (focus != dialog)
            SetFocus(dialog);
    }
    if (tmpl->style & WS_VISIBLE)
        ShowWindow(dialog, SW_SHOW);
    return dialog;
}

HWND CreateDialogParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    // Only integer resource ids are looked up; a string name gives null.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    auto module = GetResourceModule(instance); // keeps the template alive while it is used
    return CreateDialogIndirectParam(
        instance, FindDialogTemplate(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(name))), parent,
        proc, param);
}

// ---- modal runs ----

void SetModalMessageFilter(ModalMessageFilter filter) {
    g_filter = filter;
}

namespace {

// Pen or key input that would start something: a tap, a key, typed text. The end of a pen gesture
// that holds the capture is let through, so that the control that took the pen lets it go.
bool StartsInput(const MSG& msg) {
    switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        return true;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        // A move or pen-up is held back unless it is aimed at the window holding the capture; one
        // with a null target is always held.
        return !msg.hwnd || msg.hwnd != GetCapture();
    default:
        return false;
    }
}

bool RunLoop(HWND modal, const std::function<bool()>& done, bool holdInput) {
    // Only a window of the dialog class gets dialog key handling; RunBusyLoop passes null, so it
    // gets none.
    const bool isDialog = modal && IsDialogWindow(modal);
    while (!done()) {
        MSG msg;
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == FALSE) {
            // GetMessage has already taken WM_QUIT off the queue, so it is posted again with the
            // same exit code, and the loop answers false.
            PostQuitMessage(static_cast<int>(msg.wParam)); // the enclosing loop ends too
            return false;
        }
        // -1 is a GetMessage failure: the loop gives up and posts nothing.
        if (got == -1)
            return false;
        // The order matters: held input is dropped first, then the filter runs, then dialog keys,
        // and only after that do the thread hook or dispatch see the message.
        if (holdInput && StartsInput(msg))
            continue;
        if (ModalMessageFilter filter = g_filter.load(); filter && filter(msg))
            continue;
        if (isDialog && IsDialogMessage(modal, &msg))
            continue;
        // The thread's own hook (the main frame's) sees what is not meant for the modal window.
        if (!(modal && msg.hwnd && IsInside(msg.hwnd, modal)) && RunThreadHook(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}

} // namespace

bool RunModalLoop(HWND modal, const std::function<bool()>& done) {
    return RunLoop(modal, done, false);
}

bool RunBusyLoop(const std::function<bool()>& done) {
    // RunModalLoop lets input through. RunBusyLoop has no modal window and drops starting input
    // until `done` answers true, so taps and keys made meanwhile are lost rather than queued.
    return RunLoop(nullptr, done, true);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                               LPARAM param) {
    // `modal` lives until the function returns, so whatever ModalScope sets up for the owner spans
    // creation, the loop and destruction.
    ModalScope modal(owner);
    DialogTemplate topLevel;
    if (tmpl && (tmpl->style & WS_CHILD)) { // a modal dialog is never a child
        // The copy lives in topLevel for the whole call, so tmpl stays valid while the dialog is
        // made.
        topLevel = *tmpl;
        topLevel.style &= ~WS_CHILD;
        tmpl = &topLevel;
    }
    HWND dialog = CreateDialogIndirectParam(instance, tmpl, modal.Owner(), proc, param);
    INT_PTR result = -1;
    if (dialog) {
        modal.Enter(dialog);
        auto record = RecordOf(dialog);
        // A DLGPROC that called EndDialog during WM_INITDIALOG ends the dialog before it is shown
        // and before the loop runs.
        if (record && !record->ended) {
            ShowWindow(dialog, SW_SHOW);
            UpdateWindow(dialog);
            // The lambda holds the record by shared pointer, so `destroyed` stays readable after
            // WM_NCDESTROY erases the map entry.
            RunModalLoop(dialog, [&] { return record->ended || record->destroyed; });
        }
        // A dialog destroyed without EndDialog answers 0, while failed creation keeps -1.
        result = record && record->ended ? record->result : 0;
        // EndDialog only stops the loop, so the window usually still exists and is destroyed here.
        if (IsWindow(dialog))
            DestroyWindow(dialog);
    }
    return result;
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    if (!IS_INTRESOURCE(name))
        return -1;
    auto module = GetResourceModule(instance); // keeps the template alive while it runs
    const DialogTemplate* tmpl =
        FindDialogTemplate(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(name)));
    if (!tmpl)
        return -1;
    return DialogBoxIndirectParam(instance, tmpl, owner, proc, param);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto record = RecordOf(dialog);
    if (!record)
        return FALSE;
    record->result = result;
    record->ended = true;
    // Only marks the record; a window that is not a live dialog gives FALSE.
    PostMessage(dialog, WM_NULL, 0, 0); // wakes a loop that waits for messages
    return TRUE;
}

// ---- the dialog procedure and its defaults ----

LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLong(dialog, DWL_DLGPROC));
    if (proc && msg != WM_NCCREATE) {
        const INT_PTR handled = proc(dialog, msg, wParam, lParam);
        // For WM_INITDIALOG and the colour messages, the DLGPROC's answer is the result itself: a
        // brush, or the focus flag. For other messages, a nonzero answer means handled, and the
        // result comes from DWL_MSGRESULT.
        if (IsMessageOf(msg, {WM_INITDIALOG, WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX, WM_CTLCOLORBTN,
                              WM_CTLCOLORDLG, WM_CTLCOLORSCROLLBAR, WM_CTLCOLORSTATIC})) {
            // WM_INITDIALOG never reaches the defaults, and a colour message answered 0 falls
            // through to them.
            if (handled || msg == WM_INITDIALOG)
                return handled;
        } else if (handled) {
            return GetWindowLong(dialog, DWL_MSGRESULT);
        }
    }
    return DefDlgDefaults(dialog, msg, wParam, lParam);
}

LRESULT DefDlgDefaults(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The background brush comes from WM_CTLCOLORDLG, so the DLGPROC can choose it; a null
        // answer paints with the window colour.
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessage(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
        RECT r;
        GetClientRect(dialog, &r);
        FillRect(dc, &r, brush ? brush : GetSysColorBrush(COLOR_WINDOW));
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        // The dialog paints nothing but its background; the controls paint themselves.
        if (ps.fErase)
            DefDlgDefaults(dialog, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        EndPaint(dialog, &ps);
        return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(controls::DefaultControlColors(reinterpret_cast<HWND>(lParam),
                                                                        reinterpret_cast<HDC>(wParam), msg));
    case WM_CTLCOLORDLG:
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CLOSE:
        // WM_CLOSE becomes a posted IDCANCEL click, so closing ends the dialog through the same
        // path as a Cancel button.
        PostMessage(dialog, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_SETFOCUS: {
        // Focus given to the dialog moves on to its first Tab stop; with no stops, the dialog
        // keeps it.
        const std::vector<HWND> stops = TabStops(dialog);
        if (!stops.empty())
            FocusControl(stops.front());
        return 0;
    }
    case DM_GETDEFID: {
        auto record = RecordOf(dialog);
        // Answers the default id with DC_HASDEFID in the high word; IsDialogMessage reads it back
        // for Enter.
        return record ? static_cast<LRESULT>(MAKELONG(record->defId, DC_HASDEFID)) : 0;
    }
    case DM_SETDEFID:
        if (auto record = RecordOf(dialog))
            record->defId = static_cast<WORD>(wParam);
        return TRUE;
    case WM_GETDLGCODE:
        return 0;
    default:
        return DefWindowProc(dialog, msg, wParam, lParam);
    }
}

// ---- keys ----

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    // Only key-downs aimed at the dialog or a window inside it are handled here; anything else is
    // left for normal dispatch.
    if (!msg || !dialog || !msg->hwnd || !IsInside(msg->hwnd, dialog))
        return FALSE;
    if (msg->message != WM_KEYDOWN)
        return FALSE;
    const UINT vk = static_cast<UINT>(msg->wParam);
    // F1 and F2 go to the softkeys first; when TranslateSoftKey does not take them, they fall
    // through like any other key.
    if ((vk == VK_F1 || vk == VK_F2) && TranslateSoftKey(msg->hwnd, vk))
        return TRUE;
    // The dialog itself has no dialog code. A control is asked with the key and the message, and
    // DLGC_WANTALLKEYS gives it every key.
    const LRESULT code = msg->hwnd == dialog ? 0
                                             : SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam,
                                                           reinterpret_cast<LPARAM>(msg));
    if (code & DLGC_WANTALLKEYS)
        return FALSE;
    // from is null when the dialog itself has the focus, so GetNextDlgTabItem starts at the first
    // or the last stop.
    HWND from = msg->hwnd == dialog ? nullptr : msg->hwnd;
    switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
        if (code & DLGC_WANTARROWS)
            return FALSE;
        const bool back = vk == VK_UP || vk == VK_LEFT;
        // The arrows choose within a radio group, as a tap on the next button would.
        if (code & DLGC_RADIOBUTTON) {
            if (HWND next = NextRadio(from, back)) {
                FocusControl(next);
                SendMessage(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        if (vk == VK_LEFT || vk == VK_RIGHT)
            return FALSE; // the control's own (an edit moves its caret)
        // Outside a radio group, up and down move between Tab stops as Shift+Tab and Tab do.
        if (HWND next = GetNextDlgTabItem(dialog, from, back))
            FocusControl(next);
        return TRUE;
    }
    case VK_TAB: {
        if (code & DLGC_WANTTAB)
            return FALSE;
        // GetKeyState answers negative while Shift is down, which sends Shift+Tab to the previous
        // stop.
        if (HWND next = GetNextDlgTabItem(dialog, from, GetKeyState(VK_SHIFT) < 0))
            FocusControl(next);
        return TRUE;
    }
    case VK_RETURN: {
        // A focused push button takes Enter as its own click.
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            SendMessage(msg->hwnd, BM_CLICK, 0, 0);
            return TRUE;
        }
        const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
        // Without a default id, Enter means IDOK. When a button with that id exists, it is clicked
        // only if enabled, and the key is used up either way.
        const WORD id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : static_cast<WORD>(IDOK);
        HWND button = GetDlgItem(dialog, id);
        if (button) {
            if (IsWindowEnabled(button))
                SendMessage(dialog, WM_COMMAND, MAKELONG(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return TRUE;
        }
        // A page with softkeys and no default button goes forward as its forward softkey does (Next,
        // Add, OK); it never ends with what was typed lost. Only a dialog without softkeys takes Enter
        // as OK.
        if (!PressForwardSoftKey(msg->hwnd))
            SendMessage(dialog, WM_COMMAND, MAKELONG(id, BN_CLICKED), 0);
        return TRUE;
    }
    case VK_ESCAPE:
        // A page with softkeys steps back as its left softkey does (Cancel, Back, Return).
        if (!PressBackSoftKey(msg->hwnd))
            SendMessage(dialog, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return TRUE;
    default:
        return FALSE;
    }
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    const std::vector<HWND> stops = TabStops(dialog);
    if (stops.empty())
        return nullptr;
    // The walk wraps round both ends. A null control, or one that is no stop, starts from the
    // first stop going forward or the last going back.
    auto it = FindStop(stops, control);
    if (it == stops.end())
        return previous ? stops.back() : stops.front();
    const size_t n = stops.size();
    const size_t at = static_cast<size_t>(it - stops.begin());
    // For 4 stops with the focus on stop 0, previous gives (0 + 4 - 1) % 4 = 3, the last stop.
    return stops[previous ? (at + n - 1) % n : (at + 1) % n];
}

// The window argument is ignored, since every dialog uses the same design-pixel scale. On the
// 240x320 screen, a rect of 0,0,100,40 becomes 0,0,50,20.
BOOL MapDialogRect(HWND, RECT* rect) {
    if (!rect)
        return FALSE;
    rect->left = controls::Scale(rect->left);
    rect->top = controls::Scale(rect->top);
    rect->right = controls::Scale(rect->right);
    rect->bottom = controls::Scale(rect->bottom);
    return TRUE;
}

RECT GetDialogWorkArea() {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // The menu bar's height is taken off the screen height, floored at 0, so a bar taller than the
    // screen gives an empty area.
    return RECT{0, 0, w, std::max(0, h - GetMenuBarHeight())};
}

BOOL GetGUIThreadInfo(DWORD thread, GUITHREADINFO* info) {
    if (!info)
        return FALSE;
    const HWND foreground = GetForegroundWindow();
    // Thread 0 means the foreground window's thread; with no foreground window, the call fails.
    if (!thread)
        thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    if (!thread)
        return FALSE;
    *info = GUITHREADINFO{};
    // The caret is reported on the focus window. The active and capture windows are filled only
    // when they belong to that thread.
    info->hwndFocus = wininternal::ThreadFocus(thread);
    info->hwndCaret = info->hwndFocus;
    if (foreground && GetWindowThreadProcessId(foreground, nullptr) == thread)
        info->hwndActive = foreground;
    const HWND capture = GetCapture();
    if (capture && GetWindowThreadProcessId(capture, nullptr) == thread)
        info->hwndCapture = capture;
    return TRUE;
}

// ---- items ----

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessage(item, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int maxCount) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // A missing item still leaves an empty string in a usable buffer.
        if (buffer && maxCount > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowText(item, buffer, maxCount));
}

std::u16string GetDlgItemTextString(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? GetWindowTextString(item) : std::u16string();
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // Signed values are read back as int, so 0xFFFFFFFF prints as -1.
    const std::u16string text = isSigned ? FormatW(u"%d", static_cast<int>(value)) : FormatW(u"%u", value);
    return SetDlgItemText(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    const std::u16string all = GetDlgItemTextString(dialog, id);
    const std::u16string_view text = TrimBlanks(all);
    if (translated)
        *translated = FALSE;
    size_t i = 0;
    bool negative = false;
    // Blanks around the number are trimmed, and a leading minus is accepted only when isSigned.
    // Empty text, a bare minus, any other character or a value past 0xFFFFFFFF answers 0 with
    // *translated FALSE. For example, "-12" gives 12 negated, stored as 0xFFFFFFF4, which reads
    // back as -12 through an int.
    if (isSigned && i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    if (i >= text.size())
        return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
        value = value * 10 + (text[i] - u'0');
        if (value > 0xFFFFFFFFll)
            return 0;
    }
    if (translated)
        *translated = TRUE;
    return static_cast<UINT>(negative ? -value : value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item)
        return FALSE;
    SendMessage(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    // Each id from first to last inclusive is set, and only `check` ends up checked. Ids with no
    // item are skipped, and the answer is TRUE even when none exists.
    for (int id = first; id <= last; ++id)
        if (HWND item = GetDlgItem(dialog, id))
            SendMessage(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

namespace controls {
void RegisterDialogClass() {
    WNDCLASS existing;
    // Does nothing when a class of that name is already registered, whichever procedure it has.
    if (GetClassInfo(nullptr, WC_DIALOG, &existing))
        return;
    WNDCLASS wc;
    wc.lpfnWndProc = &DialogClassProc;
    // The extra bytes hold the platform's DLGWINDOWEXTRA slots plus one more LONG_PTR after them.
    wc.cbWndExtra = DLGWINDOWEXTRA + static_cast<int>(sizeof(LONG_PTR));
    wc.lpszClassName = WC_DIALOG;
    RegisterClass(&wc);
}
} // namespace controls
