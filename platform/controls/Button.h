// The button control (class "BUTTON"): push buttons, check boxes, radio buttons and group boxes.
// A tap (or Space while it has the focus) clicks it: automatic check boxes toggle, automatic radio
// buttons tick themselves and clear the others of their group (from a WS_GROUP control to the
// next), and the parent gets WM_COMMAND with BN_CLICKED. Check boxes, radio buttons and group
// boxes ask their parent for colours with WM_CTLCOLORSTATIC, push buttons with WM_CTLCOLORBTN.
#pragma once

#include "platform/controls/ControlLook.h"

inline constexpr char16_t WC_BUTTON[] = u"BUTTON";

constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_3STATE = 0x0005;
constexpr DWORD BS_AUTO3STATE = 0x0006;
constexpr DWORD BS_GROUPBOX = 0x0007;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr DWORD BS_LEFTTEXT = 0x0020;
constexpr DWORD BS_MULTILINE = 0x2000;
constexpr DWORD BS_NOTIFY = 0x4000;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;

constexpr WPARAM BST_UNCHECKED = 0x0000;
constexpr WPARAM BST_CHECKED = 0x0001;
constexpr WPARAM BST_INDETERMINATE = 0x0002;
constexpr LRESULT BST_PUSHED = 0x0004;
constexpr LRESULT BST_FOCUS = 0x0008;

constexpr WORD BN_CLICKED = 0;
constexpr WORD BN_SETFOCUS = 6;
constexpr WORD BN_KILLFOCUS = 7;

namespace controls {
void RegisterButtonClass();
// True for a radio button (automatic or not).
bool IsRadioButton(HWND hwnd);
// The controls of the group `control` belongs to, in tab order: from the nearest WS_GROUP control
// at or before it to the control before the next WS_GROUP one.
std::vector<HWND> GroupOf(HWND control);
} // namespace controls
