#include "runtime/RuntimeHooks.h"

#include "acquisition/HttpHooks.h"
#include "platform/kernel/Process.h"
#include "runtime/AsxPlaylist.h"
#include "runtime/CredentialStoreAdapter.h"
#include "runtime/DBAgentProcessor.h"
#include "runtime/DownloadPodItemTask.h"
#include "runtime/FeedService.h"
#include "runtime/MainWindow.h"
#include "runtime/PodService.h"
#include "runtime/RefreshChannelTask.h"
#include "runtime/RegData.h"
#include "runtime/ShellListenerList.h"
#include "runtime/SyncIOTask.h"
#include "runtime/SyncManager.h"
#include "runtime/TextUtil.h"
#include "storage/PodItem.h"

bool StartPlatformProgram(std::u16string_view program, std::u16string_view commandLine) {
    const std::u16string image(program);
    const std::u16string line(commandLine);
    PROCESS_INFORMATION info;
    if (!CreateProcess(image.c_str(), line.c_str(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                       nullptr, nullptr, &info))
        return false;
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return true;
}

bool OpenLinkInBrowser(std::u16string_view link) {
    return IsWebAddress(link) && StartPlatformProgram(u"iexplore.exe", link);
}

namespace {

// Handles the messages that other threads sent to the calling thread's windows, leaving posted
// ones queued.
void ServeSentMessages() {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

} // namespace

void InstallRuntimeHooks() {
    DBAgentProcessor::Install();
    CredentialStoreAdapter::Install();
    // Downloads and later lookups of the same episode must agree on its file name.
    PodItem::SetFileNameRule(&GetFileNameFromUrl);
    SetMainWindowProvider(&GetMainWindowHandle);
    // Downloads fill the podcast folder; its volume must keep room.
    SetDataFolderProvider(
        std::function<std::u16string()>([] { return CRegData::GetInstance().GetPodcastPath(); }));
    SetFileWriteRunner(&SyncIOTask::RunOnDatabaseWorker);
    FeedService::SetRefreshTaskMaker(
        [](bool showErrors) { return std::make_unique<RefreshChannelTask>(showErrors); });
    PodService::SetDownloadTaskMaker([] { return std::make_unique<DownloadPodItemTask>(); });
    SetPlaylistPlayerStarter(&StartPlatformProgram);
    // The main frame removes its listener on the UI thread while a notification in flight may be
    // sending to that thread: the removal must serve the send, or both wait for ever.
    ShellListenerList::SetRemovalPump(&ServeSentMessages);
    // Exclusive data work refuses sync commands through the sync manager.
    SetSyncCommandGate(&SyncManager::GetInstance());
}

void UninstallRuntimeHooks() {
    SetSyncCommandGate(nullptr);
    ShellListenerList::SetRemovalPump(nullptr);
    SetPlaylistPlayerStarter(nullptr);
    PodService::SetDownloadTaskMaker(nullptr);
    FeedService::SetRefreshTaskMaker(nullptr);
    SetFileWriteRunner(nullptr);
    SetDataFolderProvider(std::function<std::u16string()>());
    SetMainWindowProvider(nullptr);
    PodItem::SetFileNameRule(nullptr);
    CredentialStoreAdapter::Uninstall();
    DBAgentProcessor::Uninstall();
}
