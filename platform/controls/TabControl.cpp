/*
 * Implements a tab strip: a row of tabs across the full client width, one of them chosen, with a
 * parting line along the bottom edge, or along the top with TCS_BOTTOM. TabProc keeps a TabState
 * per window. TCM_ messages edit the list and the selection directly, while clicks and arrow keys
 * go through Choose, which asks the parent with TCN_SELCHANGING and reports TCN_SELCHANGE.
 * TabRects recomputes the layout from the current texts and fonts for each paint, hit test and
 * TCM_GETITEMRECT, so no layout is cached.
 */
#include "platform/controls/TabControl.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// image and param are stored and returned, but nothing here draws the image.
struct Tab {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
};

// selection is -1 exactly when there are no tabs: insertion, deletion and TCM_SETCURSEL all keep
// this. pressed is -1 when no tab is held.
struct TabState {
    std::vector<Tab> tabs;
    int selection = -1;
    bool focused = false;
    int pressed = -1;
    // Kept and handed back on request; this code never draws or destroys it.
    HIMAGELIST images = nullptr;
};

// Room beside a tab's text on either side.
int TextPadding() {
    return controls::Scale(6);
}

// The chosen tab is measured and drawn bold, so changing the selection can change every tab's
// width.
HFONT TabFont(HWND hwnd, const TabState& s, int index) {
    return index == s.selection ? controls::ControlFont(controls::FontKind::Bold) : controls::FontOf(hwnd);
}

// Every tab's rectangle. A tab is as wide as its text in the font it is drawn with; the room left
// over is shared out evenly. When the texts do not fit, the short ones keep their width and the
// long ones share what remains equally, so only those are cut.
std::vector<RECT> TabRects(HWND hwnd, const TabState& s) {
    RECT r;
    GetClientRect(hwnd, &r);
    const int n = static_cast<int>(s.tabs.size());
    const int total = std::max(0, static_cast<int>(r.right - r.left));
    std::vector<int> widths(static_cast<size_t>(n));
    int needed = 0;
    for (int i = 0; i < n; ++i) {
        widths[static_cast<size_t>(i)] =
            controls::MeasureText(s.tabs[static_cast<size_t>(i)].text, TabFont(hwnd, s, i)).cx +
            2 * TextPadding();
        needed += widths[static_cast<size_t>(i)];
    }
    if (n > 0 && needed <= total) {
        const int extra = total - needed;
        for (int i = 0; i < n; ++i)
            widths[static_cast<size_t>(i)] += extra * (i + 1) / n - extra * i / n;
    } else if (n > 0) {
        // Tabs narrower than an equal share of what the others leave keep their width; the rest
        // share the remainder.
        std::vector<int> sorted = widths;
        std::sort(sorted.begin(), sorted.end());
        int left = total, shared = n;
        for (int w : sorted) {
            if (w * shared > left)
                break;
            left -= w;
            --shared;
        }
        // shared cannot be 0 here: if every tab kept its width, their sum would fit, which this
        // branch excludes.
        const int cap = left / shared;
        int spare = left - cap * shared; // pixels that do not divide evenly
        for (int& w : widths)
            if (w > cap) {
                // Leftover pixels go one each to the first capped tabs in tab order.
                w = cap + (spare > 0 ? 1 : 0);
                spare = std::max(0, spare - 1);
            }
    }
    std::vector<RECT> rects;
    rects.reserve(static_cast<size_t>(n));
    // Tabs run left to right from the client's left edge, each at full client height.
    int x = r.left;
    for (int w : widths) {
        rects.push_back(RECT{x, r.top, x + w, r.bottom});
        x += w;
    }
    return rects;
}

// Fills the face, draws the parting line, then each tab. The chosen tab's body starts 6 pixels
// from the outer edge and covers the line, with an accent bar along its outer edge and one-pixel
// sides. Other tabs get pressed shading that stops short of the line, and a short divider on the
// right. The chosen tab shows a focus underline while the control has focus.
void Paint(HWND hwnd, const TabState& s) {
    using namespace controls;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const bool bottom = (GetWindowLong(hwnd, GWL_STYLE) & TCS_BOTTOM) != 0;
    FillSolid(dc, r, kFace);
    const int edge = std::max(1, Scale(2));
    // The line that parts the strip from the page, broken by the chosen tab.
    const RECT line = bottom ? RECT{r.left, r.top, r.right, r.top + edge}
                             : RECT{r.left, r.bottom - edge, r.right, r.bottom};
    FillSolid(dc, line, kBorder);
    const std::vector<RECT> rects = TabRects(hwnd, s);
    for (int i = 0; i < static_cast<int>(s.tabs.size()); ++i) {
        const RECT t = rects[static_cast<size_t>(i)];
        const bool chosen = i == s.selection;
        if (chosen) {
            const RECT body = bottom ? RECT{t.left, t.top, t.right, t.bottom - Scale(6)}
                                     : RECT{t.left, t.top + Scale(6), t.right, t.bottom};
            FillSolid(dc, body, GetSysColor(COLOR_WINDOW));
            const RECT accent = bottom ? RECT{body.left, body.bottom - Scale(5), body.right, body.bottom}
                                       : RECT{body.left, body.top, body.right, body.top + Scale(5)};
            FillSolid(dc, accent, kAccent);
            FillSolid(dc, RECT{body.left, body.top, body.left + 1, body.bottom}, kBorder);
            FillSolid(dc, RECT{body.right - 1, body.top, body.right, body.bottom}, kBorder);
        } else {
            if (i == s.pressed)
                FillSolid(
                    dc,
                    RECT{t.left, bottom ? t.top + edge : t.top, t.right, bottom ? t.bottom : t.bottom - edge},
                    kFacePressed);
            // No divider beside the chosen tab, which has its own border, and none after the last
            // tab.
            if (i + 1 != s.selection && i + 1 < static_cast<int>(s.tabs.size()))
                FillSolid(dc, RECT{t.right - 1, t.top + Scale(12), t.right, t.bottom - Scale(12)}, kBorder);
        }
        // The text box is shifted by the same 6 pixels as the chosen body, so texts line up.
        RECT text{t.left + TextPadding(), bottom ? t.top : t.top + Scale(6), t.right - TextPadding(),
                  bottom ? t.bottom - Scale(6) : t.bottom};
        const COLORREF color = !IsWindowEnabled(hwnd) ? kGrayText : chosen ? kText : RGB(80, 88, 98);
        DrawLabel(dc, s.tabs[static_cast<size_t>(i)].text, text,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, TabFont(hwnd, s, i), color);
        if (chosen && s.focused)
            FillSolid(dc,
                      RECT{text.left + Scale(10), text.bottom - Scale(10), text.right - Scale(10),
                           text.bottom - Scale(8)},
                      kAccent);
    }
    EndPaint(hwnd, &ps);
}

// Changes the chosen tab as the user asked; the parent may refuse.
void Choose(HWND hwnd, TabState& s, int index) {
    // Out-of-range indices, such as Left on the first tab giving -1, and the current tab do
    // nothing and send nothing.
    if (index < 0 || index >= static_cast<int>(s.tabs.size()) || index == s.selection)
        return;
    NMHDR nm;
    // A nonzero reply from the parent refuses the change and leaves the selection as it was.
    if (controls::SendNotify(hwnd, nm, TCN_SELCHANGING))
        return;
    s.selection = index;
    InvalidateRect(hwnd, nullptr, FALSE);
    NMHDR done;
    controls::SendNotify(hwnd, done, TCN_SELCHANGE);
}

// Returns -1 outside every tab.
int TabAt(HWND hwnd, const TabState& s, int x, int y) {
    const std::vector<RECT> rects = TabRects(hwnd, s);
    for (int i = 0; i < static_cast<int>(rects.size()); ++i)
        if (controls::PointIn(rects[static_cast<size_t>(i)], x, y))
            return i;
    return -1;
}

LRESULT TabProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TabState* s = controls::StateOf<TabState>(hwnd);
    if (!s && msg != WM_NCCREATE)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    // The tab count before this message changes anything.
    const int n = s ? static_cast<int>(s->tabs.size()) : 0;
    // Read for every message, but meaningful only for the TCM_ messages that take an index.
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    switch (msg) {
    case WM_NCCREATE:
        controls::MakeState<TabState>(hwnd);
        return TRUE;
    case WM_NCDESTROY:
        controls::FreeState<TabState>(hwnd);
        return 0;
    case WM_PAINT:
        Paint(hwnd, *s);
        return 0;
    case WM_SIZE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog to pass Left and Right through to WM_KEYDOWN.
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = msg == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        // May store -1 when the press misses every tab; capture lets the release arrive off the
        // control.
        s->pressed = TabAt(hwnd, *s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        const int pressed = s->pressed;
        s->pressed = -1;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        // Only a release over the same tab that was pressed chooses it.
        if (pressed >= 0 && pressed == TabAt(hwnd, *s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
            Choose(hwnd, *s, pressed);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing capture to another window cancels the press without choosing.
        if (reinterpret_cast<HWND>(lParam) != hwnd && s->pressed >= 0) {
            s->pressed = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        // The arrows do not wrap around at either end.
        if (wParam == VK_LEFT)
            Choose(hwnd, *s, s->selection - 1);
        else if (wParam == VK_RIGHT)
            Choose(hwnd, *s, s->selection + 1);
        return 0;
    case TCM_GETITEMCOUNT:
        return n;
    case TCM_INSERTITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lParam);
        // Returns -1 for a null item or a negative index; an index past the end appends.
        if (!item || index < 0)
            return -1;
        Tab tab;
        if ((item->mask & TCIF_TEXT) && item->pszText)
            tab.text = item->pszText;
        if (item->mask & TCIF_IMAGE)
            tab.image = item->iImage;
        if (item->mask & TCIF_PARAM)
            tab.param = item->lParam;
        const int at = std::min(index, n);
        s->tabs.insert(s->tabs.begin() + at, std::move(tab));
        // The first tab inserted becomes chosen. Inserting at or before the chosen tab bumps the
        // index so the same tab stays chosen.
        if (s->selection < 0)
            s->selection = 0;
        else if (s->selection >= at && n > 0)
            ++s->selection;
        InvalidateRect(hwnd, nullptr, FALSE);
        return at;
    }
    case TCM_SETITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lParam);
        if (!item || index < 0 || index >= n)
            return FALSE;
        Tab& tab = s->tabs[static_cast<size_t>(index)];
        if (item->mask & TCIF_TEXT) {
            std::u16string text = item->pszText ? item->pszText : u"";
            // A positive cchTextMax cuts the stored text to that many characters.
            if (item->cchTextMax > 0 && text.size() > static_cast<size_t>(item->cchTextMax))
                text.resize(static_cast<size_t>(item->cchTextMax));
            tab.text = std::move(text);
        }
        if (item->mask & TCIF_IMAGE)
            tab.image = item->iImage;
        if (item->mask & TCIF_PARAM)
            tab.param = item->lParam;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case TCM_GETITEM: {
        auto* item = reinterpret_cast<TCITEM*>(lParam);
        if (!item || index < 0 || index >= n)
            return FALSE;
        const Tab& tab = s->tabs[static_cast<size_t>(index)];
        // Copies at most cchTextMax - 1 characters plus a terminator. With 4 and "Settings", the
        // buffer gets "Set".
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            const size_t count = std::min<size_t>(tab.text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::copy_n(tab.text.begin(), count, item->pszText);
            item->pszText[count] = 0;
        }
        if (item->mask & TCIF_IMAGE)
            item->iImage = tab.image;
        if (item->mask & TCIF_PARAM)
            item->lParam = tab.param;
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (index < 0 || index >= n)
            return FALSE;
        s->tabs.erase(s->tabs.begin() + index);
        // Deleting the chosen tab chooses the one that moves into its place, or the new last tab,
        // and notifies no one.
        if (s->selection == index)
            s->selection = s->tabs.empty() ? -1 : std::min(index, static_cast<int>(s->tabs.size()) - 1);
        else if (s->selection > index)
            --s->selection;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        s->tabs.clear();
        s->selection = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || index < 0 || index >= n)
            return FALSE;
        *rect = TabRects(hwnd, *s)[static_cast<size_t>(index)];
        return TRUE;
    }
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS:
        // Focus and selection are the same index here.
        return s->selection;
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
        // Bypasses Choose: the parent is neither asked nor told, and the previous index is
        // returned.
        if (index < 0 || index >= n)
            return -1;
        const int old = s->selection;
        s->selection = index;
        InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(s->images);
    case TCM_SETIMAGELIST: {
        const HIMAGELIST old = s->images;
        // Returns the previous list; the control takes no ownership of either.
        s->images = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case TCM_ADJUSTRECT:
        return 0; // the strip is a control of its own: pages lie beside it, not inside it
    default:
        // Everything else goes to the shared control handler.
        return controls::DefControlProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace controls {
void RegisterTabControlClass() {
    RegisterControlClass(WC_TABCONTROL, &TabProc);
}
} // namespace controls
