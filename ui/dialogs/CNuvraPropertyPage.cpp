/*
 * The base of the settings pages. Its template comes from the UI resource module, the Cancel/OK
 * menu is created on init, and the title is painted with PaintTitleHeader. The softkeys post to
 * the parent sheet, and the sheet's WM_PAGE_SAVE runs this page's OnOK.
 */
#include "ui/dialogs/CNuvraPropertyPage.h"

#include "resources/ResourceIds.h"
#include "ui/dialogs/CBaseStyleDialog.h"

CNuvraPropertyPage::CNuvraPropertyPage(UINT templateId, std::u16string title)
    : CPropertyPage(templateId), m_title(std::move(title)) {
    SetTemplateInstance(GetUiResourceModule());
}

BOOL CNuvraPropertyPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CreateDialogMenuBar(m_hWnd, IDR_MENU_CANCEL_OK);
    return TRUE;
}

BOOL CNuvraPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDM_PAGE_OK:
        ::PostMessage(GetParent(), WM_SHEET_OK, 0, 0);
        return TRUE;
    case IDM_PAGE_CANCEL:
        ::PostMessage(GetParent(), WM_CLOSE, 0, 0);
        return TRUE;
    default:
        return CPropertyPage::OnCommand(wParam, lParam);
    }
}

void CNuvraPropertyPage::OnPaint() {
    PaintTitleHeader(m_hWnd, m_title);
}

LRESULT CNuvraPropertyPage::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAGE_SAVE) {
        // Answers 0 once OnOK has run; the sheet does not read the answer.
        OnOK();
        return 0;
    }
    return CPropertyPage::WindowProc(msg, wParam, lParam);
}
