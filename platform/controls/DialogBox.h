// Dialogs made from the templates of a resource module (platform/res/Resource.h): a window of the
// dialog class holding one control per template item, with the template's design pixels scaled to
// the screen. A top-level dialog covers the screen above the softkey bar.
//
// Modal dialogs (DialogBoxParam) run their own message loop on the calling thread until EndDialog,
// serving sent messages before posted ones, so one may be opened on a worker thread while the UI
// thread waits for that worker: nothing here waits on another thread (an owner of another thread
// is neither disabled nor sent anything), and the dialog comes to the front of the screen, where
// pen and keys reach it. An owner of the same thread is disabled while the dialog runs.
//
// Keys (IsDialogMessage): Enter sends IDOK (a focused push button is clicked instead), Escape
// IDCANCEL, Tab and the Up and Down keys move the focus between the controls that do not want them,
// and the two softkeys reach the dialog's softkey bar.
#pragma once

#include "platform/controls/ControlLook.h"
#include "platform/res/Resource.h"
#include "platform/window/MessageBox.h"

#include <functional>
#include <string>

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr char16_t WC_DIALOG[] = u"Dialog";

constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;

// A control of a template made in code: WS_CHILD | WS_VISIBLE and `style`, at `rect` in design pixels.
DialogItemTemplate DialogItem(LPCWSTR kind, int id, LPCWSTR text, RECT rect, DWORD style = 0);

// Creates a dialog from the module's template `name` (MAKEINTRESOURCE id); null when the module has
// no such template or a control cannot be made. A template with WS_CHILD makes a child of `parent`
// at (0, 0) of its own size; otherwise a top-level dialog owned by `parent`. WM_INITDIALOG gets
// `param`; when it answers TRUE the first control that takes the focus gets it.
HWND CreateDialogParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND parent, DLGPROC proc,
                               LPARAM param);
// Runs a modal dialog; answers what EndDialog was given, -1 when the dialog could not be made, and
// 0 when the thread's loop was asked to quit meanwhile (WM_QUIT is posted again for the outer loop).
INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM param);
// Ends a modal dialog's loop with `result`; the dialog is destroyed when its loop ends.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The dialog class's procedure: the dialog procedure first, the defaults after it when it answers
// FALSE. The answer of a handled message is its DWL_MSGRESULT (the procedure's own answer for
// WM_INITDIALOG and the colour messages).
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Only the defaults: background, colours of the controls, WM_CLOSE as IDCANCEL, the focus kept on
// the control that had it.
LRESULT DefDlgDefaults(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Handles the dialog keys of a message meant for the dialog or a window inside it; TRUE when it did.
BOOL IsDialogMessage(HWND dialog, MSG* msg);
// A process-wide filter that modal loops run on each message first (the window framework's
// PreTranslateMessage); true consumes the message.
using ModalMessageFilter = bool (*)(MSG& msg);
void SetModalMessageFilter(ModalMessageFilter filter);
// Runs a modal loop on the calling thread until `done` answers true; false when WM_QUIT came first
// (posted again for the outer loop). Each message goes to the framework's filter, then (for a
// dialog) to IsDialogMessage, then, unless it is meant for the modal window, to the thread's
// pre-translate hook (SetPreTranslateHook), before it is dispatched.
bool RunModalLoop(HWND modal, const std::function<bool()>& done);
// The loop of a thread that is busy with one thing until `done` answers true: it repaints and
// serves timers, sent messages and posted messages as RunModalLoop does without a modal window,
// but drops the pen and key input that would start something in the thread's windows (the end of
// a pen gesture holding the capture still arrives). False when WM_QUIT came first (posted again).
bool RunBusyLoop(const std::function<bool()>& done);

// The next (or previous) control that takes the focus by Tab, across pages inside the dialog.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// Design pixels of a template to pixels of the current screen.
BOOL MapDialogRect(HWND dialog, RECT* rect);
// Where top-level dialogs go: the screen above the softkey bar.
RECT GetDialogWorkArea();

// What a thread's windows are doing: its active window, focus and capture.
struct GUITHREADINFO {
    DWORD cbSize = sizeof(GUITHREADINFO);
    DWORD flags = 0;
    HWND hwndActive = nullptr;
    HWND hwndFocus = nullptr;
    HWND hwndCapture = nullptr;
    HWND hwndMenuOwner = nullptr;
    HWND hwndMoveSize = nullptr;
    HWND hwndCaret = nullptr;
    RECT rcCaret{};
};
// `thread` 0: the thread of the foreground window.
BOOL GetGUIThreadInfo(DWORD thread, GUITHREADINFO* info);

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int maxCount);
std::u16string GetDlgItemTextString(HWND dialog, int id);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Ticks `check` and clears the other radio buttons with ids first..last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

namespace controls {
void RegisterDialogClass();
}
