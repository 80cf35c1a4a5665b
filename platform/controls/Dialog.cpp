/*
 * Binds the framework's dialog object to the dialog layer. DoModal and Create look up the template
 * and pass it, with `this` as the creation parameter, to CWnd::StdDlgProc, which routes messages
 * back to WindowProc. WindowProc sends WM_INITDIALOG to OnInitDialog and lets DialogCommand map
 * WM_COMMAND onto OnOK and OnCancel.
 */
#include "platform/controls/Dialog.h"

CDialog::CDialog(UINT templateId, CWnd* owner)
    : templateId_(templateId), owner_(owner ? owner->m_hWnd : nullptr) {}

CDialog::CDialog(DialogTemplate tmpl, CWnd* owner)
    : templateId_(tmpl.id), owner_(owner ? owner->m_hWnd : nullptr), ownTemplate_(std::move(tmpl)) {}

const DialogTemplate* CDialog::FindTemplate(HINSTANCE instance) const {
    // A template made in code wins over a lookup by id in the given module.
    return ownTemplate_ ? &*ownTemplate_ : FindDialogTemplate(instance, templateId_);
}

INT_PTR CDialog::DoModal() {
    const HINSTANCE instance = GetTemplateInstance();
    auto module = GetResourceModule(instance); // keeps the template alive while the dialog runs
    const DialogTemplate* tmpl = FindTemplate(instance);
    // Fails with -1 when there is no template or the object already has a window, so one CDialog
    // never runs twice at once.
    if (!tmpl || m_hWnd)
        return -1;
    HWND owner = owner_ ? owner_ : GetMainWindow();
    return DialogBoxIndirectParam(instance, tmpl, owner, &CWnd::StdDlgProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::Create(HWND parent) {
    const HINSTANCE instance = GetTemplateInstance();
    auto module = GetResourceModule(instance);
    const DialogTemplate* tmpl = FindTemplate(instance);
    // Create fails on the same two conditions, answering FALSE instead of -1.
    if (!tmpl || m_hWnd)
        return FALSE;
    return CreateDialogIndirectParam(instance, tmpl, parent, &CWnd::StdDlgProc,
                                     reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL) {
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnOK() {
    // The dialog ends only when UpdateData accepts the data; an override that answers FALSE keeps
    // it open.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        return DialogCommand(
            wParam, lParam, [this] { OnOK(); }, [this] { OnCancel(); });
    default:
        return CWnd::WindowProc(msg, wParam, lParam);
    }
}
