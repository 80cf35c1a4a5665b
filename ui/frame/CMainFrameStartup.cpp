// The main frame's start-up, main view, auto-refresh timer and exit.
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

// ---- start-up and the main view ---------------------------------------------------------------------

LRESULT CMainFrame::OnStartupDone() {
    // The database agent reported why; the program ends without a word of its own.
    if (!DBAgent::GetInstance().IsDatabasesReady()) {
        ::DestroyWindow(m_hWnd);
        return 0;
    }
    SyncManager& sync = SyncManager::GetInstance();
    // A launch by the desktop sync is marked handled before the main view is entered; that entry
    // comes from a posted message, after this handler has returned.
    if (sync.GetStartState() == SYNC_START_BY_SYNC)
        sync.SetStartState(SYNC_START_HANDLED);
    ::PostMessage(m_hWnd, WM_ENTER_MAINVIEW, 0, 0);
    return 0;
}

void CMainFrame::EnterMainView() {
    SyncManager& sync = SyncManager::GetInstance();
    bool syncLaunch = false;
    // Either start state counts as a sync launch, and a sync launch never shows the welcome
    // wizard.
    if (sync.GetStartState() == SYNC_START_BY_SYNC) {
        sync.SetStartState(SYNC_START_HANDLED);
        syncLaunch = true;
    } else if (sync.GetStartState() == SYNC_START_HANDLED) {
        syncLaunch = true;
    }
    // The welcome runs only when the first-use setting reads false and the dialog table holds a
    // welcome.
    if (!syncLaunch && !settings_->GetFirstUse()) {
        if (const auto& welcome = GetFrameDialogs().welcome)
            welcome();
    }
    // The welcome wizard runs its own loop: the window may have gone meanwhile.
    if (!m_hWnd)
        return;

    if (DDViewManager* vm = ViewManager())
        vm->EndStartup();
    ServiceAgent& agent = ServiceAgent::GetInstance();
    agent.LoadAllChannels();
    agent.SetCurrent(KIND_RSS);
    Service* news = agent.GetCurrent();
    // A null previous service counts as a change, so the first entry reloads the news channels
    // when a news service exists; entering again with the same service only redraws.
    const bool changed = currentService_ != news || !currentService_;
    currentService_ = news;
    if (news && changed)
        news->ReloadChannels(0, false);
    else if (DDViewManager* vm = ViewManager())
        vm->Redraw();
    settings_->SetItemViewMode(0);
    ArmRefreshTimer();
}

void CMainFrame::ArmRefreshTimer() {
    // Any running timer is stopped first, so a zero or out-of-range frequency leaves no timer and
    // refreshPeriod_ at 0.
    KillTimer(m_hWnd, ID_TIMER_AUTOREFRESH);
    refreshPeriod_ = 0;
    // Minutes become milliseconds in 64 bits: 30 gives 1,800,000 ms, while 40,000 gives
    // 2,400,000,000, above the signed 32-bit limit, so no timer is set.
    const long long period = static_cast<long long>(settings_->GetRefreshFreq()) * 60000;
    if (period <= 0 || period > 0x7FFFFFFF)
        return;
    refreshPeriod_ = static_cast<UINT>(period);
    SetTimer(m_hWnd, ID_TIMER_AUTOREFRESH, refreshPeriod_, nullptr);
}

void CMainFrame::OnTimer(UINT_PTR id) {
    if (id != ID_TIMER_AUTOREFRESH)
        return;
    // The timer is stopped before the refresh and re-armed from the current setting after it, so a
    // changed frequency takes effect from the next period.
    KillTimer(m_hWnd, ID_TIMER_AUTOREFRESH);
    ServiceAgent& agent = ServiceAgent::GetInstance();
    auto* news = dynamic_cast<FeedService*>(agent.GetService(KIND_RSS));
    auto* podcasts = dynamic_cast<FeedService*>(agent.GetService(KIND_PODCAST));
    // The refresh runs only when both feed services exist; the timer is re-armed either way.
    if (news && podcasts) {
        news->RefreshAllChannels();
        podcasts->RefreshAllChannels();
        SendAgentCommand(WM_TASK_PROGRESS, 0);
    }
    ArmRefreshTimer();
}

// ---- exit ----------------------------------------------------------------------------------------

std::u16string CMainFrame::ExitQuestion(bool syncRunning, bool downloadRunning) {
    // Each running job adds its own bracketed line under the question; with both running the text
    // has three lines.
    std::u16string text = LoadLocalizedString(IDS_EXIT_QUESTION);
    if (syncRunning)
        text += FormatW(u"\r\n[%s]", LoadLocalizedString(IDS_SYNC_IN_PROGRESS));
    if (downloadRunning)
        text += FormatW(u"\r\n[%s]", LoadLocalizedString(IDS_DOWNLOAD_IN_PROGRESS));
    return text;
}

void CMainFrame::ConfirmExit() {
    bool syncRunning = false, downloadRunning = false;
    // Sync and download states are looked up only when the background reports work; otherwise the
    // plain question is shown.
    if (IsBackgroundBusy()) {
        const UINT last = SyncManager::GetInstance().GetLastCommand();
        // Sync counts as running until its last command was an end or a cancel.
        syncRunning = last != WM_SYNC_END && last != WM_SYNC_CANCEL;
        downloadRunning = CountTasks(TASK_CAT_DOWNLOAD) > 0;
    }
    if (Box(ExitQuestion(syncRunning, downloadRunning), LoadLocalizedString(IDS_EXIT),
            MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    CompactOnExit(true);
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
}

void CMainFrame::OnClose() {
    // A close during start-up skips compaction; otherwise compaction runs without a question and
    // its failures are not reported.
    if (!closingAtStart_)
        CompactOnExit(false);
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
}

void CMainFrame::CompactOnExit(bool ask) {
    if (!settings_->IsCompactDue())
        return;
    // The due setting is cleared before the question, so declining clears it as well.
    settings_->SetCompactOnExit(0);
    if (ask && Ask(IDS_COMPRESS_DB_QUESTION, IDS_DB_COMPRESSING, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return;
    // The questions just answered leave the screen before the long work starts: nothing repaints
    // while it runs, and the hourglass would otherwise stand on the text of a closed box.
    ::UpdateWindow(m_hWnd);
    if (DDViewManager* vm = ViewManager(); vm && vm->IsReady())
        vm->Redraw();
    // The reader is ending: a second start meanwhile waits for the end instead of raising this
    // window, which the desktop's bridge still reaches.
    RefuseBringToFrontFromOtherProcesses();
    const int result = CompactDatabases();
    // Without the question, or after success, nothing is shown; a failure after asking names
    // either lack of room or a general error.
    if (!ask || result == DRAFT_RESULT_DONE)
        return;
    Ask(result == DRAFT_RESULT_NO_ROOM ? IDS_DB_COMPRESS_NO_SPACE : IDS_DB_COMPRESS_ERROR, IDS_DB_COMPRESSING,
        MB_OK | MB_ICONEXCLAMATION);
}
