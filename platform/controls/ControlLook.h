// The look shared by the controls, dialogs and menus: system colours and their brushes, the control
// fonts, the design-pixel scale and a few drawing helpers.
//
// Sizes are given in design pixels of the 480x640 screen at 192 DPI and scaled to the screen in use
// (half on the 240x320 screen at 96 DPI).
#pragma once

#include "platform/gfx/Gdi.h"
#include "platform/window/Window.h"

#include <string_view>

// ---- system colours ----
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_STATIC = 25;
constexpr int COLOR_STATICTEXT = 26;

COLORREF GetSysColor(int index);
// A brush of the colour that stays valid for the process (deleting it does nothing).
HBRUSH GetSysColorBrush(int index);

// ---- control colour messages: the parent picks the colours of a control about to paint ----
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

// ---- notifications of the common controls (WM_NOTIFY, lParam: the record) ----
// NMHDR itself is the window layer's (platform/window/Window.h).
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT NM_SETFOCUS = static_cast<UINT>(-7);
constexpr UINT NM_KILLFOCUS = static_cast<UINT>(-8);

// ---- fonts of controls ----
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Registers every control class (STATIC, BUTTON, EDIT, COMBOBOX, SCROLLBAR, the tree view and the
// tab control, the dialog class); safe to call again. Dialogs and menu bars call it themselves.
void InitCommonControls();

namespace controls {

// Device pixels of a length in design pixels on the current screen.
int Scale(int designPixels);

enum class FontKind { Normal, Bold, Small, Title };
// The shared control font of the current screen (never deleted).
HFONT ControlFont(FontKind kind = FontKind::Normal);

// Colours of the look beyond the system colours.
constexpr COLORREF kAccent = RGB(30, 111, 217);
constexpr COLORREF kAccentDark = RGB(20, 80, 165);
constexpr COLORREF kText = RGB(26, 26, 26);
constexpr COLORREF kGrayText = RGB(150, 154, 160);
constexpr COLORREF kBorder = RGB(150, 160, 172);
constexpr COLORREF kField = RGB(255, 255, 255);
constexpr COLORREF kReadOnlyField = RGB(238, 241, 244);
constexpr COLORREF kFace = RGB(232, 236, 241);
constexpr COLORREF kFacePressed = RGB(200, 212, 228);
constexpr COLORREF kBarBack = RGB(34, 39, 46);
constexpr COLORREF kBarText = RGB(255, 255, 255);
constexpr COLORREF kBarGrayText = RGB(120, 128, 140);
constexpr COLORREF kTrack = RGB(236, 239, 242);
constexpr COLORREF kThumb = RGB(160, 168, 178);

void FillSolid(HDC dc, const RECT& r, COLORREF color);
// A frame of `thickness` pixels just inside `r`.
void FrameSolid(HDC dc, const RECT& r, COLORREF color, int thickness);
// A rounded rectangle filled with `fill` and outlined with `line` (outline width `thickness`).
void RoundBox(HDC dc, const RECT& r, int radius, COLORREF fill, COLORREF line, int thickness);
// A tick mark fitted into `r`.
void DrawTick(HDC dc, const RECT& r, COLORREF color);
// A filled triangle pointing the given way, centred in `r`.
enum class Arrow { Up, Down, Left, Right };
void DrawArrow(HDC dc, const RECT& r, Arrow way, COLORREF color);
// Text in `font` and `color`, transparent background; answers the height drawn.
int DrawLabel(HDC dc, std::u16string_view text, RECT r, UINT format, HFONT font, COLORREF color);
// Width and height of one line of text in `font`.
SIZE MeasureText(std::u16string_view text, HFONT font);

// Sends the colour message for a control (parent's answer or the defaults) and answers the brush;
// the text colour the parent chose stays in `dc`. A parent that answers 0 gets the default colours.
HBRUSH ControlColors(HWND control, HDC dc, UINT message);
// The default colours of a control: sets them in `dc` and answers the background brush (white
// fields and labels, grey read-only edits). What DefDlgProc answers to the colour messages.
HBRUSH DefaultControlColors(HWND control, HDC dc, UINT message);
// A solid brush of `color` kept for the process (deleting it does nothing).
HBRUSH SolidBrush(COLORREF color);

// The font a control uses: the one given by WM_SETFONT (kept in the window's extra slot), else the
// control font.
HFONT FontOf(HWND control);

// Sends WM_COMMAND with the control's id and `code` to its parent.
void NotifyParent(HWND control, WORD code);
// Fills the record's header from `control` and sends WM_NOTIFY to its parent; the parent's answer.
LRESULT SendNotify(HWND control, NMHDR& header, UINT code);

bool PointIn(const RECT& r, int x, int y);

// Window extra bytes of every control class: its state (owned by the control) and its font.
constexpr int kStateSlot = 0;
constexpr int kFontSlot = sizeof(LONG_PTR);
constexpr int kControlExtra = 2 * sizeof(LONG_PTR);

// A control's state object, made at WM_NCCREATE and freed at WM_NCDESTROY.
template <class T> T* StateOf(HWND hwnd) {
    return reinterpret_cast<T*>(GetWindowLong(hwnd, kStateSlot));
}
template <class T> T* MakeState(HWND hwnd) {
    T* state = new T;
    SetWindowLong(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(state));
    return state;
}
template <class T> void FreeState(HWND hwnd) {
    delete StateOf<T>(hwnd);
    SetWindowLong(hwnd, kStateSlot, 0);
}

// What a control procedure passes on in place of DefWindowProc: the answers every owner-drawn
// control gives alike. No background erase (the paint fills it), a repaint when enabled or disabled,
// and the font kept in the font slot (repainted when asked); `erase` is the erase flag of those
// repaints. A control handles any of them itself where it does more; the rest go to DefWindowProc.
LRESULT DefControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, BOOL erase = FALSE);

// Registers a control class with the extra bytes above; false when the name is taken by a class of
// another procedure.
bool RegisterControlClass(LPCWSTR name, WNDPROC proc, HBRUSH background = nullptr);

} // namespace controls
