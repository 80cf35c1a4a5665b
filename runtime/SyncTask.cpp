/*
 * Applies one numbered sync copy. The copy is parsed into handles, the service is picked by the
 * file's kind, channels of other kinds are dropped, and the rest go to the service. Each applied
 * channel is then trimmed if it is RSS or podcast, marked synced and announced. ReleaseParsed
 * frees the handles on every path where the service has not taken them, the destructor included.
 */
#include "runtime/SyncTask.h"

#include "acquisition/SyncXmlParser.h"
#include "platform/files/Files.h"
#include "runtime/RegData.h"
#include "runtime/Service.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShellNotify.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"

#include <algorithm>
#include <map>

SyncTask::SyncTask() {
    SetCategory(TASK_CAT_SYNC);
    SetGroup(TASK_GROUP_SYNC);
    SetPriority(TASK_PRIORITY_NORMAL);
}

SyncTask::~SyncTask() {
    // Channels read but never handed to a service belong to nobody else.
    ReleaseParsed();
}

void SyncTask::ReleaseParsed() {
    ResourcePool::GetInstance().ReleaseHandles(GetHandles());
    GetHandles().clear();
}

Service* SyncTask::ReadCopy() {
    SyncXmlParser parser;
    // Parse answering 0 means nothing usable was read. Any failure releases whatever the parser
    // had already put into the handle list.
    if (filePath_.empty() || !parser.LoadXmlFile(filePath_) || parser.Parse(GetHandles()) == 0) {
        ReleaseParsed();
        return nullptr;
    }
    SetServiceId(parser.GetKind());
    Service* service = ServiceAgent::GetInstance().GetService(parser.GetKind());
    if (!service)
        ReleaseParsed();
    return service;
}

void SyncTask::KeepChannelsOf(const Service& service) {
    auto& pool = ResourcePool::GetInstance();
    // A handle stays only when its data is a channel whose kind, with the group bits masked off,
    // equals the service's id. Every other handle is released as it is removed.
    std::erase_if(GetHandles(), [&](uint32_t handle) {
        const Data* data = pool.GetDataByHandle(handle);
        if (data && IsChannelKind(data->GetKind()) && (data->GetKind() & ~KIND_GROUP_MASK) == service.GetId())
            return false;
        pool.ReleaseHandle(handle);
        return true;
    });
}

int SyncTask::Execute() {
    if (IsCancelled())
        return TASK_STATE_CANCELLED;
    Service* service = ReadCopy();
    // A cancel that came during the read ends the task before the service sees anything: the
    // parsed handles are released and the copy stays on disk.
    if (IsCancelled()) {
        ReleaseParsed();
        return TASK_STATE_CANCELLED;
    }
    if (!service) {
        DeleteFile(filePath_);
        return TASK_STATE_FAILED;
    }
    KeepChannelsOf(*service);
    Pause();

    std::map<uint32_t, int> applied;
    // From here on the service owns the channels: what it did not add it released.
    service->ApplySyncData(GetHandles(), applied);
    GetHandles().clear();
    if (IsCancelled())
        return TASK_STATE_CANCELLED;
    Pause();

    const bool trims = service->GetId() == KIND_RSS || service->GetId() == KIND_PODCAST;
    for (const auto& [handle, code] : applied) {
        if (trims) {
            LONG removed = 0;
            service->TrimChannel(handle, 0, CRegData::GetInstance().GetChannelLimit(), removed, 0);
        }
        // A channel is announced only when its synced state was stored. APPLY_CHANNEL_NEW gives an
        // added-object notice, and any other code gives a state notice.
        if (StoreChannelState(handle, DATA_STATE_SYNCED))
            PostNotify(code == APPLY_CHANNEL_NEW ? NOTIFY_OBJECT_ADDED : NOTIFY_OBJECT_STATE, handle);
    }
    DeleteFile(filePath_);
    return BackgroundTask::Execute();
}
