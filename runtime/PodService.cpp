#include "runtime/PodService.h"

#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "runtime/FileUtil.h"
#include "runtime/PlayService.h"
#include "runtime/RegData.h"
#include "runtime/ShellNotify.h"
#include "runtime/TaskMakerSlot.h"
#include "storage/Channel.h"
#include "storage/DBRequest.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"

namespace {

TaskMakerSlot<> g_downloadMaker;

} // namespace

void PodService::SetDownloadTaskMaker(DownloadTaskMaker maker) {
    g_downloadMaker.Set(std::move(maker));
}

void PodService::DownloadItem(uint32_t item) {
    auto& pool = ResourcePool::GetInstance();
    if (pool.IsDataLocked(item))
        return;
    auto* episode = dynamic_cast<PodItem*>(pool.GetDataByHandle(item));
    if (!episode)
        return;
    std::unique_ptr<Operation> task = g_downloadMaker.Make();
    if (!task)
        return;
    {
        CSingleLock guard(GetListHandleManager().GetLock());
        episode->SetState(DATA_STATE_QUEUED);
    }
    // Published and locked, so the UI refuses to delete it while it downloads; the task undoes
    // both when it ends.
    pool.PublishData(episode);
    pool.LockData(item);
    task->SetTarget(item);
    task->SetServiceId(GetId());
    task->SetPriority(TASK_PRIORITY_NORMAL);
    task.release()->Submit(); // the scheduler owns it from here on
    PostNotify(NOTIFY_OBJECT_STATE, item);
}

bool PodService::DeleteChannel(uint32_t channel) {
    return RunWithEntryCleanup(channel, DBOP_DELETE_CHANNEL, DeleteEpisodeFile);
}

bool PodService::ClearChannel(uint32_t channel) {
    return RunWithEntryCleanup(channel, DBOP_DELETE_ITEMS, DeleteEpisodeFile);
}

bool PodService::DeleteItem(uint32_t item) {
    if (!Service::DeleteItem(item))
        return false;
    return DeleteEpisodeFile(item);
}

bool PodService::PurgeChannel(uint32_t channel, int days, int count, LONG& removed) {
    HandleList listed;
    const bool done = RunOperation(DBOP_LIST_PURGEABLE_ITEMS, channel, days, count, &removed, &listed);
    // The rows are gone already: each file goes unless another stored entry still uses it.
    for (uint32_t h : listed)
        DeleteEpisodeFile(h);
    ResourcePool::GetInstance().ReleaseHandles(listed);
    return done;
}

bool PodService::DeleteEpisodeFile(uint32_t item) {
    return DeleteUnreferencedFile(item, true);
}

bool PodService::CountPodcastReferences(uint32_t item, LONG& n) {
    return RunOperationAs(KIND_PODCAST, DBOP_COUNT_ITEMS_BY_ENCLOSURE, item, 0, 0, &n);
}

bool PodService::DeleteUnreferencedFile(uint32_t item, bool downloadedOnly) {
    const auto* entry = dynamic_cast<const PodItem*>(ResourcePool::GetInstance().GetDataByHandle(item));
    if (!entry)
        return false;
    if ((downloadedOnly && !entry->IsPreloaded()) || entry->GetEnclosureLink().empty())
        return true;
    const std::u16string relative = entry->GetLocalFilePath();
    // A playlist entry's folder comes from the desktop: it must not lead out of the folder.
    if (!IsContainedRelativePath(relative, false))
        return false;
    LONG podcastRefs = 0;
    if (!CountPodcastReferences(item, podcastRefs))
        return false;
    LONG playlistRefs = 0;
    if (podcastRefs == 0 && !PlayService::CountPlaylistReferences(item, playlistRefs))
        return false;
    if (podcastRefs != 0 || playlistRefs != 0)
        return true; // another stored entry still uses the file
    const std::u16string path = FormatW(u"%s%s", CRegData::GetInstance().GetPodcastPath(), relative);
    return DeleteFile(path) != FALSE;
}
