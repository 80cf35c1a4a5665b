/*
 * Gives every control the same look and shared helpers. It maps system colour indexes to a fixed
 * palette and scales design pixels, which are at 192 dpi, to the screen's dpi. It keeps cached
 * fonts and brushes in process-wide maps guarded by mutexes, and provides fill, frame, tick, arrow
 * and text drawing. Control procedures call ControlColors to let the parent choose colours through
 * WM_CTLCOLOR* messages, pass font and erase messages to DefControlProc, and report to the parent
 * through NotifyParent (WM_COMMAND) or SendNotify (WM_NOTIFY). Classes are registered once through
 * RegisterControlClass.
 */
#include "platform/controls/ControlLook.h"

#include "platform/gfx/GdiObject.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Indexes not listed, including COLOR_WINDOW and COLOR_STATIC, give white.
COLORREF SysColor(int index) {
    switch (index) {
    case COLOR_SCROLLBAR:
        return controls::kTrack;
    case COLOR_BACKGROUND:
    case COLOR_WINDOWFRAME:
        return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION:
    case COLOR_HIGHLIGHT:
        return controls::kAccent;
    case COLOR_MENU:
        return controls::kBarBack;
    case COLOR_MENUTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_STATICTEXT:
        return controls::kText;
    case COLOR_BTNFACE:
        return controls::kFace;
    case COLOR_BTNSHADOW:
        return controls::kBorder;
    case COLOR_GRAYTEXT:
        return controls::kGrayText;
    case COLOR_WINDOW:
    case COLOR_STATIC:
    default:
        return RGB(255, 255, 255);
    }
}

} // namespace

COLORREF GetSysColor(int index) {
    return SysColor(index);
}

HBRUSH GetSysColorBrush(int index) {
    // One brush per index, created on first request, registered as stock and shared by every
    // caller.
    static std::mutex mu;
    static std::map<int, HBRUSH> brushes;
    std::lock_guard lock(mu);
    HBRUSH& brush = brushes[index];
    if (!brush) // a stock object: DeleteObject leaves it alone
        brush = GdiRegistry::Instance().Add(std::make_unique<GdiBrush>(false, SysColor(index)), true);
    return brush;
}

namespace controls {

int Scale(int designPixels) {
    const int dpi = Screen::Instance().Dpi();
    // Rounds to the nearest value, halves away from zero. Examples: 46 at 96 dpi gives (4416 + 96)
    // / 192 = 23; -3 gives (-288 - 96) / 192 = -2.
    const int scaled = (designPixels * dpi + (designPixels >= 0 ? 96 : -96)) / 192;
    // A nonzero size never scales to 0: 1 at 48 dpi computes 0 and returns 1.
    return designPixels != 0 && scaled == 0 ? (designPixels > 0 ? 1 : -1) : scaled;
}

HFONT ControlFont(FontKind kind) {
    static std::mutex mu;
    // Keying by dpi makes a dpi change create new fonts; fonts for earlier dpis stay in the map.
    static std::map<std::pair<int, int>, HFONT> fonts; // (kind, dpi)
    const int dpi = Screen::Instance().Dpi();
    std::lock_guard lock(mu);
    HFONT& font = fonts[{static_cast<int>(kind), dpi}];
    if (!font) {
        LOGFONTW lf;
        int height = 22;
        switch (kind) {
        case FontKind::Bold:
            lf.lfWeight = FW_BOLD;
            break;
        case FontKind::Small:
            height = 18;
            break;
        case FontKind::Title:
            height = 24;
            lf.lfWeight = FW_BOLD;
            break;
        case FontKind::Normal:
            break;
        }
        // A negative lfHeight asks for that character height in pixels: Normal at 96 dpi is 22 *
        // 96 / 192 = 11, and no font is smaller than 6.
        lf.lfHeight = -std::max(6, height * dpi / 192);
        font = CreateFontIndirect(&lf);
    }
    return font;
}

void FillSolid(HDC dc, const RECT& r, COLORREF color) {
    // A temporary brush is made and deleted on each call; use SolidBrush where a lasting handle is
    // needed.
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void FrameSolid(HDC dc, const RECT& r, COLORREF color, int thickness) {
    // The side strips run only between the top and bottom strips, so no corner is painted twice; a
    // thickness below 1 draws 1.
    const int t = std::max(1, thickness);
    FillSolid(dc, RECT{r.left, r.top, r.right, r.top + t}, color);
    FillSolid(dc, RECT{r.left, r.bottom - t, r.right, r.bottom}, color);
    FillSolid(dc, RECT{r.left, r.top + t, r.left + t, r.bottom - t}, color);
    FillSolid(dc, RECT{r.right - t, r.top + t, r.right, r.bottom - t}, color);
}

void RoundBox(HDC dc, const RECT& r, int radius, COLORREF fill, COLORREF line, int thickness) {
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, std::max(1, thickness), line);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // RoundRect takes the corner ellipse's size, hence twice the radius.
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 2 * radius, 2 * radius);
    // The previous objects are put back before deleting, because a pen or brush still selected
    // into the dc must not be deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void DrawTick(HDC dc, const RECT& r, COLORREF color) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    HPEN pen = CreatePen(PS_SOLID, std::max(2, w / 7), color);
    HGDIOBJ old = SelectObject(dc, pen);
    // The tick runs from 20%/50% down to 40%/70% and up to 80%/30% of the box, with a pen of a
    // seventh of the width and at least 2.
    const POINT points[] = {{r.left + w * 2 / 10, r.top + h * 5 / 10},
                            {r.left + w * 4 / 10, r.top + h * 7 / 10},
                            {r.left + w * 8 / 10, r.top + h * 3 / 10}};
    Polyline(dc, points, 3);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void DrawArrow(HDC dc, const RECT& r, Arrow way, COLORREF color) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The arrow is half one-pixel lines wide to narrow. For a 20 by 20 box, half = 6: Down draws
    // widths 12, 10, ... 2 from top to bottom, Up the reverse, and the block is centred with top =
    // r.top + 7.
    const int half = std::max(2, std::min(w, h) / 3);
    const bool vertical = way == Arrow::Up || way == Arrow::Down;
    const bool forward = way == Arrow::Down || way == Arrow::Right;
    const int cx = r.left + w / 2, cy = r.top + h / 2;
    for (int i = 0; i < half; ++i) {
        const int row = forward ? i : half - 1 - i;
        const int span = half - row;
        if (vertical) {
            const int top = r.top + (h - half) / 2;
            FillSolid(dc, RECT{cx - span, top + i, cx + span, top + i + 1}, color);
        } else {
            const int left = r.left + (w - half) / 2;
            FillSolid(dc, RECT{left + i, cy - span, left + i + 1, cy + span}, color);
        }
    }
}

int DrawLabel(HDC dc, std::u16string_view text, RECT r, UINT format, HFONT font, COLORREF color) {
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    // The copy gives DrawText a null-terminated string; DT_NOPREFIX draws '&' as it is.
    const std::u16string copy(text);
    const int height = DrawText(dc, copy.c_str(), static_cast<int>(copy.size()), &r, format | DT_NOPREFIX);
    // Only the font is restored; the dc keeps TRANSPARENT mode and the new text colour.
    SelectObject(dc, old);
    return height;
}

SIZE MeasureText(std::u16string_view text, HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
    // Empty text still reports the font's line height, so an empty label keeps its height.
    if (text.empty()) {
        TEXTMETRICW tm;
        GetTextMetrics(dc, &tm);
        size.cy = tm.tmHeight;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return size;
}

HBRUSH SolidBrush(COLORREF color) {
    static std::mutex mu;
    static std::map<COLORREF, HBRUSH> brushes;
    std::lock_guard lock(mu);
    // One brush per colour, created on first use and kept for the life of the process.
    HBRUSH& brush = brushes[color];
    if (!brush)
        brush = GdiRegistry::Instance().Add(std::make_unique<GdiBrush>(false, color), true);
    return brush;
}

HBRUSH DefaultControlColors(HWND control, HDC dc, UINT message) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // An EDIT control asking with WM_CTLCOLORSTATIC gets the read-only field colour. The class
    // name is read into 16 characters, so longer names are cut.
    if (message == WM_CTLCOLORSTATIC && control) {
        char16_t name[16] = {};
        GetClassName(control, name, 16);
        if (EqualsNoCase(std::u16string_view(name), u"EDIT")) {
            SetBkColor(dc, kReadOnlyField);
            return SolidBrush(kReadOnlyField);
        }
    }
    // Edit messages use COLOR_WINDOW and all others COLOR_STATIC; SysColor maps both to white.
    const int back = message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_STATIC;
    SetBkColor(dc, GetSysColor(back));
    return GetSysColorBrush(back);
}

HBRUSH ControlColors(HWND control, HDC dc, UINT message) {
    // The defaults are set on the dc before the parent is asked, so a parent that returns a brush
    // may change only what it needs.
    HBRUSH fallback = DefaultControlColors(control, dc, message);
    HWND parent = GetParent(control);
    // The parent is asked only on the calling thread. If it returns no brush, the defaults are
    // applied again in case it changed the dc.
    if (parent && GetWindowThreadProcessId(parent, nullptr) == GetCurrentThreadId()) {
        if (auto brush = reinterpret_cast<HBRUSH>(SendMessage(parent, message, reinterpret_cast<WPARAM>(dc),
                                                              reinterpret_cast<LPARAM>(control))))
            return brush;
        fallback = DefaultControlColors(control, dc, message);
    }
    return fallback;
}

HFONT FontOf(HWND control) {
    auto font = reinterpret_cast<HFONT>(GetWindowLong(control, kFontSlot));
    return font ? font : ControlFont();
}

// erase is passed to InvalidateRect. WM_ERASEBKGND returns 1 without erasing, so controls paint
// their whole background in WM_PAINT.
LRESULT DefControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, BOOL erase) {
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, erase);
        return 0;
    case WM_SETFONT:
        // The font handle is stored as given; the control does not take ownership of it. A nonzero
        // lParam asks for an immediate repaint.
        SetWindowLong(hwnd, kFontSlot, static_cast<LONG_PTR>(wParam));
        if (lParam)
            InvalidateRect(hwnd, nullptr, erase);
        return 0;
    case WM_GETFONT:
        return GetWindowLong(hwnd, kFontSlot);
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void NotifyParent(HWND control, WORD code) {
    HWND parent = GetParent(control);
    if (!parent)
        return;
    // The low word is the control's id and the high word the notification code, as parents of
    // standard controls expect.
    const WPARAM wParam = MAKELONG(static_cast<WORD>(GetDlgCtrlID(control)), code);
    SendMessage(parent, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control));
}

LRESULT SendNotify(HWND control, NMHDR& header, UINT code) {
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header.code = code;
    HWND parent = GetParent(control);
    return parent ? SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

bool PointIn(const RECT& r, int x, int y) {
    // Right and bottom are exclusive, matching how RECT bounds are filled.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool RegisterControlClass(LPCWSTR name, WNDPROC proc, HBRUSH background) {
    WNDCLASS existing;
    // An existing class counts as success only if it uses the same procedure, so registering twice
    // is harmless.
    if (GetClassInfo(nullptr, name, &existing))
        return existing.lpfnWndProc == proc;
    WNDCLASS wc;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = kControlExtra;
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClass(&wc) != 0;
}

} // namespace controls
