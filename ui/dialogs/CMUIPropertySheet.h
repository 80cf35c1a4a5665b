// The settings sheet: its pages save through the OK handshake (WM_SHEET_OK, WM_PAGE_SAVE), only the
// pages that were opened; Cancel closes it without saving; its tabs get their own titles.
#pragma once

#include "platform/controls/PropertySheet.h"
#include "ui/dialogs/CNuvraPropertyPage.h"

#include <string>
#include <utility>
#include <vector>

class CMUIPropertySheet : public CPropertySheet {
public:
    // The caption "Setting", no parent, first page 0.
    explicit CMUIPropertySheet(LPCWSTR caption = u"Setting");

    // Appends a page to the sheet's own list of pages that take part in saving.
    void AddPageToList(CPropertyPage* page);
    // Records the title of tab `index`, set when the sheet initialises.
    void SetPageTitle(int index, std::u16string title);

protected:
    BOOL OnInitDialog() override;
    // Enter takes the same way as the pages' OK softkey.
    void OnOK() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT OnSheetOk();

    std::vector<std::pair<int, std::u16string>> titles_;
    std::vector<CPropertyPage*> savers_;
};
