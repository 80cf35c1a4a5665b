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

#include <map>
#include <mutex>

namespace {

PodItem* FindEpisode(DWORD handle) {
    return dynamic_cast<PodItem*>(ResourcePool::GetInstance().GetDataByHandle(handle));
}

// The files that running downloads write (lower-case paths, as the file layer matches names),
// with their episodes: two downloads at once never share a file.
std::mutex g_claimsMutex;
std::map<std::u16string, DWORD>& Claims() {
    static auto* const claims = new std::map<std::u16string, DWORD>;
    return *claims;
}

// Holds a download's file for the time of the transfer.
class FileClaim {
public:
    explicit FileClaim(std::u16string key) : key_(std::move(key)) {}
    ~FileClaim() {
        std::lock_guard lock(g_claimsMutex);
        Claims().erase(key_);
    }
    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;

private:
    std::u16string key_;
};

std::u16string DownloadFolder(const PodChannel& channel) {
    return FormatW(u"%s%s\\", CRegData::GetInstance().GetPodcastPath(), channel.GetFilePath());
}

// Under g_claimsMutex and the podcast lists' lock. Links that differ only after the path (a query)
// give one name: a name is taken when another episode of the channel has its file under it, or is
// downloading to it now. The name the episode has keeps its file; only a taken one changes.
std::u16string ChooseFileName(const PodItem& episode, const PodChannel& channel,
                              const std::u16string& folder) {
    auto taken = [&](const std::u16string& name) {
        const auto claim = Claims().find(MakeLower(folder + name));
        if (claim != Claims().end() && claim->second != episode.GetHandle())
            return true;
        for (int i = 0; i < channel.GetChildCount(); ++i) {
            const auto* other = dynamic_cast<const PodItem*>(channel.GetChildAt(i));
            if (other && other != &episode && other->IsPreloaded() &&
                EqualsNoCase(other->GetFileName(), name))
                return true;
        }
        return false;
    };
    const std::u16string name = episode.GetFileName();
    if (episode.GetStoredFileName() == name || !taken(name))
        return name;
    std::u16string distinct;
    for (int attempt = 1; distinct.empty() || taken(distinct); ++attempt)
        distinct = GetDistinctFileName(name, episode.GetEnclosureLink(), attempt);
    return distinct;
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
        SetDownloadState(Download(*episode, *channel, DownloadFolder(*channel)));
    } catch (...) {
        SetDownloadState(DATA_STATE_IDLE);
    }
    return BackgroundTask::Execute();
}

std::u16string DownloadPodItemTask::GetDownloadFileName(const PodItem& episode, const PodChannel& channel) {
    std::lock_guard claims(g_claimsMutex);
    const ServiceListsLock lists(KIND_PODCAST);
    return ChooseFileName(episode, channel, DownloadFolder(channel));
}

std::u16string DownloadPodItemTask::ClaimFileName(PodItem& episode, const PodChannel& channel,
                                                  const std::u16string& folder) {
    std::lock_guard claims(g_claimsMutex);
    const ServiceListsLock lists(KIND_PODCAST);
    const std::u16string name = ChooseFileName(episode, channel, folder);
    if (name != episode.GetFileName())
        episode.SetStoredFileName(name); // from now on the episode's own
    Claims()[MakeLower(folder + name)] = episode.GetHandle();
    return name;
}

int DownloadPodItemTask::Download(PodItem& episode, const PodChannel& channel, const std::u16string& folder) {
    // The name never leaves the folder, whatever the link holds.
    const std::u16string name = ClaimFileName(episode, channel, folder);
    const FileClaim claim(MakeLower(folder + name));
    const std::u16string target = folder + name;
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

void DownloadPodItemTask::RemoveLeftoverPartialFiles() {
    const std::u16string pattern = u"*" + PartialDownloadPath(u""); // the ending a partial name has
    const std::u16string podcasts = CRegData::GetInstance().GetPodcastPath();
    auto sweep = [&pattern](const std::u16string& folder) {
        for (const auto& entry : FindAllFiles(folder + pattern))
            if (!entry.IsDirectory())
                DeleteFile(folder + entry.cFileName);
    };
    sweep(podcasts);
    for (const auto& entry : FindAllFiles(podcasts + u"*"))
        if (entry.IsFolderToEnter())
            sweep(podcasts + entry.cFileName + u"\\");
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
