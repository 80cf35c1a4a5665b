// A modal property sheet: its pages above a row of tabs at the bottom of the screen. A page's window
// is made the first time it shows, so a page never opened has none. Enter gives every page with a
// window its OnOK and closes the sheet with IDOK; Escape and WM_CLOSE close it with IDCANCEL.
// Ctrl+Tab and Ctrl+PageDown show the next page, Ctrl+Shift+Tab and Ctrl+PageUp the previous one,
// round the ends; the tab strip is a Tab stop after the page's controls, and while it has the focus
// Left and Right choose the tab beside.
#pragma once

#include "platform/controls/PropertyPage.h"
#include "platform/controls/TabControl.h"

#include <vector>

constexpr UINT PSM_SETCURSEL = WM_USER + 101; // wParam: the page index
constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;
constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;

// The id of the sheet's tab control.
constexpr int IDC_SHEET_TABS = 0x3020;

class CPropertySheet : public CWnd {
public:
    // `owner` null: the program's main window.
    explicit CPropertySheet(LPCWSTR caption, CWnd* owner = nullptr, UINT selectPage = 0);

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return active_; }
    CPropertyPage* GetActivePage() const { return GetPage(active_); }
    // Shows a page (making its window the first time); FALSE when it cannot.
    BOOL SetActivePage(int index);
    HWND GetTabControl() const;

    virtual INT_PTR DoModal();
    void EndDialog(int result);

protected:
    virtual BOOL OnInitDialog();
    // Enter: every page with a window saves (OnOK), then the sheet ends with IDOK.
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    RECT PageArea() const;
    void Layout();

    std::u16string caption_;
    HWND owner_;
    UINT startPage_;
    std::vector<CPropertyPage*> pages_;
    int active_ = -1;
    HWND tabs_ = nullptr;
};
