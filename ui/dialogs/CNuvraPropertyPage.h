// The settings pages: a title header, the Cancel / OK softkeys (menu 148), and the OK handshake with
// their sheet (CMUIPropertySheet).
#pragma once

#include "platform/controls/PropertyPage.h"

#include <string>

// The page's OK softkey, posted to the sheet: every page with a window saves, then the sheet closes.
constexpr UINT WM_SHEET_OK = WM_USER + 1000;
// Sent by the sheet to each page with a window: the page runs its OK operation; answers 0.
constexpr UINT WM_PAGE_SAVE = WM_USER + 1001;

class CNuvraPropertyPage : public CPropertyPage {
public:
    CNuvraPropertyPage(UINT templateId, std::u16string title);

    const std::u16string& GetTitle() const { return m_title; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    std::u16string m_title;
};
