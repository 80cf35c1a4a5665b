/*
 * Each top-level window gets a softkey bar. SHCreateMenuBar creates a popup window of class
 * WC_MENUBAR at the bottom of the screen, fills its BarState and records it in the process-wide
 * byTop map, replacing any earlier bar of that window. The bar's width is split into two halves
 * that show the menu's first and second items. Taps handled in BarProc and F1/F2 keys both reach
 * Activate, which posts the item's command to target as WM_COMMAND, or opens its popup first and
 * posts the command chosen there. The exported helpers find a window's bar through the map and
 * press or query its keys; only the map is locked, not BarState.
 */
#include "platform/controls/MenuBar.h"

#include "platform/controls/PopupMenu.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowInternal.h"

#include <map>
#include <mutex>

namespace {

struct BarState {
    HWND target = nullptr; // where WM_COMMAND goes
    HWND top = nullptr;    // the top-level window the bar serves
    HMENU menu = nullptr;
    bool ownsMenu = false;
    // The value is -1 while no press is in progress.
    int pressed = -1; // softkey under the pen
    // This records whether the pen is still over the key it pressed.
    bool inside = false;
};

struct Bars {
    std::mutex mu;
    std::map<HWND, HWND> byTop; // top-level window -> its bar
};

Bars& B() {
    static auto* const bars = new Bars;
    return *bars;
}

// Side 0 is the left half and any other side the right half. With a client width of 240, mid is
// 120: the left key is [0,120) and the right key is [120,240).
RECT KeyRect(HWND bar, int side) {
    RECT r;
    GetClientRect(bar, &r);
    const int mid = (r.right - r.left) / 2;
    return side == 0 ? RECT{r.left, r.top, mid, r.bottom} : RECT{mid, r.top, r.right, r.bottom};
}

// The softkey's item: the first (left) or second (right) item of the menu.
bool KeyEntry(const BarState& s, int side, controls::MenuEntry& out) {
    if (!s.menu)
        return false;
    // The menu is read afresh on each call. A missing item or a separator at that position means
    // the key is absent and is not drawn.
    const std::vector<controls::MenuEntry> entries = controls::ReadMenu(s.menu);
    if (side < 0 || side >= static_cast<int>(entries.size()) || entries[static_cast<size_t>(side)].separator)
        return false;
    out = entries[static_cast<size_t>(side)];
    return true;
}

void Paint(HWND bar, const BarState& s) {
    using namespace controls;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(bar, &ps);
    RECT r;
    GetClientRect(bar, &r);
    FillSolid(dc, r, kBarBack);
    // A top border strip at least one pixel high.
    FillSolid(dc, RECT{r.left, r.top, r.right, r.top + std::max(1, Scale(2))}, RGB(70, 78, 90));
    for (int side = 0; side < 2; ++side) {
        MenuEntry entry;
        if (!KeyEntry(s, side, entry))
            continue;
        const RECT key = KeyRect(bar, side);
        if (side == s.pressed && s.inside && !entry.grayed)
            FillSolid(dc, RECT{key.left, key.top + Scale(2), key.right, key.bottom}, kAccent);
        const COLORREF color = entry.grayed ? kBarGrayText : kBarText;
        HFONT font = ControlFont(FontKind::Bold);
        const SIZE size = MeasureText(entry.text, font);
        const int arrow = entry.popup ? Scale(18) : 0;
        // The label plus arrow is capped at the key width less a Scale(16) margin and centred in
        // the key.
        const int width = std::min<int>(size.cx + arrow, key.right - key.left - Scale(16));
        const int left = key.left + ((key.right - key.left) - width) / 2;
        // The label rectangle leaves out the arrow's space at its right.
        RECT text{left, key.top, left + width - arrow, key.bottom};
        DrawLabel(dc, entry.text, text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, font, color);
        if (entry.popup) {
            const int h = Scale(14);
            const int top = key.top + ((key.bottom - key.top) - h) / 2;
            // The arrow points up because popups open above the bar.
            DrawArrow(dc, RECT{text.right + Scale(4), top, text.right + arrow, top + h}, Arrow::Up, color);
        }
    }
    // The line between the two softkeys.
    const int mid = (r.right - r.left) / 2;
    FillSolid(dc, RECT{mid, r.top + Scale(12), mid + std::max(1, Scale(1)), r.bottom - Scale(10)},
              RGB(80, 88, 100));
    EndPaint(bar, &ps);
}

// The bar serves its window: while that window is disabled (a modal box or dialog is up over it)
// neither a tap nor a softkey key acts.
bool Serves(const BarState& s) {
    return IsWindowEnabled(s.top) != FALSE;
}

void Activate(HWND bar, BarState& s, int side) {
    controls::MenuEntry entry;
    // Nothing happens while the top window is disabled, or when the key is missing or grayed.
    if (!Serves(s) || !KeyEntry(s, side, entry) || entry.grayed)
        return;
    UINT command = entry.id;
    if (entry.popup) {
        RECT r;
        GetWindowRect(bar, &r);
        // A left-key popup aligns to the bar's left edge and a right-key popup to its right edge.
        // Its bottom is at the bar's top, so it opens above the bar.
        const UINT align = side == 0 ? TPM_LEFTALIGN : TPM_RIGHTALIGN;
        const int x = side == 0 ? r.left : r.right;
        command = static_cast<UINT>(
            TrackPopupMenuEx(entry.popup, TPM_RETURNCMD | TPM_BOTTOMALIGN | align, x, r.top, bar, nullptr));
        // The bar can be destroyed while the popup is tracked, and that frees the state s points
        // to, so the function returns before touching it.
        if (!IsWindow(bar))
            return;
    }
    // A command of 0 means the popup was dismissed without a choice.
    if (command && IsWindow(s.target))
        PostMessage(s.target, WM_COMMAND, MAKELONG(static_cast<WORD>(command), 0), 0);
}

int SideAt(HWND bar, int x, int y) {
    for (int side = 0; side < 2; ++side)
        if (controls::PointIn(KeyRect(bar, side), x, y))
            return side;
    return -1;
}

LRESULT BarProc(HWND bar, UINT msg, WPARAM wParam, LPARAM lParam) {
    BarState* s = controls::StateOf<BarState>(bar);
    // Messages that arrive before WM_NCCREATE has made the state go straight to the default
    // procedure.
    if (!s && msg != WM_NCCREATE)
        return DefWindowProc(bar, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE:
        controls::MakeState<BarState>(bar);
        return TRUE;
    case WM_NCDESTROY: {
        {
            std::lock_guard lock(B().mu);
            auto it = B().byTop.find(s->top);
            // The entry is erased only if it still names this bar. SHCreateMenuBar registers the
            // replacement bar before destroying the old one, so the old bar's teardown leaves the
            // new entry in place.
            if (it != B().byTop.end() && it->second == bar)
                B().byTop.erase(it);
        }
        // Only a menu loaded from a resource is destroyed here; a menu handle that was passed in
        // stays with the caller.
        if (s->ownsMenu && s->menu)
            DestroyMenu(s->menu);
        controls::FreeState<BarState>(bar);
        return 0;
    }
    case WM_PAINT:
        Paint(bar, *s);
        return 0;
    case WM_ERASEBKGND:
        // Erasing is skipped because Paint fills the whole client area.
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!Serves(*s))
            return 0;
        // The value is -1 when the point lies in neither half.
        s->pressed = SideAt(bar, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        s->inside = true;
        // Capture sends later moves and the release to the bar even when the pen leaves it.
        SetCapture(bar);
        InvalidateRect(bar, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (s->pressed >= 0) {
            const bool inside = SideAt(bar, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) == s->pressed;
            // The bar is repainted only when the pen crosses a key's edge.
            if (inside != s->inside) {
                s->inside = inside;
                InvalidateRect(bar, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        const int side = s->pressed;
        // A key fires only if the pen stayed on it and is released over it.
        const bool inside = s->inside && SideAt(bar, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) == side;
        // The press is cleared before ReleaseCapture, so the WM_CAPTURECHANGED that ReleaseCapture
        // raises finds no press to cancel.
        s->pressed = -1;
        ReleaseCapture();
        InvalidateRect(bar, nullptr, FALSE);
        if (side >= 0 && inside)
            Activate(bar, *s, side);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing capture to another window cancels the press without activating the key.
        if (reinterpret_cast<HWND>(lParam) != bar && s->pressed >= 0) {
            s->pressed = -1;
            InvalidateRect(bar, nullptr, FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        // F1 stands for the left key and F2 for the right key.
        if (wParam == VK_F1 || wParam == VK_F2)
            Activate(bar, *s, wParam == VK_F1 ? 0 : 1);
        return 0;
    case SHCMBM_GETMENU:
        return reinterpret_cast<LRESULT>(s->menu);
    case SHCMBM_GETSUBMENU: {
        // The lParam is matched against the id of a popup item.
        for (const controls::MenuEntry& e : controls::ReadMenu(s->menu))
            if (e.popup && e.id == static_cast<UINT>(lParam))
                return reinterpret_cast<LRESULT>(e.popup);
        return 0;
    }
    default:
        return DefWindowProc(bar, msg, wParam, lParam);
    }
}

} // namespace

int GetMenuBarHeight() {
    // The bar is 26 pixels high at 96 dpi; at 192 dpi it is 52.
    return 26 * Screen::Instance().Dpi() / 96;
}

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    InitCommonControls();
    // Both the local struct size and the platform's size are accepted.
    if (!info || (info->cbSize != sizeof(SHMENUBARINFO) && info->cbSize != SHMENUBARINFO_PLATFORM_SIZE) ||
        !IsWindow(info->hwndParent))
        return FALSE;
    info->hwndMB = nullptr;
    HMENU menu = nullptr;
    bool owns = false;
    // With SHCMBF_EMPTYBAR the menu stays null, and the bar shows no keys.
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        // A menu resource of the module, or (from 0x10000 on, where no resource id lies) a menu handle.
        if (info->nToolBarId <= 0xFFFF) {
            menu = LoadMenu(info->hInstRes, MAKEINTRESOURCE(static_cast<UINT>(info->nToolBarId)));
            owns = menu != nullptr;
        } else if (IsMenu(reinterpret_cast<HMENU>(info->nToolBarId))) {
            menu = reinterpret_cast<HMENU>(info->nToolBarId);
        }
        if (!menu)
            return FALSE;
    }
    // The bar is keyed by the top-level window, so a lookup from any of its child windows finds
    // the same bar.
    const HWND top = wininternal::TopLevelOf(info->hwndParent);
    HWND old = SHFindMenuBar(top);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    const int barH = GetMenuBarHeight();
    const DWORD style = WS_POPUP | ((info->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    HWND bar =
        CreateWindowEx(0, WC_MENUBAR, u"", style, 0, h - barH, w, barH, top, nullptr, nullptr, nullptr);
    if (!bar) {
        if (owns)
            DestroyMenu(menu);
        return FALSE;
    }
    BarState* s = controls::StateOf<BarState>(bar);
    s->target = info->hwndParent;
    s->top = top;
    s->menu = menu;
    s->ownsMenu = owns;
    {
        std::lock_guard lock(B().mu);
        // The new bar is registered before the old one is destroyed.
        B().byTop[top] = bar;
    }
    if (old && old != bar)
        DestroyWindow(old);
    info->hwndMB = bar;
    return TRUE;
}

HWND SHFindMenuBar(HWND hwnd) {
    const HWND top = wininternal::TopLevelOf(hwnd);
    std::lock_guard lock(B().mu);
    auto it = B().byTop.find(top);
    return it == B().byTop.end() ? nullptr : it->second;
}

bool TranslateSoftKey(HWND window, UINT vk) {
    if (vk != VK_F1 && vk != VK_F2)
        return false;
    HWND bar = SHFindMenuBar(window);
    if (!bar || !IsWindow(bar))
        return false;
    // SendMessage runs the bar's key handling, including any popup, before returning.
    SendMessage(bar, WM_KEYDOWN, vk, 0);
    return true;
}

namespace {
// The bar's state as the bar's own thread keeps it; null when the window has no bar.
BarState* BarOf(HWND window) {
    HWND bar = SHFindMenuBar(window);
    return bar && IsWindow(bar) ? controls::StateOf<BarState>(bar) : nullptr;
}

// The side whose command goes forward: the right key, or the only key.
int ForwardSide(const BarState& s) {
    controls::MenuEntry entry;
    // The right key is preferred, and the left key is used when it is the only one.
    if (KeyEntry(s, 1, entry))
        return 1;
    return KeyEntry(s, 0, entry) ? 0 : -1;
}
} // namespace

bool PressForwardSoftKey(HWND window) {
    BarState* s = BarOf(window);
    if (!s)
        return false;
    const int side = ForwardSide(*s);
    controls::MenuEntry entry;
    // A popup or missing forward key does nothing, yet the function still returns true whenever
    // the window has a bar.
    if (side >= 0 && KeyEntry(*s, side, entry) && !entry.popup)
        Activate(SHFindMenuBar(window), *s, side);
    return true;
}

bool PressBackSoftKey(HWND window) {
    BarState* s = BarOf(window);
    controls::MenuEntry entry;
    // The back key is the left key only, and only when it opens no popup.
    if (!s || !KeyEntry(*s, 0, entry) || entry.popup)
        return false;
    Activate(SHFindMenuBar(window), *s, 0);
    return true;
}

UINT SoftKeyCommand(HWND window, int side) {
    BarState* s = BarOf(window);
    controls::MenuEntry entry;
    // The result is 0 for a missing, popup or grayed key.
    if (!s || !KeyEntry(*s, side, entry) || entry.popup || entry.grayed)
        return 0;
    return entry.id;
}

namespace controls {
void RegisterMenuBarClass() {
    RegisterControlClass(WC_MENUBAR, &BarProc);
}
} // namespace controls
