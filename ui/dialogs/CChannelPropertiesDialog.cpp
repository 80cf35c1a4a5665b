/*
 * Shows one channel's feed address and title with localized labels and a Done softkey, and closes
 * on Done or Close with IDOK. The channel is only read and never changed.
 */
#include "ui/dialogs/CChannelPropertiesDialog.h"

#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "storage/Channel.h"

CChannelPropertiesDialog::CChannelPropertiesDialog(Channel* channel)
    : CBaseStyleDialog(IDD_CHANNEL_PROPERTIES), channel_(channel) {}

BOOL CChannelPropertiesDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    m_title = LoadLocalizedString(IDS_PROPERTIES);
    // With no channel both fields keep the template's text; the labels, menu and focus are set
    // regardless.
    if (channel_) {
        SetDlgItemText(IDC_CHANNEL_URL, channel_->GetXmlUrl().c_str());
        SetDlgItemText(IDC_CHANNEL_TITLE, channel_->GetTitle().c_str());
    }
    ::SetFocus(GetDlgItem(IDC_CHANNEL_TITLE));
    CreateDialogMenuBar(m_hWnd, IDR_MENU_DONE);
    SetDlgItemText(IDC_CHANNEL_URL_LABEL, LoadLocalizedString(IDS_CHANNEL_URL).c_str());
    SetDlgItemText(IDC_CHANNEL_TITLE_LABEL, LoadLocalizedString(IDS_CHANNEL_TITLE).c_str());
    return TRUE;
}

BOOL CChannelPropertiesDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const WORD id = LOWORD(wParam);
    // Both ids close with IDOK; the dialog has nothing to save.
    if (id == IDM_DONE || id == IDM_PROPERTIES_CLOSE) {
        EndDialog(IDOK);
        return TRUE;
    }
    return CBaseStyleDialog::OnCommand(wParam, lParam);
}
