/*
 * Keeps two lists that are filled before the sheet opens: the tab titles, applied once in
 * OnInitDialog, and the pages that save. OK from Enter (OnOK) or from a page's softkey (which
 * posts WM_SHEET_OK) ends in OnSheetOk. OnSheetOk sends WM_PAGE_SAVE to each listed page that has
 * a window, then posts WM_CLOSE.
 */
#include "ui/dialogs/CMUIPropertySheet.h"

#include "platform/window/Cursor.h"

CMUIPropertySheet::CMUIPropertySheet(LPCWSTR caption) : CPropertySheet(caption, nullptr, 0) {}

void CMUIPropertySheet::AddPageToList(CPropertyPage* page) {
    savers_.push_back(page);
}

void CMUIPropertySheet::SetPageTitle(int index, std::u16string title) {
    titles_.emplace_back(index, std::move(title));
}

BOOL CMUIPropertySheet::OnInitDialog() {
    // The titles are set after the base initialisation, when the tab control exists; a title
    // recorded after this point is never applied.
    const BOOL result = CPropertySheet::OnInitDialog();
    for (const auto& [index, title] : titles_) {
        auto tabs = reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL, 0, 0));
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(title.c_str());
        item.cchTextMax = static_cast<int>(title.size());
        ::SendMessage(tabs, TCM_SETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }
    return result;
}

void CMUIPropertySheet::OnOK() {
    // Posted rather than handled in place, so the save runs once the current message has returned.
    PostMessage(WM_SHEET_OK, 0, 0);
}

LRESULT CMUIPropertySheet::OnSheetOk() {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // The pages save in the order they were added.
    for (CPropertyPage* page : savers_)
        if (page && page->m_hWnd) // a page never opened has no window and saves nothing
            ::SendMessage(page->m_hWnd, WM_PAGE_SAVE, 0, 0);
    PostMessage(WM_CLOSE, 0, 0);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return 0;
}

LRESULT CMUIPropertySheet::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SHEET_OK)
        return OnSheetOk();
    return CPropertySheet::WindowProc(msg, wParam, lParam);
}
