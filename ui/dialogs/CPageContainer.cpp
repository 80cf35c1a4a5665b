/*
 * Hosts one property page inside a child window that scrolls vertically. The page is created once
 * both the container window and the page are set, whichever comes second. OnSize sets the scroll
 * range from the page's height and brings the focused control into view. Key presses and scroll
 * codes become positions through ScrollPositionFor. PreTranslateMessage turns a pen drag past a
 * threshold into thumb tracking. The page is moved to yOffset_, which scrolling sets to the
 * negative of the scroll position.
 */
#include "ui/dialogs/CPageContainer.h"

#include "runtime/MainWindow.h"

#include <algorithm>

namespace {
constexpr char16_t kClass[] = u"PageContainer";
} // namespace

CPageContainer::CPageContainer() {
    WNDCLASS existing;
    // The class is registered once per process; a later container finds it and skips registration.
    if (GetClassInfo(nullptr, kClass, &existing))
        return;
    WNDCLASS wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &::DefWindowProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kClass;
    // A failed RegisterClass is accepted if the class exists by now; only a missing class throws.
    if (!RegisterClass(&wc) && !GetClassInfo(nullptr, kClass, &existing))
        throw CResourceException(u"PageContainer: the window class cannot be registered");
}

BOOL CPageContainer::Create(DWORD style, const RECT& rect, HWND parent, UINT id) {
    // WS_VSCROLL is added to whatever style is passed.
    if (!CreateEx(0, kClass, u"", style | WS_VSCROLL, rect, parent, id))
        return FALSE;
    // A page set before the window existed is created here.
    if (page_)
        MakePage();
    return TRUE;
}

void CPageContainer::SetPage(CPropertyPage* page) {
    page_ = page;
    if (m_hWnd && page_)
        MakePage();
}

void CPageContainer::MakePage() {
    // An existing page window is reused; if creation fails, the page stays absent and no error is
    // reported.
    if (!page_->m_hWnd && !page_->Create(m_hWnd))
        return;
    page_->ShowWindow(SW_SHOW);
}

// Returns how far to scroll so the control comes into view, with a 2-pixel margin. A top of -10
// gives -12; a bottom of 330 in a height of 300 gives 32; a control inside the view gives 0. Top
// is checked first.
int CPageContainer::FocusCorrection(int top, int bottom, int height) {
    if (top < 0)
        return top - 2;
    if (bottom > height)
        return bottom - height + 2;
    return 0;
}

void CPageContainer::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(m_hWnd, SB_VERT, &si);
    // With no page window the range is emptied.
    if (!page_ || !page_->m_hWnd) {
        si.nMax = 0;
        si.nPage = 0;
    } else {
        RECT pr{};
        page_->GetWindowRect(&pr);
        const int pageHeight = pr.bottom - pr.top;
        // The visible height is the page size, with a negative height taken as 0.
        si.nPage = static_cast<UINT>(std::max(cy, 0));
        const bool fits = pageHeight <= cy;
        // A page that fits gets no scroll range and goes back to the top.
        if (fits) {
            si.nMax = 0;
            yOffset_ = 0;
        } else {
            si.nMax = pageHeight;
        }
        int correction = 0;
        HWND focus = GetFocus();
        // Only a control inside the page counts, found by walking up its parents; the page itself
        // is not a control.
        if (focus && focus != page_->m_hWnd && ::IsWindow(focus)) {
            bool inside = false;
            for (HWND w = ::GetParent(focus); w && !inside; w = ::GetParent(w))
                inside = w == page_->m_hWnd;
            if (inside) {
                RECT fr{};
                ::GetWindowRect(focus, &fr);
                POINT tl{fr.left, fr.top}, br{fr.right, fr.bottom};
                ScreenToClient(m_hWnd, &tl);
                ScreenToClient(m_hWnd, &br);
                correction = FocusCorrection(tl.y, br.y, cy);
            }
        }
        // The correction moves the scroll position, so the focused control lands inside the new
        // height.
        si.nPos += correction;
        if (fits) {
            // With no range the page is moved directly. For example, a focused control's bottom at
            // 330 in a view of 300 puts the page's top at -32.
            yOffset_ -= correction;
            page_->MoveWindow(xOffset_, yOffset_, pr.right - pr.left, pageHeight, TRUE);
        }
    }
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // SetScrollInfo returns the position kept within the new range.
    const int pos = SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    // A taller page follows the position the new size leaves (the bar keeps it within range).
    if (page_ && page_->m_hWnd && si.nMax != 0 && -pos != yOffset_) {
        RECT pr{};
        page_->GetWindowRect(&pr);
        yOffset_ = -pos;
        page_->MoveWindow(xOffset_, yOffset_, pr.right - pr.left, pr.bottom - pr.top, TRUE);
    }
}

int CPageContainer::ScrollPositionFor(UINT code, int thumb, const SCROLLINFO& info) {
    // Line and page moves stop at nMax minus the page; for example, nMax 500, page 300 and
    // position 150 give 200 on a page down. A thumb position is taken as given, and SetScrollInfo
    // bounds it.
    const int page = static_cast<int>(info.nPage);
    int pos = info.nPos;
    switch (code) {
    case SB_LINEUP:
        if (pos > info.nMin)
            pos = std::max(info.nMin, pos - PAGE_CONTAINER_LINE);
        break;
    case SB_LINEDOWN:
        if (pos < info.nMax)
            pos = std::min(info.nMax - page, pos + PAGE_CONTAINER_LINE);
        break;
    case SB_PAGEUP:
        if (pos > info.nMin)
            pos = std::max(info.nMin, pos - page);
        break;
    case SB_PAGEDOWN:
        if (pos < info.nMax)
            pos = std::min(info.nMax - page, pos + page);
        break;
    case SB_THUMBTRACK:
        pos = thumb;
        break;
    case SB_TOP:
        pos = info.nMin;
        break;
    case SB_BOTTOM:
        pos = info.nMax - page;
        break;
    default: // SB_THUMBPOSITION and the rest leave it
        break;
    }
    return pos;
}

void CPageContainer::OnVScroll(UINT code, UINT pos, HWND scrollBar) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(m_hWnd, SB_VERT, &si);
    si.nPos = ScrollPositionFor(code, static_cast<int>(pos), si);
    si.fMask = SIF_POS;
    // The page follows the position the bar kept, not the one asked for.
    const int now = SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
    if (page_ && page_->m_hWnd) {
        yOffset_ = -now;
        RECT pr{};
        page_->GetWindowRect(&pr);
        page_->MoveWindow(xOffset_, yOffset_, pr.right - pr.left, pr.bottom - pr.top, TRUE);
    }
    // The base handler still runs after the page has moved.
    CWnd::OnVScroll(code, pos, scrollBar);
}

LRESULT CPageContainer::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The dialog manager hands the arrow keys to this window instead of moving the focus.
    if (msg == WM_GETDLGCODE)
        return DLGC_WANTARROWS;
    if (msg == WM_KEYDOWN) {
        int code = -1;
        switch (wParam) {
        case VK_UP:
            code = SB_LINEUP;
            break;
        case VK_DOWN:
            code = SB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            break;
        }
        if (code >= 0) {
            ::SendMessage(m_hWnd, WM_VSCROLL, MAKELONG(code, 0), 0);
            return 0;
        }
    }
    return CWnd::WindowProc(msg, wParam, lParam);
}

BOOL CPageContainer::PreTranslateMessage(MSG* msg) {
    if (!msg || !page_ || !page_->m_hWnd || !m_hWnd)
        return FALSE;
    if (msg->message != WM_LBUTTONDOWN && msg->message != WM_MOUSEMOVE && msg->message != WM_LBUTTONUP)
        return FALSE;
    // Pen coordinates are local to the window hit, so they are made screen-relative to compare
    // across controls.
    POINT pt{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
    ::ClientToScreen(msg->hwnd, &pt);
    switch (msg->message) {
    case WM_LBUTTONDOWN:
        penDown_ = true;
        dragging_ = false;
        downY_ = pt.y;
        // The scroll position at pen down, from which a drag is measured.
        downPos_ = -yOffset_;
        return FALSE; // a tap still reaches its control
    case WM_MOUSEMOVE: {
        if (!penDown_ || !(msg->wParam & MK_LBUTTON))
            return FALSE;
        // The lists' drag threshold: 30 design pixels.
        const int threshold = std::max(1, 30 * GetScreenDpi() / 192);
        if (!dragging_ && std::abs(pt.y - downY_) < threshold)
            return FALSE;
        dragging_ = true;
        ::SendMessage(m_hWnd, WM_VSCROLL,
                      static_cast<WPARAM>(MAKELPARAM(SB_THUMBTRACK, std::max(0, downPos_ - (pt.y - downY_)))),
                      0);
        // A move during a drag is swallowed, so the control under the pen does not see it.
        return TRUE;
    }
    default: {
        // Pen up is swallowed only after a drag, so the pen up of a tap reaches its control.
        const bool dragged = dragging_;
        penDown_ = dragging_ = false;
        return dragged ? TRUE : FALSE;
    }
    }
}
