/*
 * A modal login dialog that copies its field values into members on acceptance, plus a
 * process-wide adapter that installs it as the HTTP client's login prompt. Ask shows the dialog on
 * the calling thread with the given address and message. It returns the typed credentials only
 * when the user accepted. OnOK and the OK menu command both go through Accept, which ends the
 * dialog only when UpdateData succeeds.
 */
#include "ui/dialogs/AuthQueryDialog.h"

#include "acquisition/HttpHooks.h"
#include "platform/controls/Button.h"
#include "platform/window/Cursor.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "runtime/MainWindow.h"
#include "ui/dialogs/CBaseStyleDialog.h"

AuthQueryDialog::AuthQueryDialog(HWND parent) : CDialog(IDD_AUTH_QUERY) {
    SetOwner(parent);
    SetTemplateInstance(GetUiResourceModule());
}

BOOL AuthQueryDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    CreateDialogMenuBar(m_hWnd, IDR_MENU_AUTH_QUERY);
    // The save box starts checked each time the dialog opens.
    CheckDlgButton(IDC_AUTH_SAVE, BST_CHECKED);
    SetDlgItemText(IDC_AUTH_ADDRESS, address_.c_str());
    SetDlgItemText(IDC_AUTH_MESSAGE, message_.c_str());
    SetDlgItemText(IDC_AUTH_ADDRESS_LABEL, LoadLocalizedString(IDS_LOGIN_ADDRESS).c_str());
    SetDlgItemText(IDC_AUTH_USER_LABEL, LoadLocalizedString(IDS_LOGIN_USER_NAME).c_str());
    SetDlgItemText(IDC_AUTH_PASSWORD_LABEL, LoadLocalizedString(IDS_LOGIN_PASSWORD).c_str());
    SetDlgItemText(IDC_AUTH_SAVE, LoadLocalizedString(IDS_LOGIN_SAVE).c_str());
    // The request that asked runs under the wait cursor.
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return TRUE;
}

void AuthQueryDialog::Accept() {
    userName_ = GetDlgItemText(IDC_AUTH_USER);
    password_ = GetDlgItemText(IDC_AUTH_PASSWORD);
    saveFlag_ = IsDlgButtonChecked(IDC_AUTH_SAVE) == BST_CHECKED ? 1 : 0;
    accepted_ = 1;
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

BOOL AuthQueryDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDM_AUTH_CANCEL:
        OnCancel();
        return TRUE;
    case IDM_AUTH_OK:
        Accept();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

void AuthQueryDialog::OnOK() {
    Accept();
}

HBRUSH AuthQueryDialog::OnCtlColor(HDC dc, HWND control, UINT ctlColor) {
    HBRUSH brush = CDialog::OnCtlColor(dc, control, ctlColor);
    // Only the message control gets red text; every control keeps the base class brush.
    if (GetDlgCtrlID(control) == static_cast<int>(IDC_AUTH_MESSAGE))
        SetTextColor(dc, RGB(255, 0, 0));
    return brush;
}

namespace {

class DialogLoginPrompt final : public ILoginPrompt {
public:
    LoginAnswer Ask(const std::u16string& address, const std::u16string& message) override {
        AuthQueryDialog dialog(GetMainWindowHandle());
        dialog.SetAddress(address);
        dialog.SetMessage(message);
        dialog.DoModal();
        LoginAnswer answer;
        answer.accepted = dialog.IsAccepted();
        // A cancelled prompt leaves user name, password and save as the default-constructed
        // LoginAnswer has them.
        if (answer.accepted) {
            answer.userName = dialog.GetUserName();
            answer.password = dialog.GetPassword();
            answer.save = dialog.GetSaveFlag();
        }
        return answer;
    }
};

DialogLoginPrompt& Prompt() {
    // A single static instance, so the pointer given to SetLoginPrompt stays valid for the
    // program's life.
    static DialogLoginPrompt prompt;
    return prompt;
}

} // namespace

void InstallLoginPrompt() {
    SetLoginPrompt(&Prompt());
}

void UninstallLoginPrompt() {
    // Clears the prompt only while it is still this one, leaving any other installed prompt in
    // place.
    if (GetLoginPrompt() == &Prompt())
        SetLoginPrompt(nullptr);
}
