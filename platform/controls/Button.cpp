/*
 * Implements the button window class: push, default push, check box, three-state, radio button and
 * group box, all through one window procedure. Per-window ButtonState is made on WM_NCCREATE and
 * freed on WM_NCDESTROY. Pen and space-key input move that state between tracking and pushed. A
 * release inside the client area, or a space-up while still pushed, runs Click, which advances
 * automatic check states, unchecks the other radio buttons of the group and sends BN_CLICKED to
 * the parent. The button kind is read from the style on every paint and message, so BM_SETSTYLE
 * changes the look with no other bookkeeping.
 */
#include "platform/controls/Button.h"

#include <algorithm>
#include <vector>

namespace {

// Check holds BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE (0, 1, 2), which the modulo cycle in
// Click relies on.
struct ButtonState {
    WPARAM check = BST_UNCHECKED;
    // Pushed is what gets drawn and what arms a space-key click; tracking means the pen press
    // began here and this window took capture.
    bool pushed = false;   // pen down inside
    bool tracking = false; // pen went down on it
    bool focused = false;
};

DWORD Style(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

DWORD Type(HWND hwnd) {
    return Style(hwnd) & BS_TYPEMASK;
}

bool IsCheckType(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

bool IsRadioType(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Word-wrapped text centred vertically in `r`.
void DrawCentredLabel(HDC dc, const std::u16string& text, RECT r, UINT align, HFONT font, COLORREF color) {
    // Width is fixed to the target rect and height starts at zero, so DT_CALCRECT grows the bottom
    // to the wrapped text's height; the memory DC keeps the measuring off the real DC.
    RECT measure{0, 0, r.right - r.left, 0};
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, font);
    DrawText(mem, text.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | align);
    SelectObject(mem, old);
    DeleteDC(mem);
    const int h = measure.bottom - measure.top;
    // A 60-pixel-high rect with 40 pixels of text moves down by 10; text taller than the rect
    // gives zero, so the label never starts above the rect.
    r.top += std::max(0, ((r.bottom - r.top) - h) / 2);
    controls::DrawLabel(dc, text, r, DT_WORDBREAK | align, font, color);
}

void PaintPush(HWND hwnd, HDC dc, const ButtonState& s, const RECT& r) {
    using namespace controls;
    HBRUSH back = ControlColors(hwnd, dc, WM_CTLCOLORBTN);
    FillRect(dc, &r, back);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool def = (Style(hwnd) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    const int line = Scale(2);
    const COLORREF fill = s.pushed ? kAccent : kFace;
    // A default push button keeps the accent border even without focus.
    const COLORREF border = s.focused || def ? kAccent : kBorder;
    RECT box{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    RoundBox(dc, box, Scale(8), fill, border, s.focused ? line * 3 / 2 : line);
    const COLORREF text = !enabled ? kGrayText : s.pushed ? RGB(255, 255, 255) : kText;
    DrawLabel(dc, GetWindowTextString(hwnd), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
              FontOf(hwnd), text);
}

void PaintCheck(HWND hwnd, HDC dc, const ButtonState& s, const RECT& r, bool radio) {
    using namespace controls;
    HBRUSH back = ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &r, back);
    const COLORREF textColor = IsWindowEnabled(hwnd) ? GetTextColor(dc) : kGrayText;
    // The mark is square, capped at the client height so it always fits vertically.
    const int size = std::min<int>(Scale(30), r.bottom - r.top);
    const int line = Scale(2);
    const bool leftText = (Style(hwnd) & BS_LEFTTEXT) != 0;
    const int top = r.top + (r.bottom - r.top - size) / 2;
    RECT mark = leftText ? RECT{r.right - size, top, r.right, top + size}
                         : RECT{r.left, top, r.left + size, top + size};
    const bool on = s.check != BST_UNCHECKED;
    const COLORREF ring = !IsWindowEnabled(hwnd)          ? kGrayText
                          : (on || s.focused || s.pushed) ? kAccent
                                                          : kBorder;
    if (radio) {
        RoundBox(dc, mark, size / 2, s.pushed ? kFacePressed : kField, ring, s.focused ? line * 3 / 2 : line);
        if (on) {
            // The inset is 30% per side, leaving a dot 40% of the ring: size 30 gives inset 9, a
            // 12-pixel dot and radius 6.
            const int inset = size * 3 / 10;
            RoundBox(dc, RECT{mark.left + inset, mark.top + inset, mark.right - inset, mark.bottom - inset},
                     (size - 2 * inset) / 2, ring, ring, 1);
        }
    } else {
        // A checked box is filled with the ring colour so the white tick drawn next stands out.
        const COLORREF fill = s.check == BST_CHECKED ? ring : s.pushed ? kFacePressed : kField;
        RoundBox(dc, mark, Scale(5), fill, ring, s.focused ? line * 3 / 2 : line);
        if (s.check == BST_CHECKED)
            DrawTick(dc, mark, RGB(255, 255, 255));
        else if (s.check == BST_INDETERMINATE)
            FillSolid(dc,
                      RECT{mark.left + size / 4, mark.top + size / 4, mark.right - size / 4,
                           mark.bottom - size / 4},
                      ring);
    }
    const int gap = Scale(12);
    // The label takes the remaining width on the side opposite the mark, kept one gap away from
    // it.
    RECT text = leftText ? RECT{r.left, r.top, mark.left - gap, r.bottom}
                         : RECT{mark.right + gap, r.top, r.right, r.bottom};
    DrawCentredLabel(dc, GetWindowTextString(hwnd), text, leftText ? DT_RIGHT : DT_LEFT, FontOf(hwnd),
                     textColor);
    // The keys act on the focused button: a frame round it shows which one that is.
    if (s.focused)
        FrameSolid(dc, r, kAccent, std::max(1, Scale(2)));
}

void PaintGroup(HWND hwnd, HDC dc, const RECT& r) {
    using namespace controls;
    HBRUSH back = ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
    const std::u16string text = GetWindowTextString(hwnd);
    const SIZE size = MeasureText(text, FontOf(hwnd));
    // The frame starts at half the caption height so its top line runs through the caption's
    // middle.
    const int mid = r.top + size.cy / 2;
    FillRect(dc, &r, back);
    FrameSolid(dc, RECT{r.left, mid, r.right, r.bottom}, kBorder, Scale(2) / 2 + 1);
    if (!text.empty()) {
        // The caption rect is widened by scaled padding and filled with the background to erase
        // the frame line behind the text.
        const RECT label{r.left + Scale(12), r.top, r.left + Scale(24) + size.cx, r.top + size.cy};
        FillRect(dc, &label, back);
        DrawLabel(dc, text, RECT{label.left + Scale(6), label.top, label.right, label.bottom}, DT_SINGLELINE,
                  FontOf(hwnd), IsWindowEnabled(hwnd) ? GetTextColor(dc) : kGrayText);
    }
}

void Paint(HWND hwnd, const ButtonState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const DWORD type = Type(hwnd);
    // Anything not a group box, check type or radio type is painted as a push button, including
    // default push buttons.
    if (type == BS_GROUPBOX)
        PaintGroup(hwnd, dc, r);
    else if (IsCheckType(type))
        PaintCheck(hwnd, dc, s, r, false);
    else if (IsRadioType(type))
        PaintCheck(hwnd, dc, s, r, true);
    else
        PaintPush(hwnd, dc, s, r);
    EndPaint(hwnd, &ps);
}

void SetCheck(HWND hwnd, ButtonState& s, WPARAM check) {
    // Skipping unchanged values avoids a repaint; the radio loop in Click relies on this when
    // sending BM_SETCHECK to buttons already unchecked.
    if (s.check == check)
        return;
    s.check = check;
    InvalidateRect(hwnd, nullptr, FALSE);
}

void Click(HWND hwnd, ButtonState& s) {
    const DWORD type = Type(hwnd);
    if (type == BS_AUTOCHECKBOX)
        SetCheck(hwnd, s, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    else if (type == BS_AUTO3STATE)
        SetCheck(hwnd, s, (s.check + 1) % 3);
    else if (type == BS_AUTORADIOBUTTON) {
        // Other radio buttons are cleared through BM_SETCHECK so each repaints via its own state;
        // non-radio siblings in the group are left alone.
        for (HWND other : controls::GroupOf(hwnd))
            if (other != hwnd && controls::IsRadioButton(other))
                SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
        SetCheck(hwnd, s, BST_CHECKED);
    }
    // Sent for every kind, so the parent must change the state of manual check and radio buttons
    // itself.
    controls::NotifyParent(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, ButtonState& s, bool pushed) {
    if (s.pushed == pushed)
        return;
    s.pushed = pushed;
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ButtonState* s = controls::StateOf<ButtonState>(hwnd);
    // Before WM_NCCREATE or after WM_NCDESTROY there is no state, so messages go straight to the
    // default procedure.
    if (!s && msg != WM_NCCREATE)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE:
        controls::MakeState<ButtonState>(hwnd);
        return TRUE;
    case WM_NCDESTROY:
        controls::FreeState<ButtonState>(hwnd);
        return 0;
    case WM_PAINT:
        Paint(hwnd, *s);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the text first, so the repaint draws the new label.
        const LRESULT done = DefWindowProc(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return done;
    }
    case WM_GETDLGCODE: {
        const DWORD type = Type(hwnd);
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        if (IsRadioType(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        // Plain push buttons report DLGC_UNDEFPUSHBUTTON; other kinds report DLGC_BUTTON alone.
        return DLGC_BUTTON | (type == BS_PUSHBUTTON ? DLGC_UNDEFPUSHBUTTON : 0);
    }
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (GetWindowLong(hwnd, GWL_STYLE) & BS_NOTIFY)
            controls::NotifyParent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // Losing focus cancels a half-done space-key press, so a later key-up elsewhere cannot
        // click.
        SetPushed(hwnd, *s, false);
        InvalidateRect(hwnd, nullptr, FALSE);
        if (GetWindowLong(hwnd, GWL_STYLE) & BS_NOTIFY)
            controls::NotifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Group boxes ignore the pen, so they never take capture or focus.
        if (Type(hwnd) == BS_GROUPBOX)
            return 0;
        s->tracking = true;
        // Capture keeps move and release messages coming while the pen is outside the button.
        SetCapture(hwnd);
        SetFocus(hwnd);
        SetPushed(hwnd, *s, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking) {
            RECT r;
            GetClientRect(hwnd, &r);
            // Dragging out un-pushes the button and dragging back in pushes it again.
            SetPushed(hwnd, *s, controls::PointIn(r, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!s->tracking)
            return 0;
        s->tracking = false;
        ReleaseCapture();
        RECT r;
        GetClientRect(hwnd, &r);
        SetPushed(hwnd, *s, false);
        // GET_X_LPARAM is signed, so releases left of or above the button fall outside and do not
        // click.
        if (controls::PointIn(r, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
            Click(hwnd, *s);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Capture taken by another window ends tracking without a click.
        if (s->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
            s->tracking = false;
            SetPushed(hwnd, *s, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            SetPushed(hwnd, *s, true);
        return 0;
    case WM_KEYUP:
        // Needs pushed still set; a focus loss or BM_SETSTATE in between clears it and suppresses
        // the click.
        if (wParam == VK_SPACE && s->pushed) {
            SetPushed(hwnd, *s, false);
            Click(hwnd, *s);
        }
        return 0;
    case BM_CLICK:
        Click(hwnd, *s);
        return 0;
    case BM_GETCHECK:
        return static_cast<LRESULT>(s->check);
    case BM_SETCHECK:
        if (IsCheckType(Type(hwnd)) || IsRadioType(Type(hwnd)))
            SetCheck(hwnd, *s, wParam > BST_INDETERMINATE ? BST_CHECKED : wParam);
        return 0;
    case BM_GETSTATE:
        return static_cast<LRESULT>(s->check) | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        SetPushed(hwnd, *s, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        // Only the low 16 bits, which hold the button type and BS_ flags, are replaced; the window
        // style bits above stay. A nonzero lParam asks for a redraw.
        const DWORD style = (Style(hwnd) & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFFu);
        SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
        if (lParam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    default:
        return controls::DefControlProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace controls {

void RegisterButtonClass() {
    RegisterControlClass(WC_BUTTON, &ButtonProc);
}

bool IsRadioButton(HWND hwnd) {
    char16_t name[16] = {};
    // The class name is compared as well, so a window of another class with a radio-like style
    // does not count.
    GetClassName(hwnd, name, 16);
    return std::u16string_view(name) == WC_BUTTON && IsRadioType(Type(hwnd));
}

std::vector<HWND> GroupOf(HWND control) {
    const std::vector<HWND> siblings = GetChildWindows(GetParent(control));
    auto it = std::find(siblings.begin(), siblings.end(), control);
    // A control not found among its parent's children forms a group of its own.
    if (it == siblings.end())
        return {control};
    auto first = it;
    // Walks back to the nearest sibling carrying WS_GROUP, the control itself included, or stops
    // at the first sibling.
    while (first != siblings.begin() && !(GetWindowLong(*first, GWL_STYLE) & WS_GROUP))
        --first;
    auto last = it + 1;
    // Stops before the next WS_GROUP sibling: with siblings A(WS_GROUP), B, C, D(WS_GROUP),
    // control C gives A, B, C.
    while (last != siblings.end() && !(GetWindowLong(*last, GWL_STYLE) & WS_GROUP))
        ++last;
    return std::vector<HWND>(first, last);
}

} // namespace controls
