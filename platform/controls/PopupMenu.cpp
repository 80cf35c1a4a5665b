/*
 * Shows a menu as a stack of topmost popup windows, one Level per open menu, all sharing one
 * Tracking record that each window reaches through its GWL_USERDATA. TrackPopupMenuEx reads the
 * menu into rows, makes the first window, gives it focus and capture, and runs a modal loop until
 * Tracking.done is set or that window is gone. Pen and key input arrive at PopupProc, which
 * hit-tests the levels deepest first, moves the highlight, opens deeper levels through OpenSub and
 * records a choice through Choose. Afterwards every window is destroyed, the focus goes back, and
 * the chosen id is returned or posted as WM_COMMAND.
 */
#include "platform/controls/PopupMenu.h"

#include "platform/controls/DialogBox.h"

#include <algorithm>
#include <memory>

namespace {

constexpr char16_t kPopupClass[] = u"PopupMenu";

// RowTop, RowAt, MeasureLevel and PaintLevel all take heights from these two helpers, so drawing
// and hit-testing stay in step.
int RowHeight() {
    return controls::Scale(48);
}

int SeparatorHeight() {
    return controls::Scale(14);
}

// One open menu: its handle, the rows read from it, its window, and the highlighted row (-1 for
// none).
struct Level {
    HMENU menu = nullptr;
    std::vector<controls::MenuEntry> rows;
    HWND window = nullptr;
    int hot = -1;
};

// levels[0] is the root menu, and each later entry is a submenu opened from a row of the entry
// before it. done ends the modal loop; chosen stays 0 unless a command row is picked.
struct Tracking {
    std::vector<Level> levels;
    bool done = false;
    UINT chosen = 0;
};

// The top of a row is a 6-unit margin plus the heights of all rows before it; at scale 1, row 2
// after a command and a separator starts at 6+48+14=68. Passing rows.size() gives the bottom of
// the last row.
int RowTop(const Level& level, int row) {
    int y = controls::Scale(6);
    for (int i = 0; i < row; ++i)
        y += level.rows[static_cast<size_t>(i)].separator ? SeparatorHeight() : RowHeight();
    return y;
}

// Gives -1 for the margins, for a separator and for any point below the last row, so callers treat
// those as no row.
int RowAt(const Level& level, int y) {
    for (int i = 0; i < static_cast<int>(level.rows.size()); ++i) {
        const int top = RowTop(level, i);
        const int h = level.rows[static_cast<size_t>(i)].separator ? SeparatorHeight() : RowHeight();
        if (y >= top && y < top + h)
            return level.rows[static_cast<size_t>(i)].separator ? -1 : i;
    }
    return -1;
}

// The width is at least 220 units, or the widest label plus 100 units for the tick gutter and
// arrow. Width and height are both capped at the screen size, so a menu too long for the screen is
// cut off, not scrolled.
SIZE MeasureLevel(const Level& level) {
    int width = controls::Scale(220);
    for (const controls::MenuEntry& e : level.rows)
        if (!e.separator)
            width = std::max<int>(width, controls::MeasureText(e.text, controls::ControlFont()).cx +
                                             controls::Scale(100));
    width = std::min(width, GetSystemMetrics(SM_CXSCREEN));
    const int height = RowTop(level, static_cast<int>(level.rows.size())) + controls::Scale(6);
    return SIZE{width, std::min(height, GetSystemMetrics(SM_CYSCREEN))};
}

void PaintLevel(HWND hwnd) {
    using namespace controls;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    // Several windows share one Tracking, so each window finds its own level by matching its
    // handle.
    auto* t = reinterpret_cast<Tracking*>(GetWindowLong(hwnd, GWL_USERDATA));
    FillSolid(dc, r, RGB(120, 128, 140));
    FillSolid(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kField);
    const Level* level = nullptr;
    if (t)
        for (const Level& l : t->levels)
            if (l.window == hwnd)
                level = &l;
    if (level) {
        const int gutter = Scale(44);
        for (int i = 0; i < static_cast<int>(level->rows.size()); ++i) {
            const MenuEntry& e = level->rows[static_cast<size_t>(i)];
            const int top = RowTop(*level, i);
            if (e.separator) {
                const int mid = top + SeparatorHeight() / 2;
                FillSolid(dc, RECT{r.left + Scale(12), mid, r.right - Scale(12), mid + std::max(1, Scale(1))},
                          RGB(214, 219, 225));
                continue;
            }
            const RECT row{r.left + Scale(4), top, r.right - Scale(4), top + RowHeight()};
            // A greyed row never shows highlighted, even when hot points at it.
            const bool hot = i == level->hot && !e.grayed;
            if (hot)
                RoundBox(dc, row, Scale(6), kAccent, kAccent, 1);
            const COLORREF color = e.grayed ? kGrayText : hot ? RGB(255, 255, 255) : kText;
            if (e.checked) {
                const int box = Scale(24);
                const RECT mark{row.left + (gutter - box) / 2, top + (RowHeight() - box) / 2,
                                row.left + (gutter - box) / 2 + box, top + (RowHeight() - box) / 2 + box};
                DrawTick(dc, mark, color);
            }
            RECT text{row.left + gutter, top, row.right - Scale(36), top + RowHeight()};
            DrawLabel(dc, e.text, text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, ControlFont(), color);
            if (e.popup) {
                const int a = Scale(16);
                DrawArrow(dc,
                          RECT{row.right - Scale(28), top + (RowHeight() - a) / 2, row.right - Scale(12),
                               top + (RowHeight() - a) / 2 + a},
                          Arrow::Right, color);
            }
        }
    }
    EndPaint(hwnd, &ps);
}

// Destroys the windows of the level at index depth and of every deeper level, deepest first, and
// drops them; depth 0 closes the whole menu.
void CloseFrom(Tracking& t, size_t depth) {
    while (t.levels.size() > depth) {
        if (IsWindow(t.levels.back().window))
            DestroyWindow(t.levels.back().window);
        t.levels.pop_back();
    }
}

// (x, y) is an anchor: the TPM flags choose which edge or centre of the panel lies on it. The
// panel is then kept on screen, and pinned to 0 when larger than the screen. The window stores &t,
// so t must outlive it.
HWND MakeLevelWindow(Tracking& t, const Level& level, int x, int y, UINT flags, HWND owner) {
    const SIZE size = MeasureLevel(level);
    if (flags & TPM_RIGHTALIGN)
        x -= size.cx;
    else if (flags & TPM_CENTERALIGN)
        x -= size.cx / 2;
    if (flags & TPM_BOTTOMALIGN)
        y -= size.cy;
    else if (flags & TPM_VCENTERALIGN)
        y -= size.cy / 2;
    x = std::clamp<int>(x, 0, std::max<int>(0, GetSystemMetrics(SM_CXSCREEN) - size.cx));
    y = std::clamp<int>(y, 0, std::max<int>(0, GetSystemMetrics(SM_CYSCREEN) - size.cy));
    HWND hwnd = CreateWindowEx(WS_EX_TOPMOST, kPopupClass, u"", WS_POPUP, x, y, size.cx, size.cy, owner,
                               nullptr, nullptr, nullptr);
    if (hwnd)
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&t));
    return hwnd;
}

// Opens the submenu of a row beside its parent. Nothing happens when the row is no enabled popup,
// or when its submenu is already the next level. Otherwise deeper levels close first, so only one
// chain is open; an empty submenu leaves no new level.
void OpenSub(Tracking& t, size_t depth, int row) {
    const controls::MenuEntry entry = t.levels[depth].rows[static_cast<size_t>(row)];
    if (!entry.popup || entry.grayed)
        return;
    if (t.levels.size() > depth + 1 && t.levels[depth + 1].menu == entry.popup)
        return;
    CloseFrom(t, depth + 1);
    Level sub;
    sub.menu = entry.popup;
    sub.rows = controls::ReadMenu(entry.popup);
    if (sub.rows.empty())
        return;
    // Taken before the list grows: a new level may move the others.
    const HWND parentWindow = t.levels[depth].window;
    RECT pr;
    GetWindowRect(parentWindow, &pr);
    const SIZE size = MeasureLevel(sub);
    // Subtracting the 6-unit margin puts the submenu's first row level with the row that opened
    // it.
    const int top = pr.top + RowTop(t.levels[depth], row) - controls::Scale(6);
    // The submenu overlaps its parent's right edge by 8 units; if it would run off the screen, it
    // goes to the left of the parent instead, never past x = 0.
    int x = pr.right - controls::Scale(8);
    if (x + size.cx > GetSystemMetrics(SM_CXSCREEN))
        x = std::max<int>(0, pr.left + controls::Scale(8) - size.cx);
    t.levels.push_back(std::move(sub));
    // The windows hold &t rather than a pointer to a Level, so later growth of levels cannot leave
    // them with a stale pointer.
    Level& added = t.levels.back();
    added.window = MakeLevelWindow(t, added, x, top, 0, parentWindow);
    // SW_SHOWNA shows the submenu without activating it, so focus and capture stay on the root
    // window.
    if (added.window)
        ShowWindow(added.window, SW_SHOWNA);
}

// The level whose window lies under a screen point, deepest first; -1 for none.
int LevelAt(const Tracking& t, POINT screen) {
    for (int i = static_cast<int>(t.levels.size()) - 1; i >= 0; --i) {
        RECT r;
        if (GetWindowRect(t.levels[static_cast<size_t>(i)].window, &r) &&
            controls::PointIn(r, screen.x, screen.y))
            return i;
    }
    return -1;
}

// A greyed row is ignored. A popup row opens its submenu and keeps the menu open. A command row
// records its id and ends the loop.
void Choose(Tracking& t, size_t depth, int row) {
    const controls::MenuEntry& e = t.levels[depth].rows[static_cast<size_t>(row)];
    if (e.grayed)
        return;
    if (e.popup) {
        OpenSub(t, depth, row);
        return;
    }
    t.chosen = e.id;
    t.done = true;
}

void SetHot(Tracking& t, size_t depth, int row) {
    Level& level = t.levels[depth];
    if (level.hot != row) {
        level.hot = row;
        InvalidateRect(level.window, nullptr, FALSE);
    }
}

// Keys act on the deepest open level. step moves the highlight round the ends and skips
// separators. From no highlight, Down lands on row 0: with n=4, (-1+1+4)%4=0. From row 0, Up lands
// on row 3: (0-1+4)%4=3.
void OnKey(Tracking& t, UINT vk) {
    const size_t depth = t.levels.size() - 1;
    Level& level = t.levels[depth];
    const int n = static_cast<int>(level.rows.size());
    auto step = [&](int dir) {
        int row = level.hot;
        for (int k = 0; k < n; ++k) {
            row = (row + dir + n) % n;
            if (!level.rows[static_cast<size_t>(row)].separator)
                break;
        }
        SetHot(t, depth, row);
    };
    switch (vk) {
    case VK_UP:
        step(-1);
        break;
    case VK_DOWN:
        step(1);
        break;
    // Right opens the highlighted row's submenu and highlights that submenu's first row.
    case VK_RIGHT:
        if (level.hot >= 0 && level.rows[static_cast<size_t>(level.hot)].popup) {
            OpenSub(t, depth, level.hot);
            if (t.levels.size() > depth + 1)
                SetHot(t, depth + 1, 0);
        }
        break;
    // When Enter opens a submenu instead of ending the menu, the new level's first row gets the
    // highlight.
    case VK_RETURN:
        if (level.hot >= 0) {
            Choose(t, depth, level.hot);
            if (!t.done && t.levels.size() > depth + 1)
                SetHot(t, depth + 1, 0);
        }
        break;
    // Left and Escape close only the deepest submenu. At the root, Escape ends the menu with no
    // choice and Left does nothing.
    case VK_LEFT:
    case VK_ESCAPE:
        if (depth > 0)
            CloseFrom(t, depth);
        else if (vk == VK_ESCAPE)
            t.done = true;
        break;
    // A softkey ends the menu; chosen stays 0, so nothing is returned or posted.
    case VK_F1:
    case VK_F2:
        t.done = true;
        break;
    default:
        break;
    }
}

// Painting is handled whatever the tracking state, but other input is ignored once the menu is
// done. The root window holds the capture, so pen messages over submenus or outside all arrive at
// that window. Their points are therefore turned into screen coordinates and hit-tested against
// every level.
LRESULT PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* t = reinterpret_cast<Tracking*>(GetWindowLong(hwnd, GWL_USERDATA));
    switch (msg) {
    case WM_PAINT:
        PaintLevel(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    if (!t || t->done || t->levels.empty())
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        const int depth = LevelAt(*t, p);
        // Outside every level, moves and lifts clear the deepest level's highlight.
        if (depth < 0) {
            if (msg == WM_LBUTTONDOWN)
                t->done = true; // a tap outside closes the menu
            else if (!t->levels.empty())
                SetHot(*t, t->levels.size() - 1, -1);
            return 0;
        }
        Level& level = t->levels[static_cast<size_t>(depth)];
        POINT local = p;
        ScreenToClient(level.window, &local);
        const int row = RowAt(level, local.y);
        // A move without the pen down leaves the highlight where it is. Only presses, drags and
        // lifts move it.
        if (msg != WM_MOUSEMOVE || (wParam & MK_LBUTTON))
            SetHot(*t, static_cast<size_t>(depth), row);
        // A lift on a row chooses it. A press on a parent level closes the deeper submenus unless
        // it lands on the row whose submenu is open, so pressing that row again keeps the submenu.
        if (msg == WM_LBUTTONUP && row >= 0)
            Choose(*t, static_cast<size_t>(depth), row);
        else if (msg == WM_LBUTTONDOWN && static_cast<size_t>(depth) + 1 < t->levels.size() &&
                 (row < 0 || level.rows[static_cast<size_t>(row)].popup !=
                                 t->levels[static_cast<size_t>(depth) + 1].menu))
            CloseFrom(*t, static_cast<size_t>(depth) + 1);
        return 0;
    }
    case WM_KEYDOWN:
        OnKey(*t, static_cast<UINT>(wParam));
        return 0;
    // lParam is the window gaining capture; any window but the root taking it ends the menu.
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != t->levels.front().window)
            t->done = true;
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace controls {

// Makes one MenuEntry per item, in position order. It stops at the first item GetMenuItemInfo
// cannot read, so later items are dropped. Labels are limited to the 256-unit buffer. MF_GRAYED
// and MF_DISABLED both count as greyed.
std::vector<MenuEntry> ReadMenu(HMENU menu) {
    std::vector<MenuEntry> rows;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char16_t text[256] = {};
        MENUITEMINFO info;
        info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
        info.dwTypeData = text;
        info.cch = 256;
        if (!GetMenuItemInfo(menu, static_cast<UINT>(i), TRUE, &info))
            break;
        MenuEntry e;
        e.separator = (info.fType & MFT_SEPARATOR) != 0;
        e.text = text;
        e.id = info.wID;
        e.popup = info.hSubMenu;
        e.grayed = (info.fState & (MF_GRAYED | MF_DISABLED)) != 0;
        e.checked = (info.fState & MF_CHECKED) != 0;
        rows.push_back(std::move(e));
    }
    return rows;
}

void RegisterPopupMenuClass() {
    RegisterControlClass(kPopupClass, &PopupProc);
}

} // namespace controls

// FALSE when the menu has no rows or its window cannot be made. The owner is used as the window's
// parent only when it belongs to the calling thread; climbing past child windows makes a top-level
// window own the popup.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void*) {
    InitCommonControls();
    Tracking t;
    Level first;
    first.menu = menu;
    first.rows = controls::ReadMenu(menu);
    if (first.rows.empty())
        return FALSE;
    t.levels.push_back(std::move(first));
    const bool ownerHere = owner && GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId();
    HWND top = ownerHere ? owner : nullptr;
    while (top && (GetWindowLong(top, GWL_STYLE) & WS_CHILD))
        top = GetParent(top);
    Level& level = t.levels.front();
    level.window = MakeLevelWindow(t, level, x, y, flags, top);
    if (!level.window)
        return FALSE;
    const HWND previousFocus = GetFocus();
    SetFocus(level.window); // keys come to the menu while it is open
    // The pen is the menu's before it shows: a tap the moment it appears must not slip past it.
    SetCapture(level.window);
    ShowWindow(level.window, SW_SHOW);
    // The loop ends on a choice or close, or when the root window is destroyed by other code.
    RunModalLoop(level.window, [&] { return t.done || !IsWindow(t.levels.front().window); });
    // Capture is released only while the menu still holds it, so a window that took it meanwhile
    // keeps it.
    if (GetCapture() == t.levels.front().window)
        ReleaseCapture();
    CloseFrom(t, 0);
    if (previousFocus && IsWindow(previousFocus))
        SetFocus(previousFocus);
    // With TPM_RETURNCMD the result is the chosen id, 0 when nothing was chosen. Otherwise the
    // result is TRUE, and a choice is posted to the given owner, even one on another thread,
    // unless TPM_NONOTIFY.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(t.chosen);
    if (t.chosen && owner && !(flags & TPM_NONOTIFY))
        PostMessage(owner, WM_COMMAND, MAKELONG(static_cast<WORD>(t.chosen), 0), 0);
    return TRUE;
}
