// A property page: a child dialog made from its template when its sheet first shows it, or inside
// any window (Create with that window as parent).
#pragma once

#include "platform/controls/Dialog.h"

#include <string>

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    // `captionId`: a string of the current module naming the page's tab (else the template's title).
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);

    // The tab text the page asks for.
    std::u16string GetCaption() const;
    // The sheet that made the page; null inside another window.
    CPropertySheet* GetSheet() const { return sheet_; }

    // Called when the page is shown in its sheet, and when another page takes its place; FALSE
    // refuses the change.
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    // The sheet's OK (for each page that has a window) and Cancel.
    void OnOK() override;
    void OnCancel() override;

protected:
    const DialogTemplate* FindTemplate(HINSTANCE instance) const override;

private:
    friend class CPropertySheet;
    UINT captionId_;
    CPropertySheet* sheet_ = nullptr;
    mutable DialogTemplate childTemplate_;
};
