/*
 * Implements a drop-down-list combo box as two window classes that share one ComboState. The field
 * (ComboProc) owns the state with the items, the selection and the open-list bookkeeping. The
 * popup list (ListProc) keeps only the field's handle in its ListState and reaches the shared
 * state through ComboOf. OpenList creates the topmost popup and captures the pen on it; CloseList
 * destroys it, releases capture and, when accepting, commits the hot row through Select. Both the
 * list's pen handling and the field's keys move hot and top, and Redraw repaints both windows.
 */
#include "platform/controls/ComboBox.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr char16_t kListClass[] = u"ComboLBox";
// Cap on the rows the popup shows at once; with more items the list scrolls by dragging and paints
// a thumb.
constexpr int kMaxRows = 7;

// data holds the CB_SETITEMDATA value and starts at 0 for every inserted item.
struct Item {
    std::u16string text;
    LPARAM data = 0;
};

// selection is -1 when nothing is selected; list is non-null only while the popup exists, and hot
// is -1 when no row is highlighted.
struct ComboState {
    std::vector<Item> items;
    int selection = -1;
    bool focused = false;
    bool pressed = false;
    HWND list = nullptr; // the open drop-down list
    int hot = -1;        // the row under the pen or the keys in the open list
    int top = 0;         // first row shown in the open list
    // The pen-down y and the top row at that moment, so a drag scrolls relative to where it began.
    int penDownY = 0;
    int penDownTop = 0;
    bool dragging = false;
};

struct ListState {
    HWND combo = nullptr;
};

// Returns null when the list has no combo yet (during its creation) or the combo window is gone,
// so such list messages fall back to default handling.
ComboState* ComboOf(HWND list) {
    ListState* l = controls::StateOf<ListState>(list);
    return l && IsWindow(l->combo) ? controls::StateOf<ComboState>(l->combo) : nullptr;
}

// Design pixels are at 192 dpi: Scale(46) is 46 at 192 dpi and 23 at 96 dpi.
int RowHeight() {
    return controls::Scale(46);
}

void Redraw(HWND hwnd, ComboState& s) {
    InvalidateRect(hwnd, nullptr, FALSE);
    if (s.list)
        InvalidateRect(s.list, nullptr, FALSE);
}

// The prefix search of CB_FINDSTRING: from the item after `start` round to it; exact with `exact`.
int Find(const ComboState& s, int start, std::u16string_view text, bool exact) {
    // With items Apple, Banana, Avocado, start 0 and text "a", the search checks Banana, then
    // Avocado, and returns 2. A start of -1 or out of range begins at item 0; an in-range start is
    // itself checked last.
    const int n = static_cast<int>(s.items.size());
    if (n == 0)
        return static_cast<int>(CB_ERR);
    const int first = start < 0 || start >= n ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        const std::u16string_view item = s.items[static_cast<size_t>(i)].text;
        if (exact ? EqualsNoCase(item, text)
                  : item.size() >= text.size() && EqualsNoCase(item.substr(0, text.size()), text))
            return i;
    }
    return static_cast<int>(CB_ERR);
}

void CloseList(HWND hwnd, ComboState& s, bool accept);

// Reselecting the current index does nothing, so no CBN_SELCHANGE is sent; index -1 clears the
// field text.
void Select(HWND hwnd, ComboState& s, int index, bool notify) {
    if (index == s.selection)
        return;
    s.selection = index;
    const std::u16string text = index >= 0 ? s.items[static_cast<size_t>(index)].text : u"";
    // DefWindowProc stores the text directly, without passing it through ComboProc.
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    Redraw(hwnd, s);
    if (notify)
        controls::NotifyParent(hwnd, CBN_SELCHANGE);
}

void PaintField(HWND hwnd, ComboState& s) {
    using namespace controls;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const bool enabled = IsWindowEnabled(hwnd);
    // The parent may set the text colour and brush through WM_CTLCOLOREDIT; when the control is
    // disabled the parent's text colour is replaced by gray.
    HBRUSH brush = ControlColors(hwnd, dc, WM_CTLCOLOREDIT);
    const COLORREF textColor = enabled ? GetTextColor(dc) : kGrayText;
    const bool active = s.focused || s.list;
    const int border = Scale(2);
    FillSolid(dc, r, active ? kAccent : kBorder);
    RECT field{r.left + border, r.top + border, r.right - border, r.bottom - border};
    FillRect(dc, &field, brush);
    // The arrow button is Scale(44) wide but never more than a third of the field, so narrow
    // fields keep room for text.
    const int button = std::min<int>(Scale(44), (field.right - field.left) / 3);
    RECT arrow{field.right - button, field.top, field.right, field.bottom};
    FillSolid(dc, arrow, s.pressed || s.list ? kFacePressed : kFace);
    FillSolid(dc, RECT{arrow.left, arrow.top, arrow.left + std::max(1, Scale(1)), arrow.bottom}, kBorder);
    const int inset = Scale(12);
    // The popup's GWL_USERDATA is 1 when OpenList placed it above the field, and then the arrow
    // points up.
    DrawArrow(dc, RECT{arrow.left + inset, arrow.top + inset, arrow.right - inset, arrow.bottom - inset},
              s.list && GetWindowLong(s.list, GWL_USERDATA) ? Arrow::Up : Arrow::Down,
              enabled ? RGB(70, 78, 88) : kGrayText);
    RECT text{field.left + Scale(10), field.top, arrow.left - Scale(6), field.bottom};
    if (s.selection >= 0)
        DrawLabel(dc, s.items[static_cast<size_t>(s.selection)].text, text,
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, FontOf(hwnd), textColor);
    EndPaint(hwnd, &ps);
}

// For example, 3 items give 3 rows and 20 items give 7.
int VisibleRows(const ComboState& s) {
    return std::min<int>(kMaxRows, static_cast<int>(s.items.size()));
}

void PaintList(HWND list) {
    using namespace controls;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(list, &ps);
    RECT r;
    GetClientRect(list, &r);
    ListState* l = StateOf<ListState>(list);
    ComboState* s = ComboOf(list);
    FillSolid(dc, r, kAccent);
    const int border = Scale(2);
    RECT inner{r.left + border, r.top + border, r.right - border, r.bottom - border};
    FillSolid(dc, inner, kField);
    if (s && l) {
        const int rowH = RowHeight();
        HFONT font = FontOf(l->combo);
        for (int row = 0; row < VisibleRows(*s); ++row) {
            const int i = s->top + row;
            if (i >= static_cast<int>(s->items.size()))
                break;
            // Row rectangles start at the inner top; RowAt uses the same layout, offset by the
            // border, to map a pen y back to an item.
            RECT rr{inner.left, inner.top + row * rowH, inner.right, inner.top + (row + 1) * rowH};
            const bool hot = i == s->hot;
            if (hot)
                FillSolid(dc, rr, kAccent);
            else if (row > 0)
                FillSolid(dc, RECT{rr.left + Scale(10), rr.top, rr.right - Scale(10), rr.top + 1},
                          RGB(230, 233, 237));
            RECT tr{rr.left + Scale(12), rr.top, rr.right - Scale(12), rr.bottom};
            DrawLabel(
                dc, s->items[static_cast<size_t>(i)].text, tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
                i == s->selection ? ControlFont(FontKind::Bold) : font, hot ? RGB(255, 255, 255) : kText);
        }
        // Where the shown rows lie among all of them.
        const int n = static_cast<int>(s->items.size());
        if (n > kMaxRows) {
            const int h = inner.bottom - inner.top;
            // The thumb's top and height are the shown rows' share of all items: with 20 items and
            // top at its maximum of 13, the thumb spans from 13/20 to 20/20 of the height,
            // reaching the bottom exactly.
            const int barTop = inner.top + h * s->top / n;
            const int barH = std::max(Scale(16), h * kMaxRows / n);
            FillSolid(dc, RECT{inner.right - Scale(6), barTop, inner.right - Scale(2), barTop + barH},
                      kThumb);
        }
    }
    EndPaint(list, &ps);
}

// Scrolls just far enough to show the hot row, then clamps top to 0 through items minus rows.
// Example: 7 rows, top 0, hot 10 gives top 4.
void EnsureHotShown(ComboState& s) {
    const int rows = VisibleRows(s);
    if (s.hot >= 0 && s.hot < s.top)
        s.top = s.hot;
    if (s.hot >= s.top + rows)
        s.top = s.hot - rows + 1;
    s.top = std::clamp(s.top, 0, std::max(0, static_cast<int>(s.items.size()) - rows));
}

void OpenList(HWND hwnd, ComboState& s) {
    // Does nothing when the list is already open or there are no items, so an empty combo never
    // shows a popup.
    if (s.list || s.items.empty())
        return;
    controls::NotifyParent(hwnd, CBN_DROPDOWN);
    RECT field;
    GetWindowRect(hwnd, &field);
    const int border = controls::Scale(2);
    const int height = VisibleRows(s) * RowHeight() + 2 * border;
    const int screenH = GetSystemMetrics(SM_CYSCREEN);
    // The popup overlaps the field's bottom border by one border width. It moves above only when
    // it would run off the bottom of the screen and fits above; after that it is clamped onto the
    // screen.
    int top = field.bottom - border;
    bool above = false;
    if (top + height > screenH && field.top - height + border >= 0) {
        top = field.top - height + border;
        above = true;
    }
    top = std::max(0, std::min(top, screenH - height));
    HWND owner = hwnd;
    // A popup is owned by the top-level ancestor, reached by climbing parents while WS_CHILD is
    // set.
    while (GetWindowLong(owner, GWL_STYLE) & WS_CHILD)
        owner = GetParent(owner);
    s.hot = s.selection;
    s.top = 0;
    EnsureHotShown(s);
    // Example: 20 items with selection 10 give top 4 from EnsureHotShown, then clamp(10 - 3, 0,
    // 13) = 7, which puts row 10 in the middle. A selection already shown with top 0 is left as it
    // is.
    if (s.hot >= 0 && s.top > 0) // the selection in the middle of the list when it can be
        s.top = std::clamp(s.hot - VisibleRows(s) / 2, 0, static_cast<int>(s.items.size()) - VisibleRows(s));
    s.list = CreateWindowEx(WS_EX_TOPMOST, kListClass, u"", WS_POPUP, field.left, top,
                            field.right - field.left, height, owner, nullptr, nullptr, nullptr);
    if (!s.list)
        return;
    // The list's state is made at WM_NCCREATE, so its combo can be set only after CreateWindowEx
    // returns.
    if (ListState* l = controls::StateOf<ListState>(s.list))
        l->combo = hwnd;
    SetWindowLong(s.list, GWL_USERDATA, above ? 1 : 0);
    // SW_SHOWNA shows the popup without activating it, so the focus and keys stay with the field;
    // capture sends taps outside the popup to ListProc, which closes it.
    ShowWindow(s.list, SW_SHOWNA);
    SetCapture(s.list);
    Redraw(hwnd, s);
}

void CloseList(HWND hwnd, ComboState& s, bool accept) {
    if (!s.list)
        return;
    HWND list = s.list;
    // s.list is cleared before releasing capture and destroying, so the WM_CAPTURECHANGED this
    // causes sees a closed list and does not call CloseList again.
    s.list = nullptr;
    if (GetCapture() == list)
        ReleaseCapture();
    DestroyWindow(list);
    const int chosen = s.hot;
    s.hot = -1;
    // The hot row is committed only when accepting, and Select sends CBN_SELCHANGE only if it
    // differs; CBN_CLOSEUP follows in every case.
    if (accept && chosen >= 0)
        Select(hwnd, s, chosen, true);
    Redraw(hwnd, s);
    controls::NotifyParent(hwnd, CBN_CLOSEUP);
}

int RowAt(const ComboState& s, int y) {
    const int border = controls::Scale(2);
    if (y < border)
        return -1;
    // Example at 96 dpi: border 1, row height 23, y 50 gives row 49 / 23 = 2, so item top + 2. The
    // border and rows past the last shown item give -1.
    const int row = (y - border) / RowHeight();
    const int i = s.top + row;
    return row < VisibleRows(s) && i < static_cast<int>(s.items.size()) ? i : -1;
}

LRESULT ListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // These messages are handled before looking up the combo, because they come while the link to
    // the combo is missing.
    case WM_NCCREATE:
        controls::MakeState<ListState>(list);
        return TRUE;
    case WM_NCDESTROY:
        controls::FreeState<ListState>(list);
        return 0;
    case WM_PAINT:
        PaintList(list);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    ComboState* s = ComboOf(list);
    ListState* l = controls::StateOf<ListState>(list);
    if (!s || !l)
        return DefWindowProc(list, msg, wParam, lParam);
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    RECT r;
    GetClientRect(list, &r);
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // With capture, a tap anywhere reaches the list; a tap outside it closes the list without
        // choosing.
        if (!controls::PointIn(r, x, y)) {
            CloseList(l->combo, *s, false);
            return 0;
        }
        s->penDownY = y;
        s->penDownTop = s->top;
        s->dragging = false;
        s->hot = RowAt(*s, y);
        InvalidateRect(list, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (!(wParam & MK_LBUTTON))
            return 0;
        // A drag starts only after the pen moves more than SM_CYDRAG and only when there are more
        // items than kMaxRows.
        if (!s->dragging && std::abs(y - s->penDownY) > GetSystemMetrics(SM_CYDRAG) &&
            static_cast<int>(s->items.size()) > kMaxRows)
            s->dragging = true;
        if (s->dragging) {
            // Moving the pen up scrolls forward: with pen-down y 100, y 40 and row height 23, (100
            // - 40) / 23 = 2 rows.
            const int rows = (s->penDownY - y) / RowHeight();
            s->top = std::clamp(s->penDownTop + rows, 0,
                                std::max(0, static_cast<int>(s->items.size()) - VisibleRows(*s)));
            s->hot = -1;
        } else {
            s->hot = controls::PointIn(r, x, y) ? RowAt(*s, y) : -1;
        }
        InvalidateRect(list, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP:
        // A release that ends a drag chooses nothing; otherwise a release on a row accepts it, and
        // a release on the border leaves the list open.
        if (s->dragging) {
            s->dragging = false;
            return 0;
        }
        if (controls::PointIn(r, x, y) && RowAt(*s, y) >= 0) {
            s->hot = RowAt(*s, y);
            CloseList(l->combo, *s, true);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken by another window closes the list without choosing.
        if (reinterpret_cast<HWND>(lParam) != list && s->list == list)
            CloseList(l->combo, *s, false);
        return 0;
    default:
        return DefWindowProc(list, msg, wParam, lParam);
    }
}

void OnKey(HWND hwnd, ComboState& s, UINT vk) {
    const int n = static_cast<int>(s.items.size());
    // While the list is open, arrows move only the hot row, not the selection: from hot -1, both
    // Up and Down reach row 0. Enter and Space accept, Escape cancels, and other keys are ignored.
    if (s.list) {
        switch (vk) {
        case VK_UP:
            s.hot = std::max(0, s.hot - 1);
            break;
        case VK_DOWN:
            s.hot = std::min(n - 1, s.hot + 1);
            break;
        case VK_RETURN:
        case VK_SPACE:
            CloseList(hwnd, s, true);
            return;
        case VK_ESCAPE:
            CloseList(hwnd, s, false);
            return;
        default:
            return;
        }
        EnsureHotShown(s);
        InvalidateRect(s.list, nullptr, FALSE);
        return;
    }
    if (vk == VK_SPACE) {
        OpenList(hwnd, s);
    } else if (vk == VK_UP && n > 0) {
        // When closed, arrows select at once and notify: Up with no selection (-1) selects item 0,
        // and moves stop at the ends.
        Select(hwnd, s, std::max(0, s.selection - 1), true);
    } else if (vk == VK_DOWN && n > 0) {
        Select(hwnd, s, std::min(n - 1, s.selection + 1), true);
    }
}

int Insert(HWND hwnd, ComboState& s, int index, LPCWSTR text) {
    std::u16string value = text ? text : u"";
    // With CBS_SORT the given index is ignored and the item goes after every item whose lowercased
    // text is less or equal, so equal texts keep the order in which they were added.
    if (GetWindowLong(hwnd, GWL_STYLE) & CBS_SORT) {
        index = 0;
        while (index < static_cast<int>(s.items.size()) &&
               MakeLower(s.items[static_cast<size_t>(index)].text) <= MakeLower(value))
            ++index;
    }
    // A negative or too-large index appends; CB_ADDSTRING passes -1 for this.
    if (index < 0 || index > static_cast<int>(s.items.size()))
        index = static_cast<int>(s.items.size());
    s.items.insert(s.items.begin() + index, Item{std::move(value), 0});
    // Items at or after the insertion point shift down one, so the selection index follows the
    // same item.
    if (s.selection >= index)
        ++s.selection;
    Redraw(hwnd, s);
    return index;
}

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ComboState* s = controls::StateOf<ComboState>(hwnd);
    // State exists from WM_NCCREATE to WM_NCDESTROY; any other message outside that span goes to
    // DefWindowProc.
    if (!s && msg != WM_NCCREATE)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    const int n = s ? static_cast<int>(s->items.size()) : 0;
    // The intptr_t cast makes a wParam of -1 negative, so it fails the check rather than becoming
    // a huge index.
    auto valid = [n](WPARAM i) { return static_cast<intptr_t>(i) >= 0 && static_cast<intptr_t>(i) < n; };
    switch (msg) {
    case WM_NCCREATE:
        controls::MakeState<ComboState>(hwnd);
        return TRUE;
    case WM_DESTROY:
        // The popup is closed while the field still exists, so CBN_CLOSEUP can still be sent.
        CloseList(hwnd, *s, false);
        return 0;
    case WM_NCDESTROY:
        controls::FreeState<ComboState>(hwnd);
        return 0;
    case WM_PAINT:
        PaintField(hwnd, *s);
        return 0;
    case WM_ENABLE:
        if (!wParam)
            CloseList(hwnd, *s, false);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        // While the list is open the control asks for every key, so Enter, Escape and Space reach
        // OnKey instead of the dialog.
        return s->list ? DLGC_WANTALLKEYS | DLGC_WANTARROWS : DLGC_WANTARROWS;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        controls::NotifyParent(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        CloseList(hwnd, *s, false);
        InvalidateRect(hwnd, nullptr, FALSE);
        controls::NotifyParent(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        if (s->list)
            CloseList(hwnd, *s, false);
        else
            OpenList(hwnd, *s);
        return 0;
    case WM_KEYDOWN:
        OnKey(hwnd, *s, static_cast<UINT>(wParam));
        return 0;
    case WM_CHAR: {
        // A typed character selects the next item that begins with it.
        const char16_t ch = static_cast<char16_t>(wParam);
        // Control characters are ignored. Searching after the current selection makes repeated
        // presses of a letter cycle through the items that begin with it.
        if (ch < 0x20)
            return 0;
        const int found = Find(*s, s->selection, std::u16string(1, ch), false);
        if (found != CB_ERR)
            Select(hwnd, *s, found, true);
        return 0;
    }
    case WM_SETTEXT:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    case CB_ADDSTRING:
        return Insert(hwnd, *s, -1, reinterpret_cast<LPCWSTR>(lParam));
    case CB_INSERTSTRING:
        // Only indexes above the count are rejected here; a negative index reaches Insert, which
        // appends.
        if (static_cast<intptr_t>(wParam) > n)
            return CB_ERR;
        return Insert(hwnd, *s, static_cast<int>(static_cast<intptr_t>(wParam)),
                      reinterpret_cast<LPCWSTR>(lParam));
    case CB_DELETESTRING: {
        if (!valid(wParam))
            return CB_ERR;
        const int i = static_cast<int>(wParam);
        // The list is closed first because hot and top hold indexes that the erase would shift.
        CloseList(hwnd, *s, false);
        s->items.erase(s->items.begin() + i);
        // Deleting the selected item clears the selection without CBN_SELCHANGE; the result is the
        // number of items left.
        if (s->selection == i)
            Select(hwnd, *s, -1, false);
        else if (s->selection > i)
            --s->selection;
        Redraw(hwnd, *s);
        return static_cast<LRESULT>(s->items.size());
    }
    case CB_RESETCONTENT:
        CloseList(hwnd, *s, false);
        s->items.clear();
        Select(hwnd, *s, -1, false);
        Redraw(hwnd, *s);
        return CB_OKAY;
    case CB_GETCOUNT:
        return n;
    case CB_GETCURSEL:
        return s->selection;
    case CB_SETCURSEL:
        // An out-of-range index, such as -1, clears the selection and returns CB_ERR; neither case
        // notifies the parent.
        if (!valid(wParam)) {
            Select(hwnd, *s, -1, false);
            return CB_ERR;
        }
        Select(hwnd, *s, static_cast<int>(wParam), false);
        return s->selection;
    case CB_GETLBTEXT: {
        // The caller's buffer must hold the text plus a terminator (CB_GETLBTEXTLEN + 1
        // characters); the result is the length without the terminator.
        if (!valid(wParam) || !lParam)
            return CB_ERR;
        const std::u16string& text = s->items[wParam].text;
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = 0;
        return static_cast<LRESULT>(text.size());
    }
    case CB_GETLBTEXTLEN:
        return valid(wParam) ? static_cast<LRESULT>(s->items[wParam].text.size()) : CB_ERR;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        if (!lParam)
            return CB_ERR;
        // wParam is the item after which the search starts; -1 starts at item 0 and covers every
        // item.
        return Find(*s, static_cast<int>(static_cast<intptr_t>(wParam)), reinterpret_cast<LPCWSTR>(lParam),
                    msg == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
        if (!lParam)
            return CB_ERR;
        const int found = Find(*s, static_cast<int>(static_cast<intptr_t>(wParam)),
                               reinterpret_cast<LPCWSTR>(lParam), false);
        // Unlike a tap, a key or a typed character, this selection sends no notification.
        if (found != CB_ERR)
            Select(hwnd, *s, found, false);
        return found;
    }
    case CB_GETITEMDATA:
        return valid(wParam) ? s->items[wParam].data : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid(wParam))
            return CB_ERR;
        s->items[wParam].data = lParam;
        return CB_OKAY;
    case CB_SHOWDROPDOWN:
        if (wParam)
            OpenList(hwnd, *s);
        else
            CloseList(hwnd, *s, false);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s->list ? TRUE : FALSE;
    default:
        return controls::DefControlProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace controls {
void RegisterComboBoxClass() {
    // Both classes are registered together, because OpenList creates the list class by name.
    RegisterControlClass(WC_COMBOBOX, &ComboProc);
    RegisterControlClass(kListClass, &ListProc);
}
} // namespace controls
