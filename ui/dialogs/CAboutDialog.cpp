/*
 * Fills the about box with the product name and version, its title and the OK softkey bar, and
 * closes the box on that softkey; every other command goes to the base dialog.
 */
#include "ui/dialogs/CAboutDialog.h"

#include "platform/text/Text.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "runtime/ModuleVersion.h"

CAboutDialog::CAboutDialog() : CBaseStyleDialog(IDD_ABOUT) {}

BOOL CAboutDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    // The version line is the product name, one space, then the version text.
    const std::u16string version = FormatW(u"%s %s", GetProductName(), GetProductVersion());
    SetDlgItemText(IDC_ABOUT_VERSION, version.c_str());
    // Set after the base initialisation; the base OnPaint draws this title in the header.
    m_title = LoadLocalizedString(IDS_ABOUT);
    CreateDialogMenuBar(m_hWnd, IDR_MENU_ABOUT);
    return TRUE;
}

BOOL CAboutDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only the softkey's id closes the box, always with IDOK; nothing is read back from it.
    if (LOWORD(wParam) == IDM_ABOUT_OK) {
        EndDialog(IDOK);
        return TRUE;
    }
    return CBaseStyleDialog::OnCommand(wParam, lParam);
}
