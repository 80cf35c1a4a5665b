// The main frame's command dispatch and its channel and entry commands.
#include "ui/frame/CMainFrame.h"

#include "platform/controls/FileDialog.h"
#include "platform/controls/MenuBar.h"
#include "platform/kernel/Process.h"
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "platform/text/Text.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageBox.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/DatabaseDraft.h"
#include "runtime/FeedService.h"
#include "runtime/FileUtil.h"
#include "runtime/LanguageManger.h"
#include "runtime/ListHandleManager.h"
#include "runtime/MainWindow.h"
#include "runtime/ModuleVersion.h"
#include "runtime/PlayService.h"
#include "runtime/PodService.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShareLink.h"
#include "runtime/ShellAgent.h"
#include "runtime/ShellNotify.h"
#include "runtime/SyncManager.h"
#include "runtime/TaskAgent.h"
#include "runtime/TextUtil.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/LibItem.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "ui/dialogs/CWaitCursor.h"
#include "ui/frame/FrameDialogs.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"

#include "ui/frame/MainFrameSupport.h"
#include <algorithm>

using namespace mainframe;

// ---- commands ------------------------------------------------------------------------------------

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM) {
    // Only the low word of wParam is read, so an id from the menu bar, a popup row or a context
    // row runs the same handler. Both remove-all ids share OnRemoveAll, and both tab-bar ids share
    // OnToggleTabBar.
    switch (LOWORD(static_cast<DWORD_PTR>(wParam))) {
    case IDM_REFRESH:
        OnRefresh();
        break;
    case IDM_REFRESH_ALL:
        OnRefreshAll();
        break;
    case IDM_NEW_CHANNEL:
        OnNewChannel();
        break;
    case IDM_PROPERTIES:
        OnProperties();
        break;
    case IDM_DELETE_CHANNEL:
        OnDeleteChannel();
        break;
    case IDM_REMOVE_ALL:
    case IDM_REMOVE_ALL_ENTRIES:
        OnRemoveAll();
        break;
    case IDM_SETTING:
        OnSetting();
        break;
    case IDM_EXPORT_OPML:
        OnExportOpml();
        break;
    case IDM_ABOUT:
        OnAbout();
        break;
    case IDM_EXIT:
        ConfirmExit();
        break;
    case IDM_BACK:
        OnBack();
        break;
    case IDM_TEXT_ONLY:
        // The three view-mode commands store the mode (1 text only, 0 summary, 2 play) in the
        // settings first, because OpenCurrentItem reads the mode back from there.
        SetViewModeAndOpen(1);
        break;
    case IDM_SUMMARY:
        SetViewModeAndOpen(0);
        break;
    case IDM_PLAY:
        SetViewModeAndOpen(2);
        break;
    case IDM_FULL_PAGE:
        OnFullPage();
        break;
    case IDM_DELETE_ITEM:
        OnDeleteItem();
        break;
    case IDM_NEXT_CHANNEL:
        OnNextChannel();
        break;
    case IDM_PREVIOUS_CHANNEL:
        OnPreviousChannel();
        break;
    case IDM_PLAY_ALL:
        OnPlayAll();
        break;
    case IDM_PURGE:
        OnPurge();
        break;
    case IDM_DOWNLOAD:
        OnDownload();
        break;
    case IDM_STOP_DOWNLOAD:
        OnStopDownload();
        break;
    case IDM_SHARE:
        OnShare();
        break;
    case IDM_CANCEL_SYNC:
        OnCancelSync();
        break;
    case IDM_HIDE_TABS:
    case IDM_SHOW_TABS:
        OnToggleTabBar();
        break;
    case IDM_MENU:
        OnMenuSoftkey();
        break;
    case IDM_CANCEL_MENU:
        OnCancelMenu();
        break;
    default:
        // Ids not listed return FALSE so the caller can pass them on; every handled id returns
        // TRUE.
        return FALSE;
    }
    return TRUE;
}

int CMainFrame::Box(const std::u16string& text, const std::u16string& caption, UINT flags) {
    // The frame window owns the box, so the box is modal to the frame.
    return MessageBox(m_hWnd, text.c_str(), caption.c_str(), flags);
}

int CMainFrame::Ask(UINT textId, UINT captionId, UINT flags) {
    // A caption id of 0 falls back to APP_TITLE. For example, Ask(id, 0, MB_OK) shows the program
    // title as the caption.
    return Box(LoadLocalizedString(textId),
               captionId ? LoadLocalizedString(captionId) : std::u16string(APP_TITLE), flags);
}

void CMainFrame::OnRefresh() {
    // Refresh runs only when the current service is a FeedService; under any other service both
    // refresh commands do nothing. After the refresh is started, the agent gets WM_TASK_PROGRESS
    // with 0.
    if (auto* feeds = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetCurrent())) {
        feeds->RefreshCurrentChannel();
        SendAgentCommand(WM_TASK_PROGRESS, 0);
    }
}

void CMainFrame::OnRefreshAll() {
    if (auto* feeds = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetCurrent())) {
        feeds->RefreshAllChannels();
        SendAgentCommand(WM_TASK_PROGRESS, 0);
    }
}

void CMainFrame::OnNewChannel() {
    // Each dialog comes from GetFrameDialogs as an optional callable; an unset one makes its
    // command do nothing.
    if (const auto& newChannel = GetFrameDialogs().newChannel)
        newChannel();
}

void CMainFrame::OnProperties() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service)
        return;
    // ObjectAs gives null when the current channel handle does not resolve to a Channel; then no
    // dialog opens.
    auto* channel = ObjectAs<Channel>(service->GetListHandleManager().GetCurrentChannel());
    if (const auto& properties = GetFrameDialogs().properties; channel && properties)
        properties(*channel);
}

void CMainFrame::OnAbout() {
    if (const auto& about = GetFrameDialogs().about)
        about();
}

void CMainFrame::OnPurge() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (const auto& purge = GetFrameDialogs().purge; service && purge)
        purge(*service);
}

void CMainFrame::OnDeleteChannel() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    // Without a current channel object there is nothing to delete, and no question is asked.
    if (!service || !Object(service->GetListHandleManager().GetCurrentChannel()))
        return;
    // The default wording covers RSS and podcast services. Watch, playlist and library services
    // swap in their own caption and question.
    UINT caption = IDS_DELETE_CHANNEL, question = IDS_DELETE_CHANNEL_QUESTION;
    switch (service->GetId()) {
    case KIND_WATCH:
        caption = IDS_DELETE_WATCH;
        question = IDS_DELETE_WATCH_QUESTION;
        break;
    case KIND_PLAYLIST:
        caption = IDS_DELETE_PLAYLIST;
        question = IDS_DELETE_PLAYLIST_QUESTION;
        break;
    case KIND_LIBRARY:
        caption = IDS_DELETE_FOLDER;
        question = IDS_DELETE_FOLDER_QUESTION;
        break;
    default:
        break;
    }
    // The lock is checked before the question, so the user is never asked to confirm a delete that
    // cannot run. The warning keeps the generic delete-channel caption for every service.
    if (service->IsCurrentChannelLocked()) {
        Ask(IDS_DATA_IN_USE, IDS_DELETE_CHANNEL, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (Ask(question, caption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // The busy cursor lasts for the scope of the delete.
    CWaitCursor wait;
    service->DeleteCurrentChannel();
}

void CMainFrame::OnRemoveAll() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service || !Object(service->GetListHandleManager().GetCurrentChannel()))
        return;
    // This follows the same order as channel deletion: lock warning first, then the clear
    // question, then the clear under a busy cursor.
    if (service->IsCurrentChannelLocked()) {
        Ask(IDS_DATA_IN_USE, IDS_REMOVE_ALL, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (Ask(IDS_CLEAR_CHANNEL_QUESTION, IDS_REMOVE_ALL, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    CWaitCursor wait;
    service->ClearCurrentChannel();
}

void CMainFrame::OnDeleteItem() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    // Unlike the channel commands, deleting an item asks no question; only a locked item stops it.
    if (!service || !Object(service->GetListHandleManager().GetCurrentItem()))
        return;
    if (service->IsCurrentItemLocked()) {
        Ask(IDS_DATA_IN_USE, IDS_CONFIRM_DELETION, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CWaitCursor wait;
    service->DeleteCurrentItem();
}

void CMainFrame::OnSetting() {
    const auto& sheet = GetFrameDialogs().settings;
    if (!sheet)
        return;
    // The sheet runs modally, and the frame may be destroyed while it is open. The m_hWnd check
    // keeps the code below from touching a dead frame.
    const SettingSheetOutcome outcome = sheet();
    if (!m_hWnd)
        return;
    // When the sheet reports moved, the current service is set again by its own id and its
    // channels are reloaded with true. Without a current service the view is only redrawn. The
    // item view mode goes back to summary (0) in both cases.
    if (outcome.moved) {
        ServiceAgent& agent = ServiceAgent::GetInstance();
        if (Service* service = agent.GetCurrent()) {
            agent.SetCurrent(service->GetId());
            service->ReloadChannels(0, true);
        } else if (DDViewManager* vm = ViewManager()) {
            vm->Redraw();
        }
        settings_->SetItemViewMode(0);
    }
    // The page says whether the period changed: after its save the stored value is the new one
    // already, so comparing with it would never restart the timer.
    if (outcome.refreshFreqChanged)
        ArmRefreshTimer();
}

void CMainFrame::OnExportOpml() {
    auto* feeds = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetCurrent());
    if (!feeds)
        return;
    const std::u16string name = LoadLocalizedString(IDS_MY_SUBSCRIBED_CHANNELS);
    // FALSE makes this a save dialog, with opml as the default extension and the localized name as
    // the default file name. The filter uses the '|'-separated pairs CFileDialog expects, and an
    // existing file prompts before it is overwritten.
    CFileDialog dialog(FALSE, u"opml", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       u"opml|*.opml|xml|*.xml||", this);
    if (dialog.DoModal() != IDOK)
        return;
    CWaitCursor wait;
    feeds->ExportOpml(dialog.GetPathName());
}

void CMainFrame::OnBack() {
    DDViewManager* vm = ViewManager();
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    // Back is ignored while the view manager animates, so a running transition is not cut short.
    if (vm && service && !vm->IsAnimating())
        service->LeaveChannel();
}

void CMainFrame::SetViewModeAndOpen(int mode) {
    settings_->SetItemViewMode(mode);
    OpenCurrentItem();
}

void CMainFrame::OpenCurrentItem() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service)
        return;
    Data* entry = Object(service->GetListHandleManager().GetCurrentItem());
    if (!entry)
        return;
    // The entry's state is reset before it is opened, whichever path follows.
    entry->ResetState();
    // Library documents ignore the view mode and go straight to OpenDocument. The early return
    // also skips the list reload at the end.
    if (entry->GetKind() == KIND_LIB_ITEM) {
        if (auto* document = dynamic_cast<LibItem*>(entry))
            OpenDocument(*document);
        return;
    }
    const int mode = settings_->GetItemViewMode();
    // Mode 2 only plays PodItem entries; any other entry in mode 2 does nothing. Modes 0 and 1
    // open the reader. A reload is requested up front for text-only mode and for podcast or
    // playlist entries, and the reader can request one too through RequestListReload.
    if (mode == 2) {
        if (auto* episode = dynamic_cast<PodItem*>(entry))
            PlayEnclosure(*episode);
    } else if (mode == 0 || mode == 1) {
        if (mode == 1 || IsPodcastOrPlaylistEntry(entry->GetKind()))
            reloadAfterReader_ = true;
        if (const auto& reader = GetFrameDialogs().reader)
            reader(*service, *settings_, *this);
        // The reader call has returned, so its window is gone; the handle the reader set on
        // opening is cleared.
        readerWindow_ = nullptr;
    }
    // The reload is skipped if the frame was destroyed while the reader ran. The flag is cleared
    // only when the reload actually runs.
    if (reloadAfterReader_ && m_hWnd) {
        service->RefreshItemList();
        reloadAfterReader_ = false;
    }
}

void CMainFrame::OnFullPage() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    auto* entry = service ? ObjectAs<Item>(service->GetListHandleManager().GetCurrentItem()) : nullptr;
    // Only a non-empty link that is not the reader's null-link marker is opened in the browser.
    if (entry && !entry->GetLink().empty() && entry->GetLink() != READER_NULL_LINK)
        OpenLinkInBrowser(entry->GetLink());
}

void CMainFrame::OnNextChannel() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    // The view's selection moves only when the service reports a move, which keeps the list
    // manager and the drawn selection in step at the first or last channel.
    if (service && service->MoveToAdjacentChannel(true, 1))
        if (DDViewManager* vm = ViewManager())
            vm->MoveChannelSelection(true);
}

void CMainFrame::OnPreviousChannel() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (service && service->MoveToAdjacentChannel(false, 2))
        if (DDViewManager* vm = ViewManager())
            vm->MoveChannelSelection(false);
}

void CMainFrame::OnShare() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    if (!service)
        return;
    ListHandleManager& lists = service->GetListHandleManager();
    std::u16string link;
    // At item level the current entry is shared; at channel level the channel's XML url is shared,
    // labelled Podcast or RSS by kind.
    if (!lists.IsChannelLevel()) {
        auto* entry = ObjectAs<Item>(lists.GetCurrentItem());
        if (!entry)
            return;
        // A podcast episode shares its enclosure link, with the media kind taken from the
        // enclosure type. Any other entry shares its page link under the "Link" label.
        if (auto* episode = dynamic_cast<PodItem*>(entry); episode && entry->IsKind(KIND_PODCAST))
            link = BuildShareLink(GetMediaKind(episode->GetEnclosureType()), episode->GetEnclosureLink(),
                                  entry->GetTitle(), entry->GetDescription());
        else
            link = BuildShareLink(u"Link", entry->GetLink(), entry->GetTitle(), entry->GetDescription());
    } else {
        auto* channel = ObjectAs<Channel>(lists.GetCurrentChannel());
        if (!channel)
            return;
        link = BuildShareLink(channel->IsKind(KIND_PODCAST) ? u"Podcast" : u"RSS", channel->GetXmlUrl(),
                              channel->GetTitle(), channel->GetDescription());
    }
    // The built share link goes to iexplore.exe as its argument.
    StartPlatformProgram(u"iexplore.exe", link);
}

LRESULT CMainFrame::OnCancelSync() {
    // Cancelling goes through the sync dispatcher with empty text; its result is this command's
    // result.
    return DispatchSyncCommand(WM_SYNC_CANCEL, u"");
}

void CMainFrame::OnToggleTabBar() {
    // TAB_TOGGLE_CODE flips the tab bar, so the hide and show ids both end here.
    if (DDViewManager* vm = ViewManager())
        vm->SelectTab(TAB_TOGGLE_CODE);
}

void CMainFrame::OnCancelMenu() {
    // The overlay is closed only when no animation runs.
    if (DDViewManager* vm = ViewManager(); vm && !vm->IsAnimating())
        vm->CloseOverlay();
}
