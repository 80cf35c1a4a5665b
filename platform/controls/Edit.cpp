/*
 * Implements the one-line edit control as a window procedure over a per-window EditState. The
 * state holds the caret, the selection anchor, the horizontal scroll, the password character, the
 * length limit and flags, while the text itself stays in the window's text. Keys and characters
 * flow through OnKey and OnChar, and pen messages through HitCaret. Every edit goes through
 * ReplaceSelection, which rewrites the whole text and collapses the selection. Painting recomputes
 * the pixel x of each caret position from the shown text and scrolls so the caret stays visible.
 * Clipboard keys become WM_COPY, WM_CUT and WM_PASTE sent to the control itself, so keys and sent
 * commands share one path.
 */
#include "platform/controls/Edit.h"

#include "platform/window/WindowServer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Length limit in UTF-16 units, used until EM_LIMITTEXT sets another; EM_LIMITTEXT with 0 restores
// it.
constexpr size_t kDefaultLimit = 30000;

// Per-window state, created on WM_NCCREATE and freed on WM_NCDESTROY. Caret and anchor are UTF-16
// indexes into the window text, and most users clamp them to the current text size before
// indexing.
struct EditState {
    size_t anchor = 0; // selection runs from anchor to caret
    size_t caret = 0;
    int scroll = 0; // pixels of the text scrolled out on the left
    // 0 shows the text as it is; any other value replaces each character on screen and stops
    // copying.
    char16_t passwordChar = 0;
    size_t limit = kDefaultLimit;
    bool focused = false;
    // Set only by user edits through Changed; WM_SETTEXT clears it and EM_SETMODIFY sets it either
    // way.
    bool modified = false;
    bool selecting = false; // pen down
};

DWORD Style(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
}

bool ReadOnly(HWND hwnd) {
    return (Style(hwnd) & ES_READONLY) != 0;
}

// What is drawn and measured: for a password, as many password characters as the text has units,
// so caret positions still line up with text indexes.
std::u16string Shown(const EditState& s, const std::u16string& text) {
    return s.passwordChar ? std::u16string(text.size(), s.passwordChar) : text;
}

// x of every caret position 0..size (text pixels from the text's left edge).
std::vector<int> CaretPositions(const std::u16string& shown, HFONT font) {
    // Entry 0 stays 0; entry i is the width of the first i units, measured on a scratch device
    // context with the control's font selected.
    std::vector<int> xs(shown.size() + 1, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    for (size_t i = 1; i <= shown.size(); ++i) {
        SIZE size{};
        GetTextExtentPoint32(dc, shown.c_str(), static_cast<int>(i), &size);
        xs[i] = size.cx;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return xs;
}

// A UTF-16 low surrogate is the second unit of a pair; Prev and Next step over it so the caret
// never lands inside a pair.
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// One character before i. Example: with a pair at 0..1 and the caret at 2, the step gives 1, a low
// surrogate, so the result is 0; at 0 it stays 0.
size_t Prev(const std::u16string& text, size_t i) {
    if (i == 0)
        return 0;
    --i;
    if (i > 0 && IsLowSurrogate(text[i]))
        --i;
    return i;
}

// One character after i, clamped to the size; from 0 over a pair at 0..1 it returns 2.
size_t Next(const std::u16string& text, size_t i) {
    if (i >= text.size())
        return text.size();
    ++i;
    if (i < text.size() && IsLowSurrogate(text[i]))
        ++i;
    return i;
}

struct Layout {
    RECT field; // inside the border
    RECT text;  // where the text runs
    int padding;
};

// Splits the client area into a border of Scale(2) on every side and a text band with Scale(10) of
// padding left and right; the band keeps the field's full height.
Layout LayOut(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    const int border = controls::Scale(2);
    const int pad = controls::Scale(10);
    Layout l;
    l.field = RECT{r.left + border, r.top + border, r.right - border, r.bottom - border};
    l.text = RECT{l.field.left + pad, l.field.top, l.field.right - pad, l.field.bottom};
    l.padding = pad;
    return l;
}

// Keeps the caret inside the visible part of the text.
void ScrollToCaret(HWND hwnd, EditState& s, const std::vector<int>& xs) {
    const Layout l = LayOut(hwnd);
    const int width = std::max<int>(1, l.text.right - l.text.left);
    const int caretX = xs[std::min(s.caret, xs.size() - 1)];
    // Keeps the caret inside the visible span from scroll to scroll plus width. Example: width
    // 200, caret at 250 and scroll 0 give scroll 50; the caret then moving back to 30 gives scroll
    // 30.
    if (caretX - s.scroll > width)
        s.scroll = caretX - width;
    if (caretX < s.scroll)
        s.scroll = caretX;
    const int total = xs.back();
    // Never scrolls further than the text's end plus a Scale(2) margin for the caret bar; text
    // shorter than the band clamps the scroll to 0.
    s.scroll = std::clamp(s.scroll, 0, std::max(0, total - width + controls::Scale(2)));
}

// Runs only for user edits: marks the text modified, repaints, and sends EN_UPDATE and then
// EN_CHANGE to the parent.
void Changed(HWND hwnd, EditState& s) {
    s.modified = true;
    InvalidateRect(hwnd, nullptr, FALSE);
    controls::NotifyParent(hwnd, EN_UPDATE);
    controls::NotifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection with `insert`; false when nothing changed (limit, read-only).
bool ReplaceSelection(HWND hwnd, EditState& s, std::u16string insert, bool byUser) {
    std::u16string text = GetWindowTextString(hwnd);
    const size_t from = std::min({s.anchor, s.caret, text.size()});
    const size_t to = std::min(std::max(s.anchor, s.caret), text.size());
    // Room left under the limit once the selection is removed. Example: limit 10, text 8 and a
    // selection of 2 give room 4, so a 5-unit insert is cut to 4 and the parent gets EN_MAXTEXT.
    const size_t room = s.limit > text.size() - (to - from) ? s.limit - (text.size() - (to - from)) : 0;
    if (insert.size() > room) {
        insert.resize(room);
        controls::NotifyParent(hwnd, EN_MAXTEXT);
    }
    // An empty insert over an empty selection changes nothing and notifies no one.
    if (insert.empty() && from == to)
        return false;
    text.replace(from, to - from, insert);
    // Calls DefWindowProc directly instead of sending WM_SETTEXT, because this control's
    // WM_SETTEXT handler would reset the caret, the scroll and the modified flag.
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The caret lands right after the inserted text, with no selection left.
    s.caret = s.anchor = from + insert.size();
    if (byUser)
        Changed(hwnd, s);
    else
        InvalidateRect(hwnd, nullptr, FALSE);
    return true;
}

// Collapses the selection onto the new position and repaints.
void MoveCaret(HWND hwnd, EditState& s, size_t to) {
    s.caret = s.anchor = to;
    InvalidateRect(hwnd, nullptr, FALSE);
}

void Paint(HWND hwnd, EditState& s) {
    using namespace controls;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const bool readOnly = ReadOnly(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    // A read-only or disabled field asks the parent for static colours; the returned brush fills
    // the field, and the DC's text colour after the call colours the text.
    HBRUSH brush = ControlColors(hwnd, dc, readOnly || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    const COLORREF textColor = enabled ? GetTextColor(dc) : kGrayText;
    const Layout l = LayOut(hwnd);
    // The border outside the field; the field in the brush the parent chose.
    FillSolid(dc, r, s.focused && !readOnly ? kAccent : kBorder);
    FillRect(dc, &l.field, brush);
    if (s.focused && !readOnly)
        FrameSolid(dc, l.field, kAccent, Scale(1));

    // Caret positions are rebuilt on every paint, and ScrollToCaret updates the stored scroll
    // here, so the scroll follows the caret when the control paints.
    const std::u16string text = Shown(s, GetWindowTextString(hwnd));
    HFONT font = FontOf(hwnd);
    const std::vector<int> xs = CaretPositions(text, font);
    ScrollToCaret(hwnd, s, xs);
    const SIZE line = MeasureText(u"", font);
    // Centres one line of the font vertically in the text band.
    const int top = l.text.top + ((l.text.bottom - l.text.top) - line.cy) / 2;
    int origin = l.text.left - s.scroll;
    const DWORD align = Style(hwnd) & (ES_CENTER | ES_RIGHT);
    const int width = l.text.right - l.text.left;
    // Centre and right alignment apply only while the text fits; longer text is laid out from the
    // left edge minus the scroll.
    if (xs.back() < width && align == ES_CENTER)
        origin = l.text.left + (width - xs.back()) / 2;
    else if (xs.back() < width && align == ES_RIGHT)
        origin = l.text.right - xs.back();

    // Clips to the text band widened by Scale(2) on each side, so the caret bar still shows at
    // either end.
    HRGN clip = CreateRectRgn(l.text.left - Scale(2), l.field.top, l.text.right + Scale(2), l.field.bottom);
    SelectClipRgn(dc, clip);
    const size_t selFrom = std::min(s.anchor, s.caret), selTo = std::max(s.anchor, s.caret);
    // A selection shows while focused, or at any time with ES_NOHIDESEL.
    const bool showSel = selFrom != selTo && (s.focused || (Style(hwnd) & ES_NOHIDESEL));
    RECT all{origin, top, origin + xs.back() + 1, top + line.cy};
    DrawLabel(dc, text, all, DT_SINGLELINE | DT_NOCLIP, font, textColor);
    if (showSel && selTo <= text.size()) {
        // The selection is a filled accent rectangle, then the text drawn again in white with the
        // clip narrowed to that rectangle, so only the selected characters turn white.
        RECT sel{origin + xs[selFrom], top, origin + xs[selTo], top + line.cy};
        FillSolid(dc, sel, kAccent);
        RECT part{origin, top, origin + xs.back() + 1, top + line.cy};
        IntersectClipRect(dc, sel.left, sel.top, sel.right, sel.bottom);
        DrawLabel(dc, text, part, DT_SINGLELINE | DT_NOCLIP, font, RGB(255, 255, 255));
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    // The caret bar is drawn only when no selection shows: at least 2 pixels wide, in the text
    // colour.
    if (s.focused && !readOnly && !showSel) {
        const int x = origin + xs[std::min(s.caret, text.size())];
        FillSolid(dc, RECT{x, top, x + std::max(2, Scale(2)), top + line.cy}, textColor);
    }
    EndPaint(hwnd, &ps);
}

// Maps a pen x to the caret position with the nearest x, counted from the band's left edge plus
// the scroll; on a tie the earlier position wins, because only a strictly smaller distance
// replaces it.
size_t HitCaret(HWND hwnd, EditState& s, int x) {
    const std::u16string text = Shown(s, GetWindowTextString(hwnd));
    const std::vector<int> xs = CaretPositions(text, controls::FontOf(hwnd));
    const Layout l = LayOut(hwnd);
    const int tx = x - l.text.left + s.scroll;
    size_t best = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        if (std::abs(xs[i] - tx) < std::abs(xs[best] - tx))
            best = i;
    return best;
}

// The control characters of the clipboard keys: Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X.
constexpr char16_t kSelectAll = 0x01;
constexpr char16_t kCopy = 0x03;
constexpr char16_t kPaste = 0x16;
constexpr char16_t kCut = 0x18;

// The selected text, with both ends clamped to the current text size.
std::u16string Selected(HWND hwnd, const EditState& s) {
    const std::u16string text = GetWindowTextString(hwnd);
    const size_t from = std::min({s.anchor, s.caret, text.size()});
    const size_t to = std::min(std::max(s.anchor, s.caret), text.size());
    return text.substr(from, to - from);
}

// Copies the selection; a password never leaves the field.
bool CopySelection(HWND hwnd, const EditState& s) {
    const std::u16string selected = Selected(hwnd, s);
    // Nothing is copied for an empty selection or while a password character is set; the false
    // answer then also keeps WM_CUT from deleting.
    if (s.passwordChar || selected.empty())
        return false;
    WindowServer::Instance().SetClipboardText(selected);
    return true;
}

// The field holds one line: a pasted text ends at its first line break (an address copied with
// its line's end pastes as the address).
void PasteText(HWND hwnd, EditState& s, std::u16string text) {
    if (ReadOnly(hwnd))
        return;
    // Example: a pasted "abc", line break, "def" inserts "abc"; a text that starts with a line
    // break inserts nothing.
    const size_t end = text.find_first_of(u"\r\n");
    if (end != std::u16string::npos)
        text.resize(end);
    if (!text.empty())
        ReplaceSelection(hwnd, s, std::move(text), true);
}

// The clipboard characters are handled before the read-only check, so select-all and copy work in
// a read-only field; paste and cut check read-only in their own paths.
void OnChar(HWND hwnd, EditState& s, char16_t ch) {
    switch (ch) {
    case kSelectAll:
        s.anchor = 0;
        s.caret = GetWindowTextString(hwnd).size();
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    case kCopy:
        SendMessage(hwnd, WM_COPY, 0, 0);
        return;
    case kPaste:
        SendMessage(hwnd, WM_PASTE, 0, 0);
        return;
    case kCut:
        SendMessage(hwnd, WM_CUT, 0, 0);
        return;
    default:
        break;
    }
    if (ReadOnly(hwnd))
        return;
    // Backspace with no selection first widens the selection one character to the left, so
    // replacing it removes the character before the caret, a surrogate pair as a whole.
    if (ch == 8) { // Backspace
        if (s.anchor == s.caret) {
            const std::u16string text = GetWindowTextString(hwnd);
            s.anchor = Prev(text, std::min(s.caret, text.size()));
        }
        ReplaceSelection(hwnd, s, u"", true);
        return;
    }
    if (ch < 0x20 || ch == 0x7F)
        return; // Enter, Tab, Escape and other control characters are not text
    // ES_NUMBER admits only ASCII digits; the case styles convert only ASCII letters, and upper
    // case wins when both are set.
    if ((Style(hwnd) & ES_NUMBER) && (ch < u'0' || ch > u'9'))
        return;
    if (Style(hwnd) & ES_UPPERCASE)
        ch = (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
    else if (Style(hwnd) & ES_LOWERCASE)
        ch = (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 32) : ch;
    ReplaceSelection(hwnd, s, std::u16string(1, ch), true);
}

// With a selection, Left and Right collapse it to its left or right end; without one they step one
// character. Every key here collapses the selection, so Shift does not extend it.
void OnKey(HWND hwnd, EditState& s, UINT vk) {
    const std::u16string text = GetWindowTextString(hwnd);
    const size_t caret = std::min(s.caret, text.size());
    switch (vk) {
    case VK_LEFT:
        MoveCaret(hwnd, s, s.anchor != s.caret ? std::min(s.anchor, caret) : Prev(text, caret));
        break;
    case VK_RIGHT:
        MoveCaret(hwnd, s,
                  s.anchor != s.caret ? std::max(std::min(s.anchor, text.size()), caret) : Next(text, caret));
        break;
    case VK_HOME:
        MoveCaret(hwnd, s, 0);
        break;
    case VK_END:
        MoveCaret(hwnd, s, text.size());
        break;
    case VK_INSERT:
        if (GetKeyState(VK_SHIFT) < 0)
            SendMessage(hwnd, WM_PASTE, 0, 0);
        break;
    case VK_DELETE:
        if (ReadOnly(hwnd))
            break;
        // Delete with no selection widens it one character to the right, as Backspace does to the
        // left.
        if (s.anchor == s.caret)
            s.anchor = Next(text, caret);
        ReplaceSelection(hwnd, s, u"", true);
        break;
    default:
        break;
    }
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EditState* s = controls::StateOf<EditState>(hwnd);
    // Until WM_NCCREATE creates the state, every other message goes to DefWindowProc.
    if (!s && msg != WM_NCCREATE)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE: {
        EditState* state = controls::MakeState<EditState>(hwnd);
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // ES_PASSWORD at creation chooses '*' as the password character; EM_SETPASSWORDCHAR can
        // change it later.
        if (static_cast<DWORD>(cs->style) & ES_PASSWORD)
            state->passwordChar = u'*';
        return TRUE;
    }
    case WM_NCDESTROY:
        controls::FreeState<EditState>(hwnd);
        return 0;
    case WM_PAINT:
        Paint(hwnd, *s);
        return 0;
    case WM_SETTEXT: {
        // Text set by the program resets the caret, the selection, the scroll and the modified
        // flag, and sends no EN_CHANGE.
        const LRESULT done = DefWindowProc(hwnd, msg, wParam, lParam);
        s->caret = s->anchor = 0;
        s->scroll = 0;
        s->modified = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        return done;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL; // Up and Down move to the next field
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        controls::NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // Losing the focus drops the selection and keeps the caret where it was.
        s->anchor = s->caret;
        InvalidateRect(hwnd, nullptr, FALSE);
        controls::NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_CHAR:
        OnChar(hwnd, *s, static_cast<char16_t>(wParam));
        return 0;
    case WM_KEYDOWN:
        OnKey(hwnd, *s, static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // A double tap selects the whole text. A single tap places the caret and captures the pen,
        // so dragging moves the caret while the anchor stays at the tap.
        if (msg == WM_LBUTTONDBLCLK) {
            s->anchor = 0;
            s->caret = GetWindowTextString(hwnd).size();
        } else {
            MoveCaret(hwnd, *s, HitCaret(hwnd, *s, GET_X_LPARAM(lParam)));
            s->selecting = true;
            SetCapture(hwnd);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (s->selecting) {
            s->caret = HitCaret(hwnd, *s, GET_X_LPARAM(lParam));
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->selecting) {
            s->selecting = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // A capture lost by any other way also ends the drag.
        s->selecting = false;
        return 0;
    case WM_COPY:
        CopySelection(hwnd, *s);
        return 0;
    case WM_CUT:
        // Cut removes text only after a successful copy, so a read-only field, a password field or
        // an empty selection stays unchanged.
        if (!ReadOnly(hwnd) && CopySelection(hwnd, *s))
            ReplaceSelection(hwnd, *s, u"", true);
        return 0;
    case WM_PASTE:
        PasteText(hwnd, *s, WindowServer::Instance().ClipboardText());
        return 0;
    case WM_MBUTTONDOWN: // the desktop's way: the selection of the other program goes in where clicked
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        MoveCaret(hwnd, *s, HitCaret(hwnd, *s, GET_X_LPARAM(lParam)));
        PasteText(hwnd, *s, WindowServer::Instance().ClipboardText(true));
        return 0;
    case EM_GETSEL: {
        // Reports the selection in order: the pointers get full values, and the answer packs both
        // ends into 16 bits each, clamped to 0xFFFF.
        const DWORD from = static_cast<DWORD>(std::min(s->anchor, s->caret));
        const DWORD to = static_cast<DWORD>(std::max(s->anchor, s->caret));
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = from;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = to;
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<DWORD>(from, 0xFFFF)),
                                             static_cast<WORD>(std::min<DWORD>(to, 0xFFFF))));
    }
    case EM_SETSEL: {
        const size_t size = GetWindowTextString(hwnd).size();
        const auto start = static_cast<intptr_t>(wParam), end = static_cast<intptr_t>(lParam);
        if (start < 0) { // -1: no selection, the caret stays
            s->anchor = s->caret;
        } else {
            s->anchor = std::min<size_t>(static_cast<size_t>(start), size);
            // A negative end selects to the end, so (0, -1) selects everything; both ends are
            // clamped to the text size.
            s->caret = end < 0 ? size : std::min<size_t>(static_cast<size_t>(end), size);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case EM_REPLACESEL:
        ReplaceSelection(hwnd, *s, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", true);
        return 0;
    case EM_GETMODIFY:
        return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        s->modified = wParam != 0;
        return 0;
    case EM_LIMITTEXT:
        // 0 restores the default limit; a lower limit does not shorten text already there.
        s->limit = wParam ? static_cast<size_t>(wParam) : kDefaultLimit;
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(s->limit);
    case EM_SETPASSWORDCHAR: {
        s->passwordChar = static_cast<char16_t>(wParam);
        DWORD style = Style(hwnd);
        // Keeps the ES_PASSWORD style in step with the character, so 0 clears the style.
        style = s->passwordChar ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD);
        SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case EM_GETPASSWORDCHAR:
        return s->passwordChar;
    case EM_SETREADONLY: {
        DWORD style = Style(hwnd);
        // Only the style changes; painting and the edit paths read it each time.
        style = wParam ? (style | ES_READONLY) : (style & ~ES_READONLY);
        SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    default:
        return controls::DefControlProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace controls {
void RegisterEditClass() {
    RegisterControlClass(WC_EDIT, &EditProc);
}
} // namespace controls
