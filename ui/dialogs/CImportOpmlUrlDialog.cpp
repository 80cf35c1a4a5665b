/*
 * Imports an OPML list from a web address through ImportOpmlList, whose loader downloads the list
 * and loads its text into the parser. address_ carries the field's text in and out, as on the feed
 * address page, and category_ sets the destination ticked first.
 */
#include "ui/dialogs/CImportOpmlUrlDialog.h"

#include "acquisition/HttpRequest.h"
#include "acquisition/OpmlParser.h"
#include "platform/text/Text.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/TextUtil.h"
#include "ui/dialogs/CImportFileDialog.h"
#include "ui/dialogs/CWaitCursor.h"

CImportOpmlUrlDialog::CImportOpmlUrlDialog() : CBaseStyleDialog(IDD_IMPORT_OPML_URL), category_(KIND_RSS) {}

BOOL CImportOpmlUrlDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    m_title = LoadLocalizedString(IDS_NEW_CHANNEL);
    SetDlgItemText(IDC_OPML_URL_LABEL, LoadLocalizedString(IDS_SELECT_OPML_URL).c_str());
    SetDlgItemText(IDC_OPML_URL, address_.c_str());
    SetDestination(m_hWnd, category_);
    CreateDialogMenuBar(m_hWnd, IDR_MENU_BACK_IMPORT);
    return TRUE;
}

void CImportOpmlUrlDialog::OnDestroy() {
    address_ = GetDlgItemText(IDC_OPML_URL);
    CBaseStyleDialog::OnDestroy();
}

void CImportOpmlUrlDialog::OnImport() {
    CWaitCursor wait;
    const std::u16string url(TrimBlanks(std::u16string_view(GetDlgItemText(IDC_OPML_URL))));
    // An empty field only takes the focus back, with no box.
    if (url.empty()) {
        ::SetFocus(GetDlgItem(IDC_OPML_URL));
        return;
    }
    // A refused address ends here, with no box added by this page.
    if (!ValidateUrl(url))
        return;
    const uint32_t category = GetDestination(m_hWnd);
    // The loader maps a told download failure to no value (NotLoaded, silent), an untold one to
    // false (Invalid, with a box), and otherwise returns whether the text loads as XML.
    const bool added = ImportOpmlList(category, [&](COpmlParser& parser) -> std::optional<bool> {
        std::string text;
        bool told = false;
        if (!DownloadListUtf8(url, text, true, &told))
            return told ? std::nullopt : std::optional<bool>(false); // untold: the address gave no list
        return parser.LoadXmlUtf8(text);
    });
    // On failure the page stays open with the address as typed.
    if (added)
        EndDialog(IDOK);
}

BOOL CImportOpmlUrlDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDM_LIST_IMPORT:
        OnImport();
        return TRUE;
    case IDM_LIST_BACK:
        EndDialog(IDCANCEL);
        return TRUE;
    default:
        return CBaseStyleDialog::OnCommand(wParam, lParam);
    }
}
