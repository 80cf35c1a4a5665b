// The framework's dialog: made from a template of the current resource module (GetResourceHandle)
// and run modally (DoModal) or made as a window of its own (Create). Enter ends it through OnOK,
// Escape and WM_CLOSE through OnCancel.
#pragma once

#include "platform/controls/Wnd.h"

#include <optional>

class CDialog : public CWnd {
public:
    // `owner` null: the framework's default, the program's main window.
    explicit CDialog(UINT templateId, CWnd* owner = nullptr);
    // A dialog from a template made in code.
    explicit CDialog(DialogTemplate tmpl, CWnd* owner = nullptr);

    // Runs the dialog modally on the calling thread; what EndDialog was given, -1 when the template
    // is missing.
    virtual INT_PTR DoModal();
    // Makes the dialog without a modal loop (a child when the template says WS_CHILD).
    BOOL Create(HWND parent);
    void EndDialog(int result);
    // Reads (save) or fills the controls' data; this framework keeps no bound data, so it only
    // answers whether the data is valid.
    virtual BOOL UpdateData(BOOL save = TRUE);
    UINT GetTemplateId() const { return templateId_; }
    // The window that owns the dialog (null: the program's main window).
    void SetOwner(HWND owner) { owner_ = owner; }
    // The module the template comes from; null (the default) takes the current one when the dialog
    // is made.
    void SetTemplateInstance(HINSTANCE instance) { instance_ = instance; }
    HINSTANCE GetTemplateInstance() const { return instance_ ? instance_ : GetResourceHandle(); }

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The template the dialog is made from (a copy for pages).
    virtual const DialogTemplate* FindTemplate(HINSTANCE instance) const;

    UINT templateId_;
    HWND owner_;
    std::optional<DialogTemplate> ownTemplate_;
    HINSTANCE instance_ = nullptr;
};
