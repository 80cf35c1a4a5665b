/*
 * A modal sheet made from an empty DialogTemplate with the caption, through
 * DialogBoxIndirectParam. OnInitDialog adds the tab strip at the bottom, one tab per page, and
 * shows the start page. SetActivePage is the one path for changing pages: it asks the old page
 * through OnKillActive, makes the new page's window on first use, asks the new page through
 * OnSetActive, then swaps what is shown and syncs the tab and focus. Tab taps, Ctrl keys and
 * PSM_SETCURSEL all go through it. The sheet never deletes its pages.
 */
#include "platform/controls/PropertySheet.h"

#include <algorithm>

namespace {
int TabHeight() {
    return controls::Scale(60);
}
} // namespace

// The owner is kept as a handle; when null, DoModal uses the main window at that time.
CPropertySheet::CPropertySheet(LPCWSTR caption, CWnd* owner, UINT selectPage)
    : caption_(caption ? caption : u""), owner_(owner ? owner->m_hWnd : nullptr), startPage_(selectPage) {}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page)
        return;
    page->sheet_ = this;
    pages_.push_back(page);
    // A page added while the sheet is open gets its tab at the end at once; before that,
    // OnInitDialog makes every tab.
    if (tabs_) {
        const std::u16string text = page->GetCaption();
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text.c_str());
        TabCtrl_InsertItem(tabs_, GetPageCount() - 1, &item);
    }
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

HWND CPropertySheet::GetTabControl() const {
    return tabs_;
}

// The client area less the tab strip, never negative: with a client height of 40 and a strip of
// 60, bottom stays at top.
RECT CPropertySheet::PageArea() const {
    RECT r{};
    GetClientRect(&r);
    r.bottom = std::max<LONG>(r.top, r.bottom - TabHeight());
    return r;
}

void CPropertySheet::Layout() {
    RECT r{};
    GetClientRect(&r);
    if (tabs_)
        ::MoveWindow(tabs_, 0, r.bottom - TabHeight(), r.right, TabHeight(), TRUE);
    const RECT area = PageArea();
    for (CPropertyPage* page : pages_)
        if (page->m_hWnd)
            page->MoveWindow(area);
}

// FALSE when the index is out of range, the sheet has no window, the old page refuses, the window
// cannot be made or the new page refuses. On a refusal the old page stays shown and active, and a
// window made here is kept.
BOOL CPropertySheet::SetActivePage(int index) {
    CPropertyPage* page = GetPage(index);
    if (!page || !m_hWnd)
        return FALSE;
    // Choosing the active page again calls neither hook.
    if (index == active_)
        return TRUE;
    CPropertyPage* old = GetActivePage();
    if (old && old->m_hWnd && !old->OnKillActive())
        return FALSE;
    if (!page->m_hWnd) {
        if (!page->Create(m_hWnd))
            return FALSE;
        page->MoveWindow(PageArea());
    }
    if (!page->OnSetActive())
        return FALSE;
    if (old && old->m_hWnd)
        old->ShowWindow(SW_HIDE);
    active_ = index;
    if (tabs_)
        TabCtrl_SetCurSel(tabs_, index);
    page->ShowWindow(SW_SHOW);
    // Paging from the tab strip leaves the keyboard there, so that the arrows go on paging.
    if (tabs_ && ::GetFocus() == tabs_)
        return TRUE;
    if (HWND first = GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE))
        ::SetFocus(first);
    else
        ::SetFocus(page->m_hWnd);
    return TRUE;
}

// -1 when the sheet is already open or has no pages. After closing, active_ and tabs_ are cleared
// so the sheet can be shown again.
INT_PTR CPropertySheet::DoModal() {
    if (m_hWnd || pages_.empty())
        return -1;
    DialogTemplate tmpl;
    tmpl.title = caption_;
    HWND owner = owner_ ? owner_ : GetMainWindow();
    const INT_PTR result = DialogBoxIndirectParam(GetResourceHandle(), &tmpl, owner, &CWnd::StdDlgProc,
                                                  reinterpret_cast<LPARAM>(this));
    active_ = -1;
    tabs_ = nullptr;
    return result;
}

void CPropertySheet::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

BOOL CPropertySheet::OnInitDialog() {
    InitCommonControls();
    RECT r{};
    GetClientRect(&r);
    tabs_ = CreateWindowEx(0, WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TCS_BOTTOM, 0,
                           r.bottom - TabHeight(), r.right, TabHeight(), m_hWnd,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(IDC_SHEET_TABS)), nullptr, nullptr);
    for (int i = 0; i < GetPageCount(); ++i) {
        const std::u16string text = pages_[static_cast<size_t>(i)]->GetCaption();
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text.c_str());
        TabCtrl_InsertItem(tabs_, i, &item);
    }
    // A start page past the end is clamped to the last page.
    SetActivePage(std::min<int>(static_cast<int>(startPage_), GetPageCount() - 1));
    return FALSE; // the page has set the focus
}

void CPropertySheet::OnOK() {
    for (CPropertyPage* page : pages_)
        if (page->m_hWnd)
            page->OnOK();
    EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
    for (CPropertyPage* page : pages_)
        if (page->m_hWnd)
            page->OnCancel();
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN || !m_hWnd || GetKeyState(VK_CONTROL) >= 0)
        return FALSE;
    int step = 0;
    if (msg->wParam == VK_TAB)
        step = GetKeyState(VK_SHIFT) < 0 ? -1 : 1;
    else if (msg->wParam == VK_NEXT)
        step = 1;
    else if (msg->wParam == VK_PRIOR)
        step = -1;
    if (step == 0)
        return FALSE;
    // An open drop-down list keeps its keys.
    if (msg->hwnd && msg->hwnd != m_hWnd &&
        (::SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) &
         DLGC_WANTALLKEYS))
        return FALSE;
    const int n = GetPageCount();
    // The index wraps round the ends: with 3 pages, active 0 and step -1, (0-1+3)%3=2. The key is
    // consumed even when there is only one page.
    if (n > 1 && active_ >= 0)
        SetActivePage((active_ + step + n) % n);
    return TRUE;
}

LRESULT CPropertySheet::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case PSM_GETTABCONTROL:
        return reinterpret_cast<LRESULT>(tabs_);
    case PSM_GETCURRENTPAGEHWND:
        return reinterpret_cast<LRESULT>(GetActivePage() ? GetActivePage()->m_hWnd : nullptr);
    case PSM_SETCURSEL:
        return SetActivePage(static_cast<int>(wParam));
    case WM_SIZE:
        Layout();
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->hwndFrom == tabs_ && tabs_) {
            // Returning TRUE stops the tab strip's change when the active page refuses.
            if (header->code == TCN_SELCHANGING) {
                CPropertyPage* page = GetActivePage();
                return page && page->m_hWnd && !page->OnKillActive() ? TRUE : FALSE;
            }
            if (header->code == TCN_SELCHANGE) {
                const int chosen = TabCtrl_GetCurSel(tabs_);
                const int previous = active_;
                if (chosen != previous) {
                    // The old page agreed at TCN_SELCHANGING: it is hidden without asking again.
                    CPropertyPage* old = GetActivePage();
                    // With active_ at -1, SetActivePage treats the chosen page as a change and has
                    // no old page to ask. If the chosen page refuses, the previous page comes
                    // back, and its OnSetActive runs again.
                    active_ = -1;
                    if (old && old->m_hWnd)
                        old->ShowWindow(SW_HIDE);
                    if (!SetActivePage(chosen)) {
                        active_ = -1;
                        SetActivePage(previous);
                    }
                }
                return 0;
            }
        }
        return CWnd::WindowProc(msg, wParam, lParam);
    }
    case WM_COMMAND:
        // Routes the command to OnOK or OnCancel.
        return DialogCommand(
            wParam, lParam, [this] { OnOK(); }, [this] { OnCancel(); });
    default:
        return CWnd::WindowProc(msg, wParam, lParam);
    }
}
