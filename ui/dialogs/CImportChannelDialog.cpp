/*
 * The first page of the new-channel wizard. Four radio buttons choose the source, and Next opens
 * that source's modal page. The wizard ends with IDOK only when that page reports success.
 * Otherwise it stays open, so the user can pick another source or cancel. The two address pages
 * are seeded with what was last typed in them.
 */
#include "ui/dialogs/CImportChannelDialog.h"

#include "platform/controls/Button.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "ui/dialogs/CImportChannelListDialog.h"
#include "ui/dialogs/CImportFeedUrlDialog.h"
#include "ui/dialogs/CImportFileDialog.h"
#include "ui/dialogs/CImportOpmlUrlDialog.h"

CImportChannelDialog::CImportChannelDialog() : CBaseStyleDialog(IDD_IMPORT_CHANNEL) {}

BOOL CImportChannelDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    m_title = LoadLocalizedString(IDS_NEW_CHANNEL);
    SetDlgItemText(IDC_IMPORT_PROMPT, LoadLocalizedString(IDS_PLEASE_SELECT).c_str());
    SetDlgItemText(IDC_IMPORT_HIGHLIGHTS, LoadLocalizedString(IDS_CHANNEL_HIGHLIGHTS).c_str());
    SetDlgItemText(IDC_IMPORT_FEED_URL, LoadLocalizedString(IDS_RSS_FEED_URL).c_str());
    SetDlgItemText(IDC_IMPORT_OPML_FILE, LoadLocalizedString(IDS_IMPORT_OPML_FILE).c_str());
    SetDlgItemText(IDC_IMPORT_OPML_URL, LoadLocalizedString(IDS_IMPORT_OPML_URL).c_str());
    // The directory ("highlights") option is ticked first, so Next always has a source.
    CheckRadioButton(m_hWnd, IDC_IMPORT_HIGHLIGHTS, IDC_IMPORT_OPML_URL, IDC_IMPORT_HIGHLIGHTS);
    CreateDialogMenuBar(m_hWnd, IDR_MENU_CANCEL_NEXT);
    return TRUE;
}

// Exactly one radio is expected to be checked; the first checked one in this order wins.
void CImportChannelDialog::OnNext() {
    bool added = false;
    if (IsDlgButtonChecked(IDC_IMPORT_HIGHLIGHTS) == BST_CHECKED) {
        CImportChannelListDialog list;
        // For the directory, OK alone is not enough: the list must also have loaded.
        added = list.DoModal() == IDOK && list.IsLoaded();
    } else if (IsDlgButtonChecked(IDC_IMPORT_FEED_URL) == BST_CHECKED) {
        CImportFeedUrlDialog page;
        // The address is seeded before the page opens and read back after it closes, even on
        // cancel.
        page.SetAddress(feedAddress_);
        added = page.DoModal() == IDOK;
        feedAddress_ = page.GetAddress();
    } else if (IsDlgButtonChecked(IDC_IMPORT_OPML_FILE) == BST_CHECKED) {
        CImportFileDialog page;
        added = page.DoModal() == IDOK;
    } else if (IsDlgButtonChecked(IDC_IMPORT_OPML_URL) == BST_CHECKED) {
        CImportOpmlUrlDialog page;
        page.SetAddress(opmlAddress_);
        added = page.DoModal() == IDOK;
        opmlAddress_ = page.GetAddress();
    }
    // On failure or cancel the start page stays open for another choice.
    if (added)
        EndDialog(IDOK);
}

// Next and Cancel are the softkeys of IDR_MENU_CANCEL_NEXT; any other id goes to the base dialog.
BOOL CImportChannelDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDM_WIZARD_NEXT:
        OnNext();
        return TRUE;
    case IDM_WIZARD_CANCEL:
        EndDialog(IDCANCEL);
        return TRUE;
    default:
        return CBaseStyleDialog::OnCommand(wParam, lParam);
    }
}
