/*
 * Runs the feed address page as two steps on one dialog. OnInitDialog hides the second-step
 * controls and sets the Return/Next menu. OnNext fetches the address into parser_, then locks the
 * address, fills the title, shows the destination and swaps the menu; OnReturn undoes each of
 * these. OnAdd reads the address again, turns the feed kept in parser_ into a Channel, and gives
 * its handle to the chosen reader's service. address_ carries the field's text into the page and,
 * through OnDestroy, back out of it.
 */
#include "ui/dialogs/CImportFeedUrlDialog.h"

#include "acquisition/HttpRequest.h"
#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/ServiceAgent.h"
#include "runtime/TextUtil.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"
#include "ui/dialogs/CWaitCursor.h"

namespace {

// The controls of step two, shown and hidden together; the address field and its label are not
// among them, so both steps show them.
constexpr UINT kSecondStep[] = {IDC_FEED_TITLE_LABEL, IDC_FEED_TITLE, IDC_DESTINATION_LABEL,
                                IDC_DESTINATION_NEWS, IDC_DESTINATION_PODCAST};

} // namespace

CImportFeedUrlDialog::CImportFeedUrlDialog() : CBaseStyleDialog(IDD_IMPORT_FEED_URL) {}

BOOL CImportFeedUrlDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    m_title = LoadLocalizedString(IDS_NEW_CHANNEL);
    SetDlgItemText(IDC_FEED_URL_LABEL, LoadLocalizedString(IDS_INPUT_FEED_URL).c_str());
    SetDlgItemText(IDC_FEED_TITLE_LABEL, LoadLocalizedString(IDS_CHANNEL_TITLE_LABEL).c_str());
    SetDlgItemText(IDC_DESTINATION_LABEL, LoadLocalizedString(IDS_DESTINATION).c_str());
    SetDlgItemText(IDC_DESTINATION_NEWS, LoadLocalizedString(IDS_NEWS_READER).c_str());
    SetDlgItemText(IDC_DESTINATION_PODCAST, LoadLocalizedString(IDS_PODCAST_READER).c_str());
    // address_ is whatever SetAddress gave before the page opened, such as the text of a page left
    // earlier with Return.
    SetDlgItemText(IDC_FEED_URL, address_.c_str());
    CreateDialogMenuBar(m_hWnd, IDR_MENU_RETURN_NEXT);
    ShowSecondStep(false);
    return TRUE;
}

void CImportFeedUrlDialog::OnDestroy() {
    // Read here, while the field still exists, so GetAddress gives the typed text once the dialog
    // has closed.
    address_ = GetDlgItemText(IDC_FEED_URL);
    CBaseStyleDialog::OnDestroy();
}

void CImportFeedUrlDialog::ShowSecondStep(bool show) {
    for (UINT id : kSecondStep)
        ::ShowWindow(GetDlgItem(static_cast<int>(id)), show ? SW_SHOW : SW_HIDE);
}

void CImportFeedUrlDialog::SayInvalidFeed() {
    MessageBox(m_hWnd, LoadLocalizedString(IDS_INVALID_RSS_FEED).c_str(),
               LoadLocalizedString(IDS_INTERNET_CONNECTION).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

bool CImportFeedUrlDialog::ReadAddress(std::u16string& url) {
    url = TrimBlanks(std::u16string_view(GetDlgItemText(IDC_FEED_URL)));
    // ValidateUrl says itself why an address is refused; an empty field only takes the focus back.
    if (!url.empty() && ValidateUrl(url))
        return true;
    ::SetFocus(GetDlgItem(IDC_FEED_URL));
    return false;
}

void CImportFeedUrlDialog::OnNext() {
    // The wait cursor lasts until OnNext returns, which covers the download.
    CWaitCursor wait;
    HWND address = GetDlgItem(IDC_FEED_URL);
    std::u16string url;
    if (!ReadAddress(url))
        return;
    // Read as a refresh reads it: a readable feed that is not well-formed is added too.
    std::string text;
    bool told = false;
    // Checked in order, stopping at the first failure: the download, loading its text, then a
    // channel info of 0.
    if (!DownloadXmlUtf8(url, text, true, &told) || !parser_.LoadFeedUtf8(text) ||
        parser_.GetChannelInfo() == 0) {
        // One failure, one box: a fetch whose box said what failed is not called a bad feed too.
        if (!told)
            SayInvalidFeed();
        ::SetFocus(address);
        return;
    }
    ::SendMessage(address, EM_SETREADONLY, TRUE, 0);
    HWND title = GetDlgItem(IDC_FEED_TITLE);
    ::SendMessage(title, EM_SETREADONLY, FALSE, 0);
    SetDlgItemText(IDC_FEED_TITLE, parser_.GetChannelTitle().c_str());
    ShowSecondStep(true);
    // The destination starts from the mode the parser found: podcast mode ticks Podcast, and any
    // other mode ticks News.
    const bool podcast = parser_.GetMode() == FEED_MODE_PODCAST;
    CheckRadioButton(m_hWnd, IDC_DESTINATION_NEWS, IDC_DESTINATION_PODCAST,
                     podcast ? IDC_DESTINATION_PODCAST : IDC_DESTINATION_NEWS);
    ::SetFocus(title);
    CreateDialogMenuBar(m_hWnd, IDR_MENU_RETURN_ADD);
}

void CImportFeedUrlDialog::OnReturn() {
    HWND address = GetDlgItem(IDC_FEED_URL);
    ::SendMessage(address, EM_SETREADONLY, FALSE, 0);
    ::SendMessage(GetDlgItem(IDC_FEED_TITLE), EM_SETREADONLY, TRUE, 0);
    // The title is cleared, so a later Next shows only the title of the feed it fetched.
    SetDlgItemText(IDC_FEED_TITLE, u"");
    ShowSecondStep(false);
    ::SetFocus(address);
    CreateDialogMenuBar(m_hWnd, IDR_MENU_RETURN_NEXT);
}

void CImportFeedUrlDialog::OnAdd() {
    CWaitCursor wait;
    std::u16string url;
    if (!ReadAddress(url))
        return;
    // Podcast whenever News is not ticked; the category picks both the parser's mode and the
    // service that gets the channel.
    const uint32_t category =
        IsDlgButtonChecked(IDC_DESTINATION_NEWS) == BST_CHECKED ? KIND_RSS : KIND_PODCAST;
    parser_.SetMode(category == KIND_RSS ? FEED_MODE_NEWS : FEED_MODE_PODCAST);
    parser_.SetFeedUrl(url);
    // The feed loaded at Next is read in the chosen mode; null means no channel came of it, and
    // the page stays on step two.
    Channel* channel = parser_.Parse();
    if (!channel) {
        SayInvalidFeed();
        return;
    }
    std::u16string title(TrimBlanks(std::u16string_view(GetDlgItemText(IDC_FEED_TITLE))));
    // A channel is known by its title: a cleared field keeps the feed's own.
    if (title.empty())
        title = channel->GetTitle();
    channel->SetTitle(TruncateWithEllipsis(title, kTitleLength));
    channel->SetXmlUrl(url);
    channel->SetLastUpdateTime(GetWallTime());
    Service* service = ServiceAgent::GetInstance().GetService(category);
    if (!service) {
        // With no service for the category, the new channel's handle is released, and the dialog
        // stays open.
        ResourcePool::GetInstance().ReleaseHandle(channel->GetHandle());
        return;
    }
    service->AddChannel(channel->GetHandle(), 1);
    // The dialog ends with IDOK only once the service has the channel.
    EndDialog(IDOK);
}

BOOL CImportFeedUrlDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // IDM_FEED_RETURN_EDIT goes back to step one within the page, while IDM_FEED_RETURN leaves the
    // whole page with IDCANCEL.
    switch (LOWORD(wParam)) {
    case IDM_FEED_NEXT:
        OnNext();
        return TRUE;
    case IDM_FEED_RETURN_EDIT:
        OnReturn();
        return TRUE;
    case IDM_FEED_ADD:
        OnAdd();
        return TRUE;
    case IDM_FEED_RETURN:
        EndDialog(IDCANCEL);
        return TRUE;
    default:
        return CBaseStyleDialog::OnCommand(wParam, lParam);
    }
}
