// The main frame's podcast, playlist and library commands: playing, downloading, opening documents.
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
#include "runtime/DownloadPodItemTask.h"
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

void CMainFrame::PlayEnclosure(PodItem& item) {
    // An entry not yet downloaded warns only when it has an enclosure link; without one the
    // command does nothing.
    if (!item.IsPreloaded()) {
        if (!item.GetEnclosureLink().empty())
            Ask(IDS_FILE_NOT_DOWNLOADED, 0, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The podcast folder and the entry's local path are joined with no separator added between
    // them.
    const std::u16string path = FormatW(u"%s%s", settings_->GetPodcastPath(), item.GetLocalFilePath());
    if (!FileExists(path)) {
        Box(FormatW(u"%s\n%s", LoadLocalizedString(IDS_FILE_NOT_FOUND), item.GetFileName()), APP_TITLE,
            MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The path is quoted so that spaces in folder or file names reach the player as one argument.
    StartPlatformProgram(u"wmplayer.exe", u"\"" + path + u"\"");
}

void CMainFrame::OpenDocument(LibItem& document) {
    // The names come from the desktop: a document outside the scrapbook folder counts as lost.
    const bool contained = IsContainedRelativePath(document.GetFilePath(), true) &&
                           IsContainedRelativePath(document.GetFileName(), false);
    std::u16string path = FormatW(u"%s%s\\%s.%s", settings_->GetScrapbookPath(), document.GetFilePath(),
                                  document.GetFileName(), document.GetFileType());
    // Doubled backslashes, as when the scrapbook path already ends with one or the file path is
    // empty, are collapsed one at a time until none remain: C:\Scrap\\a.txt becomes
    // C:\Scrap\a.txt.
    for (size_t at; (at = path.find(u"\\\\")) != std::u16string::npos;)
        path.erase(at, 1);
    // A name failing the containment check is treated exactly like a missing file.
    if (!contained || !FileExists(path)) {
        Ask(IDS_DOCUMENT_LOST, 0, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // HTML goes to the browser first; when that program cannot be started it falls back to the
    // shell's open verb like any other type.
    if (document.GetFileType() == u"html" && StartPlatformProgram(u"iexplore.exe", path))
        return;
    SHELLEXECUTEINFO info;
    info.hwnd = m_hWnd;
    info.lpVerb = u"open";
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteEx(&info);
}

void CMainFrame::OnPlayAll() {
    // Does nothing unless the current service is the playlist service.
    if (auto* playlists = dynamic_cast<PlayService*>(ServiceAgent::GetInstance().GetCurrent()))
        playlists->PlayCurrentChannel();
}

void CMainFrame::OnDownload() {
    auto* podcasts = dynamic_cast<PodService*>(ServiceAgent::GetInstance().GetCurrent());
    if (!podcasts)
        return;
    ListHandleManager& lists = podcasts->GetListHandleManager();
    auto* channel = ObjectAs<PodChannel>(lists.GetCurrentChannel());
    auto* episode = ObjectAs<PodItem>(lists.GetCurrentItem());
    if (!channel || !episode)
        return;
    const int32_t state = episode->GetState();
    // An episode already queued or in one of the download steps is left alone, so a second press
    // does not queue it twice.
    if (state >= DATA_STATE_QUEUED && state <= DATA_STATE_STEP_LAST)
        return;
    // Another episode's file of the same name is not overwritten: the download takes a name of its own.
    const std::u16string name = DownloadPodItemTask::GetDownloadFileName(*episode, *channel);
    const std::u16string caption = LoadLocalizedString(IDS_DOWNLOAD);
    // Any answer but OK, closing the box included, cancels the download.
    if (Box(LoadLocalizedString(IDS_CONFIRM_DOWNLOAD) + u" " + name, caption,
            MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    // The target is the podcast folder, the channel's folder and the chosen name; only a file
    // already there raises the overwrite question.
    const std::u16string target =
        FormatW(u"%s%s\\", settings_->GetPodcastPath(), channel->GetFilePath()) + name;
    if (FileExists(target) &&
        MessageBox(GetMainWindowHandle(), LoadLocalizedString(IDS_OVERWRITE_FILE).c_str(), caption.c_str(),
                   MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    // The entry may have gone while the questions were open.
    episode = ObjectAs<PodItem>(lists.GetCurrentItem());
    // An entry that finished downloading while the boxes were open is not fetched again.
    if (!episode || episode->IsPreloaded())
        return;
    podcasts->DownloadItem(episode->GetHandle());
    SendAgentCommand(WM_TASK_PROGRESS, 0);
}

void CMainFrame::OnStopDownload() {
    Service* service = ServiceAgent::GetInstance().GetCurrent();
    // Acts on whatever entry is current in the current service; for anything but a podcast entry
    // the cast fails and nothing happens.
    auto* episode = service ? ObjectAs<PodItem>(service->GetListHandleManager().GetCurrentItem()) : nullptr;
    if (!episode)
        return;
    CWaitCursor wait;
    const uint32_t handle = episode->GetHandle();
    // A download changes the state on its own thread: it is read and stored the way the download
    // stores it, under the podcast lists' lock.
    const bool notStarted =
        ServiceAgent::GetInstance().ChangeListedData(KIND_PODCAST, handle, [](Data& entry) {
            // Only an entry that has not reached the first download step, such as a queued one, is
            // set back to idle; a started download keeps its state and is left to the cancellation
            // below.
            if (entry.GetState() >= DATA_STATE_STEP_FIRST)
                return false;
            entry.SetState(DATA_STATE_IDLE);
            return true;
        });
    // The row is redrawn only when the state was changed here.
    if (notStarted)
        UpdateObjectState(handle, false);
    // The cancel request goes out in both cases, keyed by the entry's handle and covering running
    // as well as queued download tasks.
    QueryValue request;
    request.value = static_cast<LONG>(handle);
    request.includeRunning = 1;
    request.category = TASK_CAT_DOWNLOAD;
    SendAgentCommand(WM_TASK_CANCEL_BY_KEY, reinterpret_cast<WPARAM>(&request));
}
