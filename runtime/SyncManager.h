// The device's side of a desktop-sync session: the session state, the sync temporary folder,
// one numbered copy and one SyncTask per data file the desktop wrote, the version check, and the
// gate through which exclusive data work refuses every sync command while it runs.
//
// Used on the UI thread (the main frame's sync handlers, the exclusive-work functions); the
// state is atomic only because the task engine reads the last command from its own thread.
#pragma once

#include "runtime/SyncMessages.h"
#include "runtime/TaskAgent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class SyncTask;

// The sync manager's start state.
enum SyncStartState : int {
    SYNC_START_NORMAL = 0,  // a plain start
    SYNC_START_BY_SYNC = 1, // started by the sync bridge ("/sync start")
    SYNC_START_HANDLED = 2, // the start by the sync bridge has been taken into account
};

class SyncManager : public ISyncCommandGate {
public:
    static SyncManager& GetInstance();
    SyncManager() = default;
    ~SyncManager() override = default;
    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

    // Runs the command's handler; SYNC_FAIL when blocked or when the command has none.
    LONG Dispatch(UINT command, const std::u16string& text);
    // 0 blocks every command, 1 accepts them again (both answer 1); anything else answers
    // SYNC_FAIL and changes nothing.
    LONG EnableCommands(LONG flag) override;
    // The last state-setting command (WM_SYNC_END before any session).
    UINT GetLastCommand() override { return state_.load(); }
    // A session runs while the last command is neither WM_SYNC_END nor WM_SYNC_CANCEL.
    bool IsSessionOpen() const;

    int GetStartState() const { return startState_.load(); }
    void SetStartState(int state) { startState_.store(state); }
    int GetFileCounter() const { return fileCounter_.load(); }

    // The temporary folder's "syncTemp\" folder, where the numbered copies go.
    static std::u16string GetSyncTempFolder();
    // The file the desktop writes for each WM_SYNC_DATA: the temporary folder's "syncData.xml".
    static std::u16string GetDesktopFile();

    // Makes the task of each data file (a plain SyncTask unless set; tests).
    using TaskMaker = std::function<std::unique_ptr<SyncTask>()>;
    void SetTaskMaker(TaskMaker maker) { taskMaker_ = std::move(maker); }

    LONG OnSyncStart(const std::u16string& text);
    LONG OnSyncData(const std::u16string& text);
    LONG OnSyncCheck(const std::u16string& text);
    LONG OnSyncEnd(const std::u16string& text);
    LONG OnSyncFile(const std::u16string& text);
    LONG OnSyncProgress(const std::u16string& text);
    // The desktop's version as "major.minor": SYNC_VER_COMPATIBLE for major 2; the other two
    // answers show why no sync can run.
    LONG OnVersionCheck(const std::u16string& text);
    LONG OnSyncCancel(const std::u16string& text);

    // Copies the desktop's file to the next numbered copy and queues its SyncTask.
    void QueueSyncFile();

private:
    // The folder of the numbered copies, made when missing and emptied of an earlier run's copies.
    std::u16string PrepareSyncFolder();

    std::atomic<UINT> state_{WM_SYNC_END};
    std::atomic<int> startState_{SYNC_START_NORMAL};
    std::atomic<bool> cleanTemp_{true};
    std::atomic<bool> blocked_{false};
    std::atomic<int> fileCounter_{0};
    TaskMaker taskMaker_;
};

// The main frame's way to the sync manager: Dispatch with a copy of the text.
LONG DispatchSyncCommand(UINT command, std::u16string_view text);
