/*
 * Turns a vertical scroll-bar window class into the engine behind the platform scroll functions.
 * ScrollBarProc keeps one BarState per window. A press goes through HitPart to Press, a move to
 * Drag or an inside check, and a release to Release, and each reports to the parent through Notify
 * as WM_VSCROLL. Measure derives the arrow, track and thumb rectangles from the client area and
 * the SCROLLINFO, and both Paint and hit testing rely on it. Settings arrive by SBM_ messages or
 * by SetScrollInfo and its siblings, which find or create the bar through BarWindow; Apply clamps
 * them and places a window's own bar.
 */
#include "platform/controls/ScrollBar.h"

#include "platform/kernel/Kernel.h"

#include <algorithm>

namespace {

// The id of a window's own bar among its children.
constexpr int kOwnBarId = 0xFFF1;
// Timer id shared by arrow and page repeats; a thumb drag never starts it.
constexpr UINT_PTR kRepeatTimer = 1;
// Delay before the first repeat; the first WM_TIMER resets the timer to kRepeatMs.
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 80;

// Parts in top-to-bottom order; None means no button is held.
enum class Part { None, UpArrow, PageUp, Thumb, PageDown, DownArrow };

// Created in WM_NCCREATE and freed in WM_NCDESTROY; every other message reads it through StateOf.
struct BarState {
    // Only nMin, nMax, nPage and nPos are used. Apply keeps nMin <= nMax, nPage no larger than the
    // count of positions, and nPos within [nMin, MaxPos].
    SCROLLINFO info;
    bool ownBar = false; // a window's WS_VSCROLL bar
    // Replaced on every Apply, so a call without SIF_DISABLENOSCROLL clears it again.
    bool disableNoScroll = false;
    // The part hit at button-down, held until Release.
    Part pressed = Part::None;
    // Whether the pen is still over the pressed part; the arrow highlight and the repeats depend
    // on it.
    bool inside = false;
    int dragOffset = 0; // pen y minus thumb top when the drag began
    // Position shown and reported during a thumb drag; info.nPos changes only when the owner sets
    // it.
    int trackPos = 0;
    // While set, Paint draws the thumb at trackPos instead of nPos.
    bool tracking = false;
};

struct Geometry {
    RECT up, down, track, thumb;
};

// Highest position at which a full page still fits. For example, 0..99 with a page of 10 gives 90;
// a page of 0 gives nMax.
int MaxPos(const SCROLLINFO& i) {
    return std::max(i.nMin, i.nMax - std::max(0, static_cast<int>(i.nPage) - 1));
}

// Each arrow box is as tall as the bar is wide, but at most a third of its height; the track lies
// between them. The thumb's length is the page's share of the track, at least max(Scale(24),
// width) but never longer than the track. Its offset is pos/span of the room left over. Example:
// 20 by 300 pixels with 0..99 and a page of 10 gives a 260-pixel track and a 26-pixel thumb; with
// nPos 45 and span 90, the offset is 234*45/90 = 117.
Geometry Measure(HWND hwnd, const BarState& s, bool useTrack) {
    RECT r;
    GetClientRect(hwnd, &r);
    const int w = r.right - r.left;
    const int arrow = std::min<int>(w, (r.bottom - r.top) / 3);
    Geometry g;
    g.up = RECT{r.left, r.top, r.right, r.top + arrow};
    g.down = RECT{r.left, r.bottom - arrow, r.right, r.bottom};
    g.track = RECT{r.left, g.up.bottom, r.right, g.down.top};
    const int trackLen = std::max<int>(0, g.track.bottom - g.track.top);
    const int range = s.info.nMax - s.info.nMin + 1;
    int thumbLen = trackLen;
    if (range > 0 && s.info.nPage > 0 && static_cast<int>(s.info.nPage) < range)
        thumbLen = static_cast<int>(static_cast<long long>(trackLen) * s.info.nPage / range);
    thumbLen = std::clamp(thumbLen, std::min(trackLen, std::max(controls::Scale(24), w)), trackLen);
    const int span = MaxPos(s.info) - s.info.nMin;
    const int pos = (useTrack ? s.trackPos : s.info.nPos) - s.info.nMin;
    const int offset =
        span > 0 ? static_cast<int>(static_cast<long long>(trackLen - thumbLen) * pos / span) : 0;
    g.thumb = RECT{r.left, g.track.top + offset, r.right, g.track.top + offset + thumbLen};
    return g;
}

// True only if the page covers less than the whole range. With 0..99, a page of 99 scrolls and a
// page of 100 does not.
bool CanScroll(const SCROLLINFO& i) {
    return i.nMax > i.nMin && (i.nPage == 0 || static_cast<int>(i.nPage) <= i.nMax - i.nMin);
}

// Draws the background, a one-pixel line on the left edge, and both arrows, grey when the bar
// cannot scroll or is disabled. The rounded thumb is drawn only when the bar is active, in the
// accent colour while it is dragged.
void Paint(HWND hwnd, const BarState& s) {
    using namespace controls;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const Geometry g = Measure(hwnd, s, s.tracking);
    const bool active = CanScroll(s.info) && IsWindowEnabled(hwnd);
    FillSolid(dc, r, kTrack);
    FillSolid(dc, RECT{r.left, r.top, r.left + std::max(1, Scale(1)), r.bottom}, RGB(220, 224, 229));
    const COLORREF arrow = active ? RGB(90, 98, 108) : kGrayText;
    const int inset = Scale(4);
    auto arrowBox = [&](const RECT& box, Arrow way, bool pressed) {
        if (pressed)
            FillSolid(dc, box, kFacePressed);
        DrawArrow(dc, RECT{box.left + inset, box.top + inset, box.right - inset, box.bottom - inset}, way,
                  arrow);
    };
    // A pressed arrow is shaded only while the pen is still over it.
    arrowBox(g.up, Arrow::Up, s.pressed == Part::UpArrow && s.inside);
    arrowBox(g.down, Arrow::Down, s.pressed == Part::DownArrow && s.inside);
    if (active) {
        const RECT thumb{g.thumb.left + inset, g.thumb.top + Scale(2), g.thumb.right - inset,
                         g.thumb.bottom - Scale(2)};
        const COLORREF color = s.pressed == Part::Thumb ? kAccent : kThumb;
        RoundBox(dc, thumb, std::max(1, (thumb.right - thumb.left) / 2), color, color, 1);
    }
    EndPaint(hwnd, &ps);
}

HWND Owner(HWND hwnd) {
    return GetParent(hwnd);
}

// Packs the code into the low word and the position into the high word. lParam is 0 for a window's
// own bar, so the owner takes it as its own WS_VSCROLL bar; otherwise it is the control's handle.
// With no parent, nothing is sent.
void Notify(HWND hwnd, const BarState& s, WORD code, int pos) {
    HWND owner = Owner(hwnd);
    if (!owner)
        return;
    const WPARAM wParam = MAKELONG(code, static_cast<WORD>(pos));
    SendMessage(owner, WM_VSCROLL, wParam, s.ownBar ? 0 : reinterpret_cast<LPARAM>(hwnd));
}

// Tests against the committed nPos, not trackPos. The arrows are tested first; the track parts are
// told apart by y alone.
Part HitPart(HWND hwnd, const BarState& s, int x, int y) {
    const Geometry g = Measure(hwnd, s, false);
    if (controls::PointIn(g.up, x, y))
        return Part::UpArrow;
    if (controls::PointIn(g.down, x, y))
        return Part::DownArrow;
    if (y < g.thumb.top)
        return Part::PageUp;
    if (y >= g.thumb.bottom)
        return Part::PageDown;
    return Part::Thumb;
}

// Thumb and None map to SB_ENDSCROLL. Press and the timer handler never pass Thumb here.
WORD CodeOf(Part p) {
    switch (p) {
    case Part::UpArrow:
        return SB_LINEUP;
    case Part::DownArrow:
        return SB_LINEDOWN;
    case Part::PageUp:
        return SB_PAGEUP;
    case Part::PageDown:
        return SB_PAGEDOWN;
    default:
        return SB_ENDSCROLL;
    }
}

int ClampPos(const SCROLLINFO& i, int pos) {
    return std::clamp(pos, i.nMin, MaxPos(i));
}

// Merges only the fields named in fMask. It then clamps the position again on every call, so
// shrinking the range or growing the page moves it. Example: 0..99, page 10, position 95 becomes
// 90.
void Apply(HWND hwnd, BarState& s, const SCROLLINFO& in, bool redraw) {
    if (in.fMask & SIF_RANGE) {
        s.info.nMin = in.nMin;
        s.info.nMax = std::max(in.nMin, in.nMax);
    }
    if (in.fMask & SIF_PAGE)
        s.info.nPage = std::min<UINT>(in.nPage, static_cast<UINT>(s.info.nMax - s.info.nMin + 1));
    if (in.fMask & SIF_POS)
        s.info.nPos = in.nPos;
    s.info.nPos = ClampPos(s.info, s.info.nPos);
    s.disableNoScroll = (in.fMask & SIF_DISABLENOSCROLL) != 0;
    if (s.ownBar) {
        // A window's own bar lies over the right edge of the window and shows only when needed.
        HWND parent = Owner(hwnd);
        RECT pr;
        GetClientRect(parent, &pr);
        const int w = GetSystemMetrics(SM_CXVSCROLL);
        // Pins the bar to the right edge, full parent client height, at the system bar width.
        SetWindowPos(hwnd, HWND_TOP, pr.right - w, 0, w, pr.bottom, SWP_NOREDRAW);
        const bool show = CanScroll(s.info) || s.disableNoScroll;
        // Checks WS_VISIBLE as well, because IsWindowVisible is also false while the parent is
        // hidden. SW_SHOWNA shows the bar without activating it.
        if (show != (IsWindowVisible(hwnd) != FALSE) ||
            (show && !(GetWindowLong(hwnd, GWL_STYLE) & WS_VISIBLE)))
            ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE);
    }
    // With redraw false, the state changes but nothing is repainted.
    if (redraw)
        InvalidateRect(hwnd, nullptr, FALSE);
}

// Capture lets moves and the release arrive even off the bar. A thumb press records the pen's
// offset so the thumb does not jump, and sends nothing yet. Any other part notifies once at once
// and starts the repeat timer.
void Press(HWND hwnd, BarState& s, Part p, int y) {
    s.pressed = p;
    s.inside = true;
    SetCapture(hwnd);
    if (p == Part::Thumb) {
        const Geometry g = Measure(hwnd, s, false);
        s.dragOffset = y - g.thumb.top;
        s.trackPos = s.info.nPos;
        s.tracking = true;
    } else {
        Notify(hwnd, s, CodeOf(p), 0);
        SetTimer(hwnd, kRepeatTimer, kFirstRepeatMs, nullptr);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Reverses Measure's mapping from position to offset. The thumb top is clamped into [0, room] and
// rounded to the nearest position: with room 234, span 90 and top 117, (10530 + 117) / 234 gives
// 45. It notifies and repaints only when the position changes.
void Drag(HWND hwnd, BarState& s, int y) {
    const Geometry g = Measure(hwnd, s, false);
    const int trackLen = g.track.bottom - g.track.top;
    const int thumbLen = g.thumb.bottom - g.thumb.top;
    const int room = trackLen - thumbLen;
    const int span = MaxPos(s.info) - s.info.nMin;
    const int top = std::clamp(y - s.dragOffset - g.track.top, 0, std::max(0, room));
    const int pos =
        room > 0 ? s.info.nMin + static_cast<int>((static_cast<long long>(top) * span + room / 2) / room)
                 : s.info.nMin;
    if (pos != s.trackPos) {
        s.trackPos = pos;
        Notify(hwnd, s, SB_THUMBTRACK, pos);
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// Reached from both button-up and lost capture. pressed is cleared before ReleaseCapture, so the
// WM_CAPTURECHANGED that ReleaseCapture raises returns early. A thumb drag commits with
// SB_THUMBPOSITION at trackPos, and every release ends with SB_ENDSCROLL.
void Release(HWND hwnd, BarState& s) {
    if (s.pressed == Part::None)
        return;
    KillTimer(hwnd, kRepeatTimer);
    const Part p = s.pressed;
    s.pressed = Part::None;
    ReleaseCapture();
    if (p == Part::Thumb) {
        Notify(hwnd, s, SB_THUMBPOSITION, s.trackPos);
        s.tracking = false;
    }
    Notify(hwnd, s, SB_ENDSCROLL, 0);
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    BarState* s = controls::StateOf<BarState>(hwnd);
    // Messages that arrive before WM_NCCREATE has made the state fall through to the default.
    if (!s && msg != WM_NCCREATE)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_NCCREATE:
        controls::MakeState<BarState>(hwnd);
        return TRUE;
    case WM_NCDESTROY:
        controls::FreeState<BarState>(hwnd);
        return 0;
    case WM_PAINT:
        Paint(hwnd, *s);
        return 0;
    case WM_ERASEBKGND:
        // Paint covers the whole client area, so erasing is skipped.
        return 1;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A bar that cannot scroll, or is disabled, ignores presses. A double click counts as a
        // second press.
        if (CanScroll(s->info) && IsWindowEnabled(hwnd))
            Press(hwnd, *s, HitPart(hwnd, *s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)),
                  GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSEMOVE:
        if (s->pressed == Part::Thumb) {
            Drag(hwnd, *s, GET_Y_LPARAM(lParam));
        } else if (s->pressed != Part::None) {
            // For page parts, this turns false once the thumb has moved past the pen.
            const bool inside = HitPart(hwnd, *s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) == s->pressed;
            if (inside != s->inside) {
                s->inside = inside;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        Release(hwnd, *s);
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken by another window cancels the press as a release, and the notifications
        // still go out.
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            Release(hwnd, *s);
        return 0;
    case WM_TIMER:
        if (wParam == kRepeatTimer && s->pressed != Part::None && s->pressed != Part::Thumb) {
            // Switches from the first-repeat delay to the steady interval.
            SetTimer(hwnd, kRepeatTimer, kRepeatMs, nullptr);
            if (s->inside) {
                // GetMessagePos gives screen coordinates, which are turned into client coordinates
                // below.
                const POINT pen{static_cast<LONG>(LOWORD(GetMessagePos())),
                                static_cast<LONG>(HIWORD(GetMessagePos()))};
                POINT p = pen;
                ScreenToClient(hwnd, &p);
                // Page repeats stop once the thumb has reached the pen.
                if (HitPart(hwnd, *s, p.x, p.y) == s->pressed)
                    Notify(hwnd, *s, CodeOf(s->pressed), 0);
            }
        }
        return 0;
    case SBM_SETSCROLLINFO: {
        const auto* in = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (in)
            Apply(hwnd, *s, *in, wParam != 0);
        // Returns the position after clamping; a null pointer changes nothing.
        return s->info.nPos;
    }
    case SBM_GETSCROLLINFO: {
        auto* out = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!out)
            return FALSE;
        if (out->fMask & SIF_RANGE) {
            out->nMin = s->info.nMin;
            out->nMax = s->info.nMax;
        }
        if (out->fMask & SIF_PAGE)
            out->nPage = s->info.nPage;
        if (out->fMask & SIF_POS)
            out->nPos = s->info.nPos;
        if (out->fMask & SIF_TRACKPOS)
            out->nTrackPos = s->tracking ? s->trackPos : s->info.nPos;
        return TRUE;
    }
    case SBM_SETPOS: {
        const int old = s->info.nPos;
        SCROLLINFO in;
        in.fMask = SIF_POS;
        in.nPos = static_cast<int>(wParam);
        Apply(hwnd, *s, in, lParam != 0);
        // Returns the position held before the call; lParam picks the redraw.
        return old;
    }
    case SBM_GETPOS:
        return s->info.nPos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        SCROLLINFO in;
        in.fMask = SIF_RANGE;
        in.nMin = static_cast<int>(wParam);
        in.nMax = static_cast<int>(lParam);
        // Only SBM_SETRANGEREDRAW repaints; both return the position after clamping.
        Apply(hwnd, *s, in, msg == SBM_SETRANGEREDRAW);
        return s->info.nPos;
    }
    case SBM_GETRANGE:
        // Null pointers are skipped, so a caller can ask for one end only.
        if (wParam)
            *reinterpret_cast<int*>(wParam) = s->info.nMin;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = s->info.nMax;
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// The scroll-bar window that serves `bar` of `hwnd`; made for a WS_VSCROLL window on first use.
HWND BarWindow(HWND hwnd, int bar, bool make) {
    // For SB_CTL, the window itself is the control.
    if (bar == SB_CTL)
        return IsWindow(hwnd) ? hwnd : nullptr;
    // Only vertical bars are served; any other bar returns null.
    if (bar != SB_VERT || !IsWindow(hwnd))
        return nullptr;
    // A window's own bar is found among its children by the reserved id.
    if (HWND own = GetDlgItem(hwnd, kOwnBarId))
        return own;
    // Lookups pass make false, so reading never creates a bar.
    if (!make || !(GetWindowLong(hwnd, GWL_STYLE) & WS_VSCROLL))
        return nullptr;
    // Ensures the class exists before CreateWindowEx uses it.
    controls::RegisterScrollBarClass();
    RECT r;
    GetClientRect(hwnd, &r);
    const int w = GetSystemMetrics(SM_CXVSCROLL);
    // Created without WS_VISIBLE; Apply shows it once there is something to scroll.
    HWND own = CreateWindowEx(0, WC_SCROLLBAR, u"", WS_CHILD | SBS_VERT, r.right - w, 0, w, r.bottom, hwnd,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(kOwnBarId)), nullptr, nullptr);
    // Set after creation, so Notify sends lParam 0 and Apply positions and shows the bar.
    if (BarState* s = own ? controls::StateOf<BarState>(own) : nullptr)
        s->ownBar = true;
    return own;
}

} // namespace

// Returns the new position. With no bar window, SB_CTL gives 0 and other bars go to the window's
// stored scroll record.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
    if (!info)
        return 0;
    HWND w = BarWindow(hwnd, bar, true);
    if (!w)
        return bar == SB_CTL ? 0 : SetWindowScrollRecord(hwnd, bar, info);
    return static_cast<int>(SendMessage(w, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
}

// Never creates a bar.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (!info)
        return FALSE;
    HWND w = BarWindow(hwnd, bar, false);
    if (!w) {
        // A WS_VSCROLL window whose bar was never set: an empty range.
        if (bar != SB_VERT || !(GetWindowLong(hwnd, GWL_STYLE) & WS_VSCROLL))
            return bar == SB_CTL ? FALSE : GetWindowScrollRecord(hwnd, bar, info);
        // Fills every field as zero whatever fMask asks for.
        info->nMin = info->nMax = info->nPos = info->nTrackPos = 0;
        info->nPage = 0;
        return TRUE;
    }
    return static_cast<BOOL>(SendMessage(w, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

// A failed read returns 0 before anything is set; the set may create the window's own bar.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO before;
    before.fMask = SIF_POS;
    if (!GetScrollInfo(hwnd, bar, &before))
        return 0;
    SCROLLINFO in;
    in.fMask = SIF_POS;
    in.nPos = pos;
    SetScrollInfo(hwnd, bar, &in, redraw);
    return before.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO info;
    info.fMask = SIF_POS;
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO in;
    in.fMask = SIF_RANGE;
    in.nMin = minPos;
    in.nMax = maxPos;
    // Fails when no bar window exists, with no fallback to the stored record. When a bar exists,
    // the comma makes the result TRUE whatever SetScrollInfo returns.
    return BarWindow(hwnd, bar, true) && (SetScrollInfo(hwnd, bar, &in, redraw), TRUE);
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO info;
    info.fMask = SIF_RANGE;
    if (!GetScrollInfo(hwnd, bar, &info))
        return FALSE;
    if (minPos)
        *minPos = info.nMin;
    if (maxPos)
        *maxPos = info.nMax;
    return TRUE;
}

namespace controls {
void RegisterScrollBarClass() {
    // BarWindow calls this before it creates a window's own bar.
    RegisterControlClass(WC_SCROLLBAR, &ScrollBarProc);
}
} // namespace controls
