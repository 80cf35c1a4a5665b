#include "runtime/DownloadPodItemTask.h"

#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "runtime/FileUtil.h"
#include "runtime/RegData.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShellNotify.h"
#include "runtime/TextUtil.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"

namespace {

PodItem* FindEpisode(DWORD handle) {
    return dynamic_cast<PodItem*>(ResourcePool::GetInstance().GetDataByHandle(handle));
}

} // namespace

DownloadPodItemTask::DownloadPodItemTask() {
    SetCategory(TASK_CAT_DOWNLOAD);
    SetGroup(TASK_GROUP_DOWNLOAD);
    SetServiceId(KIND_PODCAST);
    SetPriority(TASK_PRIORITY_NORMAL);
}

DownloadPodItemTask::~DownloadPodItemTask() {
    // A download stopped while queued never ran: the episode must not stay "queued". No
    // notification from here: the scheduler deletes tasks on its own thread, which a submit
    // would wait for; the stop's caller redraws the row.
    ChangeTarget([](Data& episode) {
        if (episode.GetStateField() == DATA_STATE_QUEUED)
            episode.SetState(DATA_STATE_IDLE);
        return true;
    });
    ResourcePool& pool = ResourcePool::GetInstance();
    if (Data* episode = pool.GetDataByHandle(GetTarget())) {
        pool.UnlockData(GetTarget());
        pool.UnpublishData(episode);
    }
}

int DownloadPodItemTask::Execute() {
    PodItem* episode = FindEpisode(GetTarget());
    const auto* channel = episode ? dynamic_cast<PodChannel*>(ResourcePool::GetInstance().GetDataByHandle(
                                        episode->GetParentHandle()))
                                  : nullptr;
    if (!channel) {
        if (episode)
            SetDownloadState(DATA_STATE_IDLE);
        return TASK_STATE_FAILED;
    }
    try {
        const std::u16string folder =
            FormatW(u"%s%s\\", CRegData::GetInstance().GetPodcastPath(), channel->GetFilePath());
        SetDownloadState(Download(*episode, folder));
    } catch (...) {
        SetDownloadState(DATA_STATE_IDLE);
    }
    return BackgroundTask::Execute();
}

int DownloadPodItemTask::Download(PodItem& episode, const std::u16string& folder) {
    // The name never leaves the folder, whatever the link holds.
    const std::u16string target = folder + GetFileNameFromUrl(episode.GetEnclosureLink());
    CreateFolderPath(folder);
    request_.SetUrl(episode.GetEnclosureLink());
    request_.SetUserAgent(u"Nuvra");
    request_.SetTargetFile(target);
    request_.SetResultMode(HTTPREQ_RESULT_FILE);
    request_.SetProgress(&episode, this);

    const WORD status = request_.Execute();
    if (status == HTTPREQ_STATUS_ABORTED)
        return DATA_STATE_IDLE; // the client removed the partial file
    if (status != 200)
        return DATA_STATE_FAILED;
    if (IsCancelled()) {
        // Stopped after the last byte: the episode is not marked downloaded, so its file goes too.
        DeleteFile(target);
        return DATA_STATE_IDLE;
    }
    Pause();
    Service* service = ServiceAgent::GetInstance().GetService(KIND_PODCAST);
    if (!service) {
        episode.SetPreloaded(true);
        return DATA_STATE_DONE;
    }
    {
        // The UI reads the episode through the service's lists.
        CSingleLock guard(service->GetListHandleManager().GetLock());
        episode.SetPreloaded(true);
    }
    service->UpdateItem(GetTarget()); // stores the downloaded flag; the outcome is not reported
    return DATA_STATE_DONE;
}

void DownloadPodItemTask::Cancel() {
    // Always: a transfer still connecting, or one without a Content-Length, has not reached the
    // progress states yet but must stop all the same.
    request_.Abort();
    BackgroundTask::Cancel();
}

bool DownloadPodItemTask::StoreEpisodeState(int state) {
    return ChangeTarget([state](Data& target) {
        auto* episode = dynamic_cast<PodItem*>(&target);
        if (episode)
            episode->SetState(state);
        return episode != nullptr;
    });
}

void DownloadPodItemTask::SetDownloadState(int state) {
    if (StoreEpisodeState(state))
        SendNotify(NOTIFY_OBJECT_STATE, GetTarget());
}

void DownloadPodItemTask::StoreProgressState(Data& item, int32_t state) {
    // The request's progress item is this task's episode.
    if (item.GetHandle() == GetTarget() && StoreEpisodeState(state))
        PostNotify(NOTIFY_OBJECT_STATE, item.GetHandle());
}
