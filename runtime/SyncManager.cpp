#include "runtime/SyncManager.h"

#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/FileUtil.h"
#include "runtime/MainWindow.h"
#include "runtime/RegData.h"
#include "runtime/SyncTask.h"

namespace {

using Handler = LONG (SyncManager::*)(const std::u16string&);

struct Command {
    UINT message;
    Handler handler;
};

constexpr Command kCommands[] = {
    {WM_SYNC_START, &SyncManager::OnSyncStart},        {WM_SYNC_DATA, &SyncManager::OnSyncData},
    {WM_SYNC_CHECK, &SyncManager::OnSyncCheck},        {WM_SYNC_END, &SyncManager::OnSyncEnd},
    {WM_SYNC_FILE, &SyncManager::OnSyncFile},          {WM_SYNC_PROGRESS, &SyncManager::OnSyncProgress},
    {WM_SYNC_VER_CHECK, &SyncManager::OnVersionCheck}, {WM_SYNC_CANCEL, &SyncManager::OnSyncCancel},
};

LONG CountSyncTasks() {
    QueryValue query;
    query.category = TASK_CAT_SYNC;
    return SendAgentCommand(WM_TASK_COUNT, reinterpret_cast<WPARAM>(&query)) == 0 ? query.value : 0;
}

void ShowVersionBox(UINT textId) {
    const std::u16string text = LoadLocalizedString(textId);
    const std::u16string caption = LoadLocalizedString(IDS_SYNC_CAPTION);
    MessageBox(GetMainWindowHandle(), text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

SyncManager& SyncManager::GetInstance() {
    static SyncManager manager;
    return manager;
}

LONG SyncManager::Dispatch(UINT command, const std::u16string& text) {
    if (blocked_.load())
        return SYNC_FAIL;
    for (const Command& c : kCommands) {
        if (c.message == command)
            return (this->*c.handler)(text);
    }
    return SYNC_FAIL;
}

LONG SyncManager::EnableCommands(LONG flag) {
    if (flag != 0 && flag != 1)
        return SYNC_FAIL;
    blocked_.store(flag == 0);
    return SYNC_OK;
}

bool SyncManager::IsSessionOpen() const {
    const UINT last = state_.load();
    return last != WM_SYNC_END && last != WM_SYNC_CANCEL;
}

std::u16string SyncManager::GetSyncTempFolder() {
    return FormatW(u"%s%s\\", CRegData::GetInstance().GetTempPath(), u"syncTemp");
}

std::u16string SyncManager::GetDesktopFile() {
    return CRegData::GetInstance().GetTempPath() + u"syncData.xml";
}

LONG SyncManager::OnSyncStart(const std::u16string&) {
    state_ = WM_SYNC_START;
    PrepareSyncFolder();
    return SYNC_OK;
}

std::u16string SyncManager::PrepareSyncFolder() {
    const std::u16string folder = GetSyncTempFolder();
    CreateFolderPath(folder);
    // Copies left by an earlier run are stale; later sessions of this run keep theirs. The first
    // command of the run that uses the folder empties it: the start, or a data file whose command
    // overtook the start (the desktop posts its start but sends its data).
    if (cleanTemp_.exchange(false))
        DeleteFolderContents(folder);
    return folder;
}

LONG SyncManager::OnSyncData(const std::u16string&) {
    state_ = WM_SYNC_DATA;
    QueueSyncFile();
    return SYNC_OK;
}

LONG SyncManager::OnSyncCheck(const std::u16string&) {
    const LONG pending = CountSyncTasks();
    if (pending >= 2)
        return SYNC_CHECK_BUSY;
    // The one task left reads its own copy: the desktop may write its next file.
    if (pending == 1)
        DeleteFile(GetDesktopFile());
    return SYNC_CHECK_READY;
}

LONG SyncManager::OnSyncEnd(const std::u16string&) {
    state_ = WM_SYNC_END;
    return SYNC_OK;
}

LONG SyncManager::OnSyncFile(const std::u16string&) {
    state_ = WM_SYNC_FILE;
    return SYNC_OK;
}

LONG SyncManager::OnSyncProgress(const std::u16string&) {
    return SYNC_OK;
}

LONG SyncManager::OnSyncCancel(const std::u16string&) {
    state_ = WM_SYNC_CANCEL;
    return SYNC_OK;
}

LONG SyncManager::OnVersionCheck(const std::u16string& text) {
    const size_t dot = text.find(u'.');
    if (text.empty() || dot == std::u16string::npos)
        return SYNC_FAIL;
    const long major = WideToLong(std::u16string_view(text).substr(0, dot));
    if (major >= 3) {
        ShowVersionBox(IDS_SYNC_UPDATE_READER);
        return SYNC_VER_DEVICE_TOO_OLD;
    }
    if (major < 2) {
        ShowVersionBox(IDS_SYNC_UPDATE_DESKTOP);
        return SYNC_VER_DESKTOP_TOO_OLD;
    }
    return SYNC_VER_COMPATIBLE;
}

void SyncManager::QueueSyncFile() {
    std::unique_ptr<SyncTask> task = taskMaker_ ? taskMaker_() : std::make_unique<SyncTask>();
    const std::u16string copy = FormatW(u"%ssyncData%d.xml", PrepareSyncFolder(), ++fileCounter_);
    // A copy of that name from an earlier run must not be applied when this copy fails.
    DeleteFile(copy);
    CopyFile(GetDesktopFile(), copy, FALSE);
    task->SetFilePath(copy);
    task.release()->Submit(); // the scheduler owns it from here on
}

LONG DispatchSyncCommand(UINT command, std::u16string_view text) {
    return SyncManager::GetInstance().Dispatch(command, std::u16string(text));
}
