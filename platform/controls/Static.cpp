/*
 * Implements the static control: a text label drawn in the colours the parent gives through
 * WM_CTLCOLORSTATIC, or an icon or bitmap centred in the client area. StaticProc keeps a
 * StaticState from WM_NCCREATE to WM_NCDESTROY. An icon static loads its icon at WM_CREATE from a
 * numeric id in its window text; only an icon loaded that way is destroyed by the control. The
 * STM_ messages swap the icon or bitmap and hand back the previous handle, and StaticTextFormat
 * maps the style to DrawText flags for the text case.
 */
#include "platform/controls/Static.h"

#include "platform/controls/Icon.h"
#include "platform/res/Resource.h"

#include <string>

namespace {

struct StaticState {
    HICON icon = nullptr;
    bool ownsIcon = false; // loaded from the template's icon id
    // Set only by STM_SETIMAGE, and never destroyed by the control.
    HBITMAP bitmap = nullptr;
};

// Destroys the previous icon only if the control owns it and it differs from the new one, so
// setting the same handle again keeps it alive.
void SetIcon(HWND hwnd, StaticState& s, HICON icon, bool owned) {
    if (s.ownsIcon && s.icon && s.icon != icon)
        DestroyIcon(s.icon);
    s.icon = icon;
    s.ownsIcon = owned;
    InvalidateRect(hwnd, nullptr, TRUE);
}

// An icon static names its icon by id in its text ("#128" or "128").
HICON IconFromText(HINSTANCE instance, const std::u16string& text) {
    // Accepts one to five decimal digits after an optional '#'; anything else yields null. "#128"
    // and "128" both give id 128.
    std::u16string digits = !text.empty() && text[0] == u'#' ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of(u"0123456789") != std::u16string::npos)
        return nullptr;
    UINT id = 0;
    for (char16_t c : digits)
        id = id * 10 + static_cast<UINT>(c - u'0');
    // A null instance falls back to the resource handle.
    return LoadIcon(instance ? instance : GetResourceHandle(), MAKEINTRESOURCE(id));
}

// Fills the background with the brush from ControlColors. In icon and bitmap styles, an icon is
// preferred over a bitmap when both are set. Text uses the DC's colour after ControlColors, or
// grey when the control is disabled.
void Paint(HWND hwnd, StaticState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH brush = controls::ControlColors(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &r, brush);
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON || type == SS_BITMAP) {
        SIZE size{};
        // Draws the icon only when its size can be read. Centring goes negative for an icon larger
        // than the client area, so it is clipped evenly on both sides.
        if (s.icon && GetIconSize(s.icon, &size))
            DrawIcon(dc, (r.right - size.cx) / 2, (r.bottom - size.cy) / 2, s.icon);
        else if (s.bitmap) {
            BITMAP bm;
            if (GetObject(s.bitmap, sizeof bm, &bm)) {
                HDC mem = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(mem, s.bitmap);
                // Blends with per-pixel alpha at full constant opacity.
                const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
                AlphaBlend(dc, (r.right - bm.bmWidth) / 2, (r.bottom - bm.bmHeight) / 2, bm.bmWidth,
                           bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, blend);
                // The bitmap is selected out again before the memory DC is deleted.
                SelectObject(mem, old);
                DeleteDC(mem);
            }
        }
    } else {
        const COLORREF color = IsWindowEnabled(hwnd) ? GetTextColor(dc) : controls::kGrayText;
        controls::DrawLabel(dc, GetWindowTextString(hwnd), r, controls::StaticTextFormat(style),
                            controls::FontOf(hwnd), color);
    }
    EndPaint(hwnd, &ps);
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // May be null before WM_NCCREATE, so each handler checks it.
    StaticState* s = controls::StateOf<StaticState>(hwnd);
    switch (msg) {
    case WM_NCCREATE:
        controls::MakeState<StaticState>(hwnd);
        return TRUE;
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // Only SS_ICON statics treat their text as an icon id.
        if ((static_cast<DWORD>(cs->style) & SS_TYPEMASK) == SS_ICON && s && cs->lpszName)
            if (HICON icon = IconFromText(cs->hInstance, cs->lpszName))
                SetIcon(hwnd, *s, icon, true);
        return 0;
    }
    case WM_NCDESTROY:
        if (s && s->ownsIcon && s->icon)
            DestroyIcon(s->icon);
        controls::FreeState<StaticState>(hwnd);
        return 0;
    case WM_PAINT:
        if (s)
            Paint(hwnd, *s);
        else
            DefWindowProc(hwnd, msg, wParam, lParam);
        return 0;
    case WM_SETTEXT: {
        // The default handler stores the text; the control is then repainted with erase.
        const LRESULT done = DefWindowProc(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return done;
    }
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case STM_SETICON:
    case STM_SETIMAGE: {
        if (!s)
            return 0;
        // Bitmaps are not owned, so the old handle is simply returned.
        if (msg == STM_SETIMAGE && wParam == IMAGE_BITMAP) {
            const LRESULT old = reinterpret_cast<LRESULT>(s->bitmap);
            s->bitmap = reinterpret_cast<HBITMAP>(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return old;
        }
        const HICON old = s->icon;
        const bool ownedOld = s->ownsIcon;
        // ownsIcon is cleared first so SetIcon leaves the old icon alone. An owned old icon is
        // destroyed here and 0 is returned, since its handle is gone.
        s->ownsIcon = false; // the old icon goes back to the caller unless we loaded it
        // STM_SETICON carries the icon in wParam, STM_SETIMAGE in lParam; any image type but
        // IMAGE_BITMAP counts as an icon.
        SetIcon(hwnd, *s, reinterpret_cast<HICON>(msg == STM_SETICON ? wParam : static_cast<WPARAM>(lParam)),
                false);
        if (ownedOld && old) {
            DestroyIcon(old);
            return 0;
        }
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
        return s ? reinterpret_cast<LRESULT>(s->icon) : 0;
    case STM_GETIMAGE:
        if (!s)
            return 0;
        // Any type other than IMAGE_BITMAP returns the icon.
        return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(s->bitmap)
                                      : reinterpret_cast<LRESULT>(s->icon);
    case WM_LBUTTONUP:
        // STN_CLICKED is sent on button-up, and only with SS_NOTIFY.
        if (GetWindowLong(hwnd, GWL_STYLE) & SS_NOTIFY)
            controls::NotifyParent(hwnd, STN_CLICKED);
        return 0;
    default:
        return controls::DefControlProc(hwnd, msg, wParam, lParam, TRUE);
    }
}

} // namespace

namespace controls {
// DT_NOPREFIX is always set, so '&' is never taken as a prefix, with or without SS_NOPREFIX.
// SS_CENTERIMAGE turns any text type into one vertically centred line. Example: SS_CENTER |
// SS_CENTERIMAGE gives DT_NOPREFIX | DT_CENTER | DT_SINGLELINE | DT_VCENTER.
UINT StaticTextFormat(DWORD style) {
    UINT format = DT_NOPREFIX;
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_LEFTNOWORDWRAP)
        format |= DT_SINGLELINE | DT_END_ELLIPSIS;
    else
        format |= DT_WORDBREAK;
    if (style & SS_CENTERIMAGE)
        format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    return format;
}

void RegisterStaticClass() {
    RegisterControlClass(WC_STATIC, &StaticProc);
}
} // namespace controls
