/*
 * Builds a settings page whose area below the title bitmap is filled by a CPageContainer, and
 * keeps that container sized to the page on every resize.
 */
#include "ui/dialogs/CScrollPropertyPage.h"

#include "resources/ResourceIds.h"
#include "runtime/DialogTitle.h"

CScrollPropertyPage::CScrollPropertyPage(std::u16string title)
    : CNuvraPropertyPage(IDD_SCROLL_PAGE, title), givenTitle_(std::move(title)) {}

BOOL CScrollPropertyPage::OnInitDialog() {
    CNuvraPropertyPage::OnInitDialog();
    m_title = givenTitle_;
    RECT client{};
    GetClientRect(&client);
    // The container starts under the title bitmap, not at the top of the client area.
    client.top += GetTitleBitmapHeight();
    // A Tab stop of its own: the keys scroll a page that has no control to take them.
    return container_.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, client, m_hWnd, IDC_PAGE_CONTAINER) ? TRUE
                                                                                                     : FALSE;
}

void CScrollPropertyPage::OnSize(UINT type, int cx, int cy) {
    CNuvraPropertyPage::OnSize(type, cx, cy);
    // OnSize can come before OnInitDialog has made the container, so nothing is moved until its
    // window exists.
    if (container_.m_hWnd) {
        const int header = GetTitleBitmapHeight();
        container_.MoveWindow(0, header + 1, cx, cy - header, TRUE);
        container_.Invalidate();
    }
}
