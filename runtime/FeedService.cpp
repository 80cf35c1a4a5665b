/*
 * Refreshes go through a task made by the installed maker: QueueRefresh marks the stored channel
 * queued under the list lock and submits the task, which the scheduler then owns. A refreshed feed
 * comes back as a parsed channel handle. HandRefreshedChannel and MergeRefreshedChannel pass it to
 * MergeParsedChannel, which finds the stored channel by feed address, filters the parsed entries
 * against it under the list lock, and merges new ones either at once or on the database worker.
 * The parsed handle is released by whichever path ends the merge.
 */
#include "runtime/FeedService.h"

#include "acquisition/OpmlParser.h"
#include "runtime/RefreshFilter.h"
#include "runtime/RegData.h"
#include "runtime/ShellNotify.h"
#include "runtime/TaskMakerSlot.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"

namespace {

// Holds the installed maker; a null task from Make is taken as nothing to queue.
TaskMakerSlot<bool> g_refreshMaker;

} // namespace

void FeedService::SetRefreshTaskMaker(RefreshTaskMaker maker) {
    g_refreshMaker.Set(std::move(maker));
}

bool FeedService::IsSameChannel(const Data& listed, const Data& parsed) {
    const auto* a = dynamic_cast<const Channel*>(&listed);
    const auto* b = dynamic_cast<const Channel*>(&parsed);
    return a && b && a->GetXmlUrl() == b->GetXmlUrl();
}

bool FeedService::QueueRefresh(uint32_t channel, bool showErrors, int priority) {
    // The task is made before the channel is looked up, so a missing maker leaves the channel's
    // state untouched.
    std::unique_ptr<Operation> task = g_refreshMaker.Make(showErrors);
    if (!task)
        return false;
    {
        // The channel is looked up and its state set while the list lock is held; when the handle
        // no longer names a channel, the made task is destroyed by its unique_ptr and false is
        // returned.
        CSingleLock guard(GetListHandleManager().GetLock());
        Channel* c = AsChannel(channel);
        if (!c)
            return false;
        c->SetState(DATA_STATE_QUEUED);
    }
    task->SetTarget(channel);
    task->SetServiceId(GetId());
    if (priority >= 0)
        task->SetPriority(priority);
    task.release()->Submit(); // the scheduler owns it from here on
    return true;
}

void FeedService::RefreshCurrentChannel() {
    const uint32_t channel = GetListHandleManager().GetCurrentChannel();
    // The object-state notification is posted only when a refresh was actually queued.
    if (QueueRefresh(channel, true, TASK_PRIORITY_NORMAL))
        PostNotify(NOTIFY_OBJECT_STATE, channel);
}

void FeedService::RefreshAllChannels() {
    HandleList channels;
    GetListHandleManager().GetChannelHandles(channels);
    // Failures for single channels are ignored; -1 keeps each task's own priority, and one
    // channels-changed notification covers the whole batch.
    for (uint32_t h : channels)
        QueueRefresh(h, false, -1);
    PostNotify(NOTIFY_CHANNELS_CHANGED);
}

std::u16string FeedService::ChannelKey(const Data& channel) {
    const auto* c = dynamic_cast<const Channel*>(&channel);
    return c ? c->GetXmlUrl() : std::u16string();
}

int FeedService::MergeRefreshedChannel(uint32_t parsed, bool* trimmed) {
    int result = 0;
    bool trim = false;
    // With no callback, MergeParsedChannel gets no handOver, so the merge always runs
    // synchronously here.
    HandRefreshedChannel(parsed, nullptr, result, trim);
    if (trimmed)
        *trimmed = trim;
    return result;
}

bool FeedService::HandRefreshedChannel(uint32_t parsed, const MergeDone& done, int& result, bool& trimmed) {
    // A null callback becomes a null handOver, which rules out the database worker's path.
    const int code = MergeParsedChannel(parsed, result, &trimmed, done ? &done : nullptr);
    // 4: the database worker now owns the merge and releases parsed in its callback, so parsed
    // must not be released here.
    if (code == 4)
        return true;
    ResourcePool::GetInstance().ReleaseHandle(parsed);
    // Code 3 means the stored channel is the one shown; its entries are reloaded only when the
    // list is at entry level (KIND_ITEM).
    if (code == 3 && GetListHandleManager().GetLevel() == KIND_ITEM)
        ReloadCurrentItems(0, NOTIFY_ITEMS_CHANGED, 0);
    return false;
}

int FeedService::MergeParsedChannel(uint32_t parsed, int& result, bool* trimmed, const MergeDone* handOver) {
    if (trimmed)
        *trimmed = false;
    // No listed channel matches: result is untouched and trimmed stays false as set above.
    const uint32_t stored = FindChannel(parsed);
    if (stored == 0)
        return 0;
    int filtered = REFRESH_FILTER_MISSING;
    {
        CSingleLock guard(GetListHandleManager().GetLock());
        // RefreshFilter compares the parsed entries with the stored channel under the list lock;
        // only NEW and NEW_UNDATED lead to a merge.
        filtered = RefreshFilter(parsed, stored).Apply();
    }
    if (filtered == REFRESH_FILTER_NEW || filtered == REFRESH_FILTER_NEW_UNDATED) {
        // News channels are trimmed in the same transaction (the refresh's own trim then finds
        // nothing to do); podcast trims delete files, so they keep their own step.
        const int limit = CRegData::GetInstance().GetChannelLimit();
        // Only news channels trim during the merge: keep is the configured limit, or
        // DEFAULT_CHANNEL_LIMIT when that is 0 or less, so a limit of 0 gives
        // DEFAULT_CHANNEL_LIMIT. For other services keep is 0 and nothing is trimmed here.
        const int keep = GetId() == KIND_RSS ? (limit > 0 ? limit : DEFAULT_CHANNEL_LIMIT) : 0;
        const bool current = stored == GetListHandleManager().GetCurrentChannel();
        // The shown channel's entries are reloaded after its merge: that waits for the merge.
        if (handOver && keep > 0 && !current &&
            HandMergeParsedItems(
                parsed, stored, keep,
                [parsed, isNew = filtered == REFRESH_FILTER_NEW, done = *handOver](bool merged) {
                    // Runs on the database worker once the merge ended; result 2 only for
                    // REFRESH_FILTER_NEW, so undated new entries report 0 as in the synchronous
                    // path.
                    ResourcePool::GetInstance().ReleaseHandle(parsed);
                    done(merged && isNew ? 2 : 0);
                }))
            return 4;
        // Synchronous path, also taken when HandMergeParsedItems declines the hand-over.
        const bool merged = MergeParsedItems(parsed, stored, keep);
        if (merged && filtered == REFRESH_FILTER_NEW)
            result = 2;
        // Reports only a trim this merge did; with keep 0 the refresh still trims on its own.
        if (trimmed)
            *trimmed = merged && keep > 0;
    }
    // Also reached when the filter found nothing new; the code then only tells whether the stored
    // channel is the shown one.
    return stored == GetListHandleManager().GetCurrentChannel() ? 3 : 1;
}

void FeedService::ExportOpml(const std::u16string& path) {
    HandleList channels;
    GetListHandleManager().GetChannelHandles(channels);
    // The writer gets the handles the list manager reports for all listed channels.
    COpmlParser writer;
    writer.Export(path, channels);
}
