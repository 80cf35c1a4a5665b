/*
 * Holds the OPML import that both OPML pages share, and the file page. GetDestination and
 * SetDestination read and set the News/Podcast radios. AddOpmlList gives a fresh parser to the
 * caller's loader, imports the list into handles, drops handles without a feed address, and hands
 * the rest to the category's service. ImportOpmlList runs it away from the UI thread and shows a
 * box for an invalid list. The file page lets the user browse for a file and loads it with
 * LoadXmlFile.
 */
#include "ui/dialogs/CImportFileDialog.h"

#include "acquisition/OpmlParser.h"
#include "platform/controls/Button.h"
#include "platform/controls/FileDialog.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/ServiceAgent.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"
#include "ui/dialogs/CWaitCursor.h"
#include "ui/dialogs/WorkAside.h"

uint32_t GetDestination(HWND dialog) {
    // Podcast whenever News is not ticked, which includes neither button being ticked.
    return IsDlgButtonChecked(dialog, IDC_DESTINATION_NEWS) == BST_CHECKED ? KIND_RSS : KIND_PODCAST;
}

void SetDestination(HWND dialog, uint32_t category) {
    SetDlgItemText(dialog, IDC_DESTINATION_LABEL, LoadLocalizedString(IDS_DESTINATION).c_str());
    SetDlgItemText(dialog, IDC_DESTINATION_NEWS, LoadLocalizedString(IDS_NEWS_READER).c_str());
    SetDlgItemText(dialog, IDC_DESTINATION_PODCAST, LoadLocalizedString(IDS_PODCAST_READER).c_str());
    // Any category other than KIND_PODCAST ticks News.
    CheckRadioButton(dialog, IDC_DESTINATION_NEWS, IDC_DESTINATION_PODCAST,
                     category == KIND_PODCAST ? IDC_DESTINATION_PODCAST : IDC_DESTINATION_NEWS);
}

OpmlListResult AddOpmlList(uint32_t category, const OpmlListLoad& load) {
    auto& pool = ResourcePool::GetInstance();
    HandleList channels;
    {
        COpmlParser parser;
        // Podcasts get channel class 0, and every other category gets 1.
        parser.SetChannelClass(category == KIND_PODCAST ? 0 : 1);
        const std::optional<bool> loaded = load(parser);
        if (!loaded)
            return OpmlListResult::NotLoaded;
        // Import must return exactly 1. On any other result, the handles it may have put in
        // channels are released, so none stay in the pool.
        if (!*loaded || parser.Import(channels) != 1) {
            pool.ReleaseHandles(channels);
            return OpmlListResult::Invalid;
        }
    }
    // An entry without a feed address could never be refreshed.
    std::erase_if(channels, [&](uint32_t h) {
        // A handle whose data is not a Channel casts to null and is released and dropped, just
        // like one with an empty feed address.
        const auto* channel = dynamic_cast<const Channel*>(pool.GetDataByHandle(h));
        if (channel && !channel->GetXmlUrl().empty())
            return false;
        pool.ReleaseHandle(h);
        return true;
    });
    Service* service = ServiceAgent::GetInstance().GetService(category);
    if (!service) {
        // With no service the remaining handles are released; NotLoaded keeps ImportOpmlList from
        // showing a box.
        pool.ReleaseHandles(channels);
        return OpmlListResult::NotLoaded;
    }
    service->AddChannels(channels, 1);
    return OpmlListResult::Added;
}

bool ImportOpmlList(uint32_t category, const OpmlListLoad& load) {
    // The result stays NotLoaded unless the lambda runs and sets it.
    OpmlListResult result = OpmlListResult::NotLoaded;
    RunAside([&] { result = AddOpmlList(category, load); });
    // Only Invalid shows a box here; NotLoaded returns false with no message.
    if (result == OpmlListResult::Invalid)
        MessageBox(CWnd::GetMainWindow(), LoadLocalizedString(IDS_INVALID_OPML).c_str(),
                   LoadLocalizedString(IDS_INTERNET_CONNECTION).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return result == OpmlListResult::Added;
}

// category_ starts as KIND_RSS, so News is ticked when the page opens.
CImportFileDialog::CImportFileDialog() : CBaseStyleDialog(IDD_IMPORT_FILE), category_(KIND_RSS) {}

BOOL CImportFileDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    m_title = LoadLocalizedString(IDS_NEW_CHANNEL);
    SetDlgItemText(IDC_OPML_FILE_LABEL, LoadLocalizedString(IDS_SELECT_OPML_FILE).c_str());
    SetDlgItemText(IDC_OPML_FILE_BROWSE, LoadLocalizedString(IDS_BROWSE).c_str());
    SetDestination(m_hWnd, category_);
    CreateDialogMenuBar(m_hWnd, IDR_MENU_BACK_IMPORT_FILE);
    return TRUE;
}

void CImportFileDialog::OnBrowse() {
    // Only existing files can be chosen, filtered to .opml or .xml.
    CFileDialog chooser(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                        u"opml|*.opml|xml|*.xml||", this);
    if (chooser.DoModal() == IDOK)
        SetDlgItemText(IDC_OPML_FILE_PATH, chooser.GetPathName().c_str());
}

void CImportFileDialog::OnImport() {
    const std::u16string path(TrimBlanks(std::u16string_view(GetDlgItemText(IDC_OPML_FILE_PATH))));
    // An empty path does nothing: there is no box and no change of focus.
    if (path.empty())
        return;
    const uint32_t category = GetDestination(m_hWnd);
    CWaitCursor wait;
    // On failure the dialog stays open, so another file or destination can be tried.
    if (ImportOpmlList(category, [&](COpmlParser& parser) { return parser.LoadXmlFile(path); }))
        EndDialog(IDOK);
}

BOOL CImportFileDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDC_OPML_FILE_BROWSE:
        // The button runs the chooser only on a click; its other notifications are still taken as
        // handled.
        if (HIWORD(wParam) == BN_CLICKED)
            OnBrowse();
        return TRUE;
    case IDM_FILE_IMPORT:
        OnImport();
        return TRUE;
    case IDM_FILE_BACK:
        EndDialog(IDCANCEL);
        return TRUE;
    default:
        return CBaseStyleDialog::OnCommand(wParam, lParam);
    }
}
