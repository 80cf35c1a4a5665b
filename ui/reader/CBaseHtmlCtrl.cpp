/*
 * Wraps the platform HTML control in a host window of its own class. Create makes the host, then
 * the control filling it, then finds the control's content child; later calls work through those
 * handles and return early while a needed one is missing. SetHtml writes pages in. Scrolling moves
 * the content window's vertical scroll bar and tells the content window the new position.
 * PreTranslateMessage reads pen input on the content window for finger scrolling and for swipes,
 * which go to the owner window kept at Create.
 */
#include "ui/reader/CBaseHtmlCtrl.h"

#include "platform/html/HtmlControl.h"
#include "platform/window/Screen.h"
#include "platform/window/ScrollInfo.h"
#include "resources/ProgramResources.h"
#include "runtime/ModuleVersion.h"
#include "runtime/RuntimeHooks.h"
#include "ui/screens/DDViewManager.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr char16_t kHostClass[] = u"HtmlCtrlHost";
// The style bit the control's window carries besides the caller's.
constexpr DWORD kControlStyle = 0x200;
// A sideways swipe: little vertical movement, a clear horizontal one.
constexpr int kSwipeMaxDy = 30;
constexpr int kSwipeMinDx = 60;

// Registers the host class once: when GetClassInfo already finds it, later Create calls skip the
// registration.
void RegisterHostClass() {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, kHostClass, &existing))
        return;
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = kHostClass;
    RegisterClass(&wc);
}

// The height of a line of list text: the view manager's when it measured one, else the default
// font's on this screen.
int LineHeight() {
    if (DDViewManager::HasInstance())
        if (const int h = DDViewManager::Instance()->GetTextHeight(); h > 0)
            return h;
    // At 192 dpi this gives 16 * 192 / 96 = 32; screens reporting under 96 dpi still get 16.
    return 16 * std::max(Screen::Instance().Dpi(), 96) / 96;
}

} // namespace

CBaseHtmlCtrl::CBaseHtmlCtrl() {
    // FLAG_INITIALIZED records whether the control's classes were registered from the program's
    // resource module; Create does not check it.
    if (InitHTMLControl(GetProgramResourceModule()))
        flags_ |= FLAG_INITIALIZED;
    // From platform 65 the control scrolls under the finger itself, so PreTranslateMessage lets
    // mouse moves through.
    selfScroll_ = GetPlatformVersion() >= 65 ? 1 : 0;
    // One scroll step is a line and a half: with 32-pixel lines, 48 pixels.
    scrollStep_ = LineHeight() * 3 / 2;
}

CBaseHtmlCtrl::~CBaseHtmlCtrl() {
    // Destroying the host also destroys the control and its content window, which are its
    // children.
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

BOOL CBaseHtmlCtrl::Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* owner, UINT id) {
    RegisterHostClass();
    // The owner's window is kept because swipes are posted to it.
    owner_ = owner ? owner->m_hWnd : nullptr;
    if (!CreateEx(0, kHostClass, windowName, style, rect, owner_, id))
        return FALSE;
    // The control sits at the host's origin with the host's full size; OnSize keeps it that way.
    const int cx = rect.right - rect.left, cy = rect.bottom - rect.top;
    control_ =
        CreateWindowEx(0, DISPLAYCLASS, windowName ? windowName : u"", style | kControlStyle, 0, 0, cx, cy,
                       m_hWnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    if (!control_)
        return FALSE;
    SetWindowLong(control_, GWL_ID, static_cast<LONG_PTR>(id));
    content_ = GetWindow(control_, GW_CHILD);
    if (!content_)
        return FALSE;
    ::SendMessage(control_, HTM_INITIALIZE, 0, 0);
    return TRUE;
}

void CBaseHtmlCtrl::SetHtml(std::u16string_view page) {
    if (!control_)
        return;
    // The control replaces its page with the next text at once: no pause is needed after this.
    ::SendMessage(control_, HTM_NEWPAGE, 0, 0);
    ::SendMessage(control_, HTM_NEWPAGE, 0, 0);
    AddHtmlControlText(control_, page);
    ::SendMessage(control_, HTM_ENDOFSOURCE, 0, 0);
    // From here on OnNotify handles link taps; before the first page they are left to default
    // handling.
    flags_ |= FLAG_PAGE_WRITTEN;
}

void CBaseHtmlCtrl::SetZoomLevel(int level) {
    if (control_ && level >= HTML_ZOOM_MIN && level <= HTML_ZOOM_MAX)
        ::SendMessage(control_, HTM_ZOOMLEVEL, 0, level);
}

void CBaseHtmlCtrl::ScrollLine(bool down) {
    if (!content_)
        return;
    // Down is a negative delta because ScrollBy subtracts the delta from the scroll position.
    ScrollBy(down ? -scrollStep_ : scrollStep_);
}

void CBaseHtmlCtrl::ScrollBy(int delta) {
    if (!control_ || !content_)
        return;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(content_, SB_VERT, &si))
        return;
    // Subtracting makes a positive delta move towards the top; SetScrollInfo clamps a position
    // beyond either end of the range.
    si.nPos -= delta;
    SetScrollInfo(content_, SB_VERT, &si, TRUE);
    si.fMask = SIF_POS;
    GetScrollInfo(content_, SB_VERT, &si); // as the control kept it
    ::SendMessage(content_, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(si.nPos)), 0);
}

void CBaseHtmlCtrl::ScrollPages(int pages) {
    if (!content_)
        return;
    SCROLLINFO si;
    si.fMask = SIF_PAGE;
    if (!GetScrollInfo(content_, SB_VERT, &si))
        return;
    // Each page moves a windowful less one scroll step, at least 1 pixel: nPage 400 with a
    // 48-pixel step moves 352 pixels.
    const int64_t page = std::max<int64_t>(1, static_cast<int64_t>(si.nPage) - scrollStep_);
    // The product is taken in 64 bits and clamped to half the int range so the subtraction in
    // ScrollBy stays within int; Home and End pass huge page counts and rely on this.
    ScrollBy(static_cast<int>(std::clamp<int64_t>(-pages * page, INT_MIN / 2, INT_MAX / 2)));
}

// SetWindowPos sends WM_SIZE, so OnSize then resizes the control to match.
void CBaseHtmlCtrl::Resize(int cx, int cy) {
    if (m_hWnd)
        SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
}

void CBaseHtmlCtrl::OnSize(UINT, int cx, int cy) {
    if (control_)
        ::SetWindowPos(control_, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
}

BOOL CBaseHtmlCtrl::PreTranslateMessage(MSG* msg) {
    if (!msg || !content_ || msg->hwnd != content_)
        return FALSE;
    const POINT at{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    switch (msg->message) {
    case WM_LBUTTONDOWN:
        // A press sets both the swipe's origin and the finger scroll's last point, and still
        // reaches the control.
        down_ = last_ = at;
        return FALSE;
    case WM_MOUSEMOVE:
        // Platforms before 6.5 leave the finger scrolling to us.
        if (selfScroll_ || !(msg->wParam & MK_LBUTTON))
            return FALSE;
        // The page follows the finger: moving down 20 pixels gives ScrollBy(20), 20 pixels towards
        // the top; the move is eaten so the control does not act on it too.
        ScrollBy(at.y - last_.y);
        last_ = at;
        return TRUE;
    case WM_LBUTTONUP:
        // Press at (100,200), release at (180,210): dy 10 < 30 and dx 80 > 60, and a rightward
        // swipe means Previous. Any other release passes to the control as a tap.
        if (std::abs(at.y - down_.y) < kSwipeMaxDy && std::abs(at.x - down_.x) > kSwipeMinDx) {
            ::PostMessage(owner_, at.x > down_.x ? WM_READER_PREV : WM_READER_NEXT, 0, 0);
            // The content window never sees this release: it gives up the pen here.
            if (GetCapture() == content_)
                ReleaseCapture();
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL CBaseHtmlCtrl::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    const auto* nm = reinterpret_cast<const NMHTMLLINK*>(lParam);
    // Only link navigation after a page is written is handled; a TRUE result and TRUE return then
    // keep the control from navigating, even when the link is empty and nothing opens.
    if (!nm || nm->hdr.code != HTMN_BEFORENAVIGATE || !(flags_ & FLAG_PAGE_WRITTEN))
        return FALSE;
    // The browser shows the link; the control stays on the entry.
    if (nm->target && *nm->target)
        OpenLinkInBrowser(nm->target);
    *result = TRUE;
    return TRUE;
}
