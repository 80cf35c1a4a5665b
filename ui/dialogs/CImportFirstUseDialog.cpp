/*
 * Shows the welcome choices with "Import all" ticked first. OnNext acts on the ticked choice and
 * then always ends the dialog with IDOK. "Import all" runs a channel list dialog's
 * ImportAllDefault away from the UI thread without showing that dialog. "Select" shows the channel
 * list dialog modally. Those two choices, and "Don't import", then save the first-use flag through
 * MarkWelcomed.
 */
#include "ui/dialogs/CImportFirstUseDialog.h"

#include "platform/controls/Button.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/RegData.h"
#include "ui/dialogs/CImportChannelListDialog.h"
#include "ui/dialogs/CWaitCursor.h"
#include "ui/dialogs/WorkAside.h"

CImportFirstUseDialog::CImportFirstUseDialog() : CBaseStyleDialog(IDD_IMPORT_FIRST_USE) {}

BOOL CImportFirstUseDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    m_title = LoadLocalizedString(IDS_WELCOME_TITLE);
    SetDlgItemText(IDC_FIRST_USE_LABEL, LoadLocalizedString(IDS_IMPORT_DEFAULT_CHANNEL).c_str());
    SetDlgItemText(IDC_FIRST_USE_ALL, LoadLocalizedString(IDS_IMPORT_ALL_CHANNELS).c_str());
    SetDlgItemText(IDC_FIRST_USE_SELECT, LoadLocalizedString(IDS_IMPORT_SELECT_CHANNELS).c_str());
    SetDlgItemText(IDC_FIRST_USE_LATER, LoadLocalizedString(IDS_REMIND_ME_LATER).c_str());
    SetDlgItemText(IDC_FIRST_USE_NONE, LoadLocalizedString(IDS_DONT_IMPORT).c_str());
    // The radios run from ALL to NONE, so ticking one clears the other three.
    CheckRadioButton(m_hWnd, IDC_FIRST_USE_ALL, IDC_FIRST_USE_NONE, IDC_FIRST_USE_ALL);
    CreateDialogMenuBar(m_hWnd, IDR_MENU_CANCEL_NEXT);
    return TRUE;
}

void CImportFirstUseDialog::MarkWelcomed() {
    CRegData& settings = CRegData::GetInstance();
    settings.SetFirstUse(1);
    settings.Save();
}

void CImportFirstUseDialog::OnNext() {
    if (IsDlgButtonChecked(IDC_FIRST_USE_ALL) == BST_CHECKED) {
        CWaitCursor wait;
        // This list dialog is never shown; it is used only for its import of the default lists.
        CImportChannelListDialog list;
        list.SetWelcomeMode(true);
        RunAside([&] { list.ImportAllDefault(); });
        MarkWelcomed();
    } else if (IsDlgButtonChecked(IDC_FIRST_USE_SELECT) == BST_CHECKED) {
        CImportChannelListDialog list;
        list.SetWelcomeMode(true);
        list.DoModal();
        // The flag is saved however the list dialog closed, so closing it without importing still
        // counts as welcomed.
        MarkWelcomed();
    } else if (IsDlgButtonChecked(IDC_FIRST_USE_NONE) == BST_CHECKED) {
        MarkWelcomed();
    }
    // "Remind me later" leaves GFIRSTUSE: the page comes again at the next start.
    EndDialog(IDOK);
}

BOOL CImportFirstUseDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDM_WIZARD_NEXT:
        OnNext();
        return TRUE;
    case IDM_WIZARD_CANCEL:
        // Cancel saves nothing either, so, as with "Remind me later", the page comes again at the
        // next start.
        EndDialog(IDCANCEL);
        return TRUE;
    default:
        return CBaseStyleDialog::OnCommand(wParam, lParam);
    }
}
