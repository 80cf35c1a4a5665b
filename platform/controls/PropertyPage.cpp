/*
 * A page is a dialog whose template is copied with its style turned from popup to child. Its
 * caption comes from a string resource, else from the template's title. Leaving the page returns
 * UpdateData(TRUE)'s result, so a failed exchange refuses the change.
 */
#include "platform/controls/PropertyPage.h"

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), captionId_(captionId) {}

const DialogTemplate* CPropertyPage::FindTemplate(HINSTANCE instance) const {
    const DialogTemplate* found = CDialog::FindTemplate(instance);
    if (!found)
        return nullptr;
    // A page is always a child of whatever hosts it.
    childTemplate_ = *found;
    // The copy is kept in the mutable member so that this const override can return a pointer that
    // outlives the call.
    childTemplate_.style = (childTemplate_.style & ~(WS_POPUP | WS_VISIBLE)) | WS_CHILD;
    return &childTemplate_;
}

std::u16string CPropertyPage::GetCaption() const {
    const HINSTANCE instance = GetTemplateInstance();
    if (captionId_) {
        char16_t text[256] = {};
        if (LoadString(instance, captionId_, text, 256) > 0)
            return text;
    }
    const DialogTemplate* tmpl = CDialog::FindTemplate(instance);
    return tmpl ? tmpl->title : std::u16string();
}

BOOL CPropertyPage::OnSetActive() {
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}
