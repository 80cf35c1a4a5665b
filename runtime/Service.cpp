/*
 * Runs a service's data work on the database worker and keeps its channel and entry lists in step
 * with it. Each database call builds an AccessDB operation tagged with the service id and waits
 * for it, except handed merges, which the worker finishes itself and which are capped at four in
 * flight. Navigation, deletion, purging and sync apply change pool objects under the lists' lock
 * and hold pool data locks around store changes, then post a ShellNotify so the shell redraws.
 * Parsed channels are matched to listed ones by title; their entries are inserted, saved or
 * merged, and the parsed children are then released.
 */
#include "runtime/Service.h"

#include "acquisition/HttpHooks.h"
#include "platform/kernel/Time.h"
#include "runtime/AccessDB.h"
#include "runtime/ServiceTask.h"
#include "runtime/ShellNotify.h"
#include "storage/AuthManager.h"
#include "storage/Channel.h"
#include "storage/DBRequest.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

namespace {

// Shorthand for the pool singleton that maps handles to data objects and guards them with data
// locks.
ResourcePool& Pool() {
    return ResourcePool::GetInstance();
}

// The stored credentials of a feed go with its channel.
void DeleteFeedCredentials(const std::u16string& feedAddress) {
    // Only the feed-type entry stored under that address is removed.
    AuthManager::GetInstance().DeleteAuth(feedAddress, AUTH_TYPE_FEED);
}

} // namespace

// The id is the mask of every operation RunOperation submits and tags the lists and notifications,
// so they reach this service's data.
Service::Service(uint32_t id) : id_(id) {
    lists_.SetServiceId(id);
}

Service::~Service() = default;

// Null for a handle the pool does not know or for data of another type; callers test it before
// use.
Channel* Service::AsChannel(uint32_t handle) {
    return dynamic_cast<Channel*>(Pool().GetDataByHandle(handle));
}

// ---- database wrappers ----

bool Service::RunOperation(int code, uint32_t target, LONG arg1, LONG arg2, LONG* result,
                           HandleList* handles) {
    // Submits with this service's own id as the mask.
    return RunOperationAs(id_, code, target, arg1, arg2, result, handles);
}

// Builds an operation, copies the handles in, blocks until the database worker finishes it, then
// copies the result and handles back out. The caller's handle list is replaced by whatever the
// operation left, so it is both input and output. True only when the task ended in the done state;
// the result is written even on failure.
bool Service::RunOperationAs(uint32_t mask, int code, uint32_t target, LONG arg1, LONG arg2, LONG* result,
                             HandleList* handles) {
    auto operation = std::make_unique<AccessDB>(code, mask, target, arg1, arg2);
    if (handles)
        operation->GetHandles() = *handles;
    const int state = operation->SubmitAndWait(INFINITE);
    if (result)
        *result = operation->GetResult();
    if (handles)
        *handles = std::move(operation->GetHandles());
    operation.release()->Release(); // the scheduler deletes it from here on
    return state == TASK_STATE_DONE;
}

// Appends to `out` rather than replacing it, and appends whatever the operation left even when it
// failed.
bool Service::LoadChannelList(HandleList& out) {
    HandleList loaded;
    const bool ok = RunOperation(DBOP_LOAD_CHANNELS, 0, 0, 0, nullptr, &loaded);
    out.insert(out.end(), loaded.begin(), loaded.end());
    return ok;
}

// The count covers all of this service's data; `n` is written even when the count fails.
bool Service::CountChannels(LONG& n) {
    return RunOperation(DBOP_COUNT_CHANNELS, 0, 0, 0, &n);
}

bool Service::CountItems(LONG& n) {
    return RunOperation(DBOP_COUNT_ITEMS, 0, 0, 0, &n);
}

bool Service::CountPreloadedItems(LONG& n) {
    return RunOperation(DBOP_COUNT_PRELOADED_ITEMS, 0, 0, 0, &n);
}

bool Service::SaveChannel(uint32_t channel) {
    return RunOperation(DBOP_SAVE_CHANNEL, channel);
}

bool Service::UpdateChannel(uint32_t channel) {
    return RunOperation(DBOP_UPDATE_CHANNEL, channel);
}

bool Service::DeleteChannel(uint32_t channel) {
    return RunOperation(DBOP_DELETE_CHANNEL, channel);
}

// After the store loads a channel's entries, published copies of the same entries take the loaded
// values; see RefreshPublishedItems.
bool Service::LoadItems(uint32_t channel) {
    if (!RunOperation(DBOP_LOAD_ITEMS, channel))
        return false;
    RefreshPublishedItems(channel);
    return true;
}

// Deletes the channel's entries in the store only; the in-memory children are untouched.
bool Service::ClearChannel(uint32_t channel) {
    return RunOperation(DBOP_DELETE_ITEMS, channel);
}

bool Service::CountChannelItems(uint32_t channel, LONG& n) {
    return RunOperation(DBOP_COUNT_CHANNEL_ITEMS, channel, 0, 0, &n);
}

bool Service::CountReadItems(uint32_t channel, LONG& n) {
    return RunOperation(DBOP_COUNT_READ_ITEMS, channel, 0, 0, &n);
}

// `days` and `count` pass as the operation's two arguments; `n` receives the number removed.
bool Service::PurgeChannelItems(uint32_t channel, int days, int count, LONG& n) {
    return RunOperation(DBOP_PURGE_CHANNEL_ITEMS, channel, days, count, &n);
}

// The per-channel step PurgeChannels calls; it forwards to PurgeChannelItems.
bool Service::PurgeChannel(uint32_t channel, int days, int count, LONG& removed) {
    return PurgeChannelItems(channel, days, count, removed);
}

// An item of 0 means the lists' current entry.
void Service::UpdateItem(uint32_t item) {
    RunOperation(DBOP_UPDATE_ITEM, item != 0 ? item : lists_.GetCurrentItem());
}

// Fills the current entry's content from the store; the news service uses it as its preload step.
void Service::LoadCurrentItemContent() {
    RunOperation(DBOP_LOAD_ITEM_CONTENT, lists_.GetCurrentItem());
}

bool Service::DeleteItem(uint32_t item) {
    return RunOperation(DBOP_DELETE_ITEM, item);
}

// Copies the list because the operation writes its handles back into it, and the caller's const
// list must stay as given.
bool Service::BatchInsertItems(uint32_t channel, const HandleList& items) {
    HandleList list = items;
    return RunOperation(DBOP_BATCH_INSERT_ITEMS, channel, 0, 0, nullptr, &list);
}

bool Service::BatchSaveItems(uint32_t channel, const HandleList& items) {
    HandleList list = items;
    return RunOperation(DBOP_BATCH_SAVE_ITEMS, channel, 0, 0, nullptr, &list);
}

// Under the lists' lock, walks the channel's freshly loaded children. Where the pool already
// publishes another object under the same key, that object takes the loaded values and its handle
// replaces the child at that index, so holders of the published handle see the new data. A child
// with no published twin, or one that is itself the published object, stays as loaded.
void Service::RefreshPublishedItems(uint32_t channelHandle) {
    CSingleLock guard(lists_.GetLock());
    Channel* channel = AsChannel(channelHandle);
    if (!channel)
        return;
    auto& pool = Pool();
    for (int i = 0; i < channel->GetChildCount(); ++i) {
        Data* loaded = channel->GetChildAt(i);
        if (!loaded)
            continue;
        const uint32_t published = pool.GetHandleByKey(loaded->GetKey());
        Data* shown = pool.GetDataByHandle(published);
        if (!shown || shown == loaded)
            continue;
        shown->CopyFrom(*loaded);
        channel->ReplaceItemAt(i, published);
    }
}

// Answers only the three count requests; any other request returns false and sets no result. For a
// count, the result is set even when the count failed, as 0 or whatever the operation wrote.
bool Service::HandleTask(ServiceTask* task) {
    if (!task)
        return false;
    LONG n = 0;
    bool done = false;
    switch (task->GetRequest()) {
    case SERVICE_TASK_COUNT_CHANNELS:
        done = CountChannels(n);
        break;
    case SERVICE_TASK_COUNT_ITEMS:
        done = CountItems(n);
        break;
    case SERVICE_TASK_COUNT_PRELOADED:
        done = CountPreloadedItems(n);
        break;
    default:
        return false;
    }
    task->SetResult(n);
    return done;
}

// Channels match by title alone, so two feeds with the same title count as one. ChannelKey must
// agree with this, or AddChannels and FindChannel would find different matches.
bool Service::IsSameChannel(const Data& listed, const Data& parsed) {
    return listed.GetTitle() == parsed.GetTitle();
}

std::u16string Service::ChannelKey(const Data& channel) {
    return channel.GetTitle();
}

// ---- notifications ----

void Service::PostNotify(int kind, uint32_t object, LONG arg) {
    // The notification carries the lists so the shell reads this service's state when it runs; it
    // is submitted, not waited for.
    auto notification = std::make_unique<ShellNotify>(kind, id_, object, arg);
    notification->SetLists(&lists_);
    notification.release()->Submit(); // the scheduler owns it from here on
}

// ---- lists and navigation ----

void Service::ReleaseChildren(uint32_t channel) {
    // An unknown handle does nothing.
    CSingleLock guard(lists_.GetLock());
    if (Channel* c = AsChannel(channel))
        c->RemoveAllChildren();
}

// Empties and reloads the channel's children from the store, then copies their handles out.
// Returns true whenever the channel exists, even if loading failed, in which case `loaded` may be
// empty. The lock is held only around the final read.
bool Service::ReloadChildren(uint32_t channel, HandleList& loaded) {
    if (!AsChannel(channel))
        return false;
    ReleaseChildren(channel);
    LoadItems(channel);
    CSingleLock guard(lists_.GetLock());
    if (Channel* c = AsChannel(channel))
        c->GetChildHandles(loaded);
    return true;
}

// Loads the channel's entries first so their handles are known, runs the operation on the channel,
// and calls cleanup on each entry only if it succeeded; the children are released either way.
// False when the channel is unknown or the operation failed.
bool Service::RunWithEntryCleanup(uint32_t channel, int code, bool (*cleanup)(uint32_t entry)) {
    HandleList entries;
    if (!ReloadChildren(channel, entries))
        return false;
    const bool done = RunOperation(code, channel);
    // A failed operation leaves the rows, and so must leave their files.
    if (done) {
        for (uint32_t entry : entries)
            cleanup(entry);
    }
    ReleaseChildren(channel);
    return done;
}

// A failed load still replaces the lists' channels with whatever loaded, possibly none.
void Service::LoadChannels() {
    HandleList loaded;
    LoadChannelList(loaded);
    lists_.SetChannels(loaded);
}

// The notice, with `select` as its argument, is posted whether or not the channels were reloaded.
void Service::ReloadChannels(LONG select, bool reload) {
    if (reload)
        LoadChannels();
    PostNotify(NOTIFY_CHANNELS_RELOADED, 0, select);
}

// Reloads the current channel's entries and opens them in the lists; posts `kind` with `arg` only
// when post is 1. An unknown current channel does nothing and posts nothing.
void Service::ReloadCurrentItems(LONG arg, int kind, int post) {
    const uint32_t channel = lists_.GetCurrentChannel();
    HandleList loaded;
    if (!ReloadChildren(channel, loaded))
        return;
    {
        CSingleLock guard(lists_.GetLock());
        // The user may have moved on while the entries loaded: they belong to that channel only.
        if (lists_.GetCurrentChannel() == channel)
            lists_.OpenItems(loaded);
    }
    if (post == 1)
        PostNotify(kind, 0, arg);
}

// Releases the current channel's children and steps one channel forward or back, then reloads the
// entries of whichever channel is now current and posts an items-reloaded notice. Returns whether
// the step moved; once the current channel was valid, the reload and notice happen either way.
bool Service::MoveToAdjacentChannel(bool forward, LONG arg) {
    bool moved = false;
    {
        CSingleLock guard(lists_.GetLock());
        const uint32_t channel = lists_.GetCurrentChannel();
        if (!AsChannel(channel))
            return false;
        // ReleaseChildren takes the same lock again, so the lock must let its owning thread
        // re-enter.
        ReleaseChildren(channel);
        moved = lists_.MoveCurrentChannel(forward ? 1 : -1);
    }
    ReloadCurrentItems(arg, NOTIFY_ITEMS_RELOADED, 1);
    return moved;
}

// Frees the open channel's entries and returns the lists to the channel level; an unknown current
// channel leaves everything and posts nothing.
void Service::LeaveChannel() {
    {
        CSingleLock guard(lists_.GetLock());
        const uint32_t channel = lists_.GetCurrentChannel();
        if (!AsChannel(channel))
            return;
        ReleaseChildren(channel);
        lists_.ReturnToChannels();
    }
    PostNotify(NOTIFY_BACK_TO_CHANNELS);
}

// Recounts total and read entries in the store and writes the channel row only when either count
// differs, so an unchanged channel costs no update.
void Service::UpdateChannelCounts(uint32_t channel) {
    if (!AsChannel(channel))
        return;
    LONG total = 0;
    LONG read = 0;
    // A count that failed says nothing: the stored counts stay.
    if (!CountChannelItems(channel, total) || !CountReadItems(channel, read))
        return;
    {
        CSingleLock guard(lists_.GetLock());
        Channel* c = AsChannel(channel);
        if (!c || (c->GetTotalCount() == total && c->GetReadCount() == read))
            return;
        c->SetTotalCount(total);
        c->SetReadCount(read);
    }
    UpdateChannel(channel);
}

void Service::RefreshItemList() {
    UpdateChannelCounts(lists_.GetCurrentChannel());
    PostNotify(NOTIFY_ITEM_VIEW_CHANGED);
}

// The channel's data lock is held across the store clear and the in-memory reset, and every path
// out unlocks it.
void Service::ClearCurrentChannel() {
    const uint32_t channel = lists_.GetCurrentChannel();
    if (!AsChannel(channel))
        return;
    auto& pool = Pool();
    pool.LockData(channel);
    // A store that refused keeps its entries: the list and the counts must keep showing them.
    if (!ClearChannel(channel)) {
        pool.UnlockData(channel);
        return;
    }
    bool cleared = false;
    {
        CSingleLock guard(lists_.GetLock());
        if (Channel* c = AsChannel(channel)) {
            // Zeroed counts match the emptied store without a recount.
            c->RemoveAllChildren();
            c->SetTotalCount(0);
            c->SetReadCount(0);
            cleared = true;
        }
    }
    if (cleared)
        UpdateChannel(channel);
    pool.UnlockData(channel);
    lists_.ClearItems();
    PostNotify(NOTIFY_LIST_CHANGED);
}

// Acts only when the current handle is an Item: locks it during the store delete, removes it from
// its parent channel, recounts that channel, then removes it from the lists.
void Service::DeleteCurrentItem() {
    const uint32_t item = lists_.GetCurrentItem();
    auto& pool = Pool();
    if (!dynamic_cast<Item*>(pool.GetDataByHandle(item)))
        return;
    pool.LockData(item);
    // A store that refused keeps the entry: it stays listed and counted.
    if (!DeleteItem(item)) {
        pool.UnlockData(item);
        return;
    }
    // Stays 0 when the entry has vanished, and UpdateChannelCounts then does nothing.
    uint32_t parent = 0;
    {
        CSingleLock guard(lists_.GetLock());
        if (Data* entry = pool.GetDataByHandle(item))
            parent = entry->GetParentHandle();
        // The current entry is published, so the channel's release leaves it alive.
        if (Channel* c = AsChannel(parent))
            c->RemoveChild(item);
    }
    UpdateChannelCounts(parent);
    pool.UnlockData(item);
    // Unpublished here, and with no channel holding it any more, freed.
    lists_.RemoveCurrentItem();
    PostNotify(NOTIFY_ITEMS_CHANGED);
}

// Any data handle passes this check, but credentials are removed only when it is a channel.
void Service::DeleteCurrentChannel() {
    const uint32_t channel = lists_.GetCurrentChannel();
    auto& pool = Pool();
    if (!pool.GetDataByHandle(channel))
        return;
    pool.LockData(channel);
    if (!DeleteChannel(channel)) {
        pool.UnlockData(channel);
        return;
    }
    if (Channel* c = AsChannel(channel))
        DeleteFeedCredentials(c->GetXmlUrl());
    pool.UnlockData(channel);
    {
        CSingleLock guard(lists_.GetLock());
        // The handle is released and the channel unlisted within one hold of the lists' lock.
        pool.ReleaseHandle(channel);
        lists_.RemoveCurrentChannel();
    }
    PostNotify(NOTIFY_CHANNELS_CHANGED);
}

bool Service::IsCurrentChannelLocked() {
    return Pool().IsDataLocked(lists_.GetCurrentChannel());
}

bool Service::IsCurrentItemLocked() {
    return Pool().IsDataLocked(lists_.GetCurrentItem());
}

// True when any listed channel holds a data lock, as a clear or delete takes one.
bool Service::IsAnyChannelLocked() {
    HandleList channels;
    lists_.GetChannelHandles(channels);
    auto& pool = Pool();
    return std::any_of(channels.begin(), channels.end(), [&](uint32_t h) { return pool.IsDataLocked(h); });
}

// Returns the first listed channel whose title equals the parsed channel's, or 0 when none
// matches, the parsed handle isn't a channel, or its title is empty.
uint32_t Service::FindChannel(uint32_t parsedHandle) {
    CSingleLock guard(lists_.GetLock());
    const Channel* parsed = AsChannel(parsedHandle);
    if (!parsed || parsed->GetTitle().empty())
        return 0;
    HandleList channels;
    lists_.GetChannelHandles(channels);
    for (uint32_t h : channels) {
        const Data* listed = Pool().GetDataByHandle(h);
        if (listed && IsSameChannel(*listed, *parsed))
            return h;
    }
    return 0;
}

// Stamps the wall time as the last update and writes the row; an unknown channel does nothing.
void Service::TouchChannel(uint32_t channel) {
    {
        CSingleLock guard(lists_.GetLock());
        Channel* c = AsChannel(channel);
        if (!c)
            return;
        c->SetLastUpdateTime(GetWallTime());
    }
    UpdateChannel(channel);
}

// Dates only move forward: stored pubDate 200 and parsed 150 leave 200. With no parsed channel,
// only the update time changes.
void Service::UpdateChannelDates(uint32_t parsedHandle, uint32_t storedHandle) {
    {
        CSingleLock guard(lists_.GetLock());
        Channel* stored = AsChannel(storedHandle);
        if (!stored)
            return;
        stored->SetLastUpdateTime(GetWallTime());
        if (const Channel* parsed = AsChannel(parsedHandle)) {
            stored->SetPubDate(std::max(stored->GetPubDate(), parsed->GetPubDate()));
            stored->SetLastEntryTime(std::max(stored->GetLastEntryTime(), parsed->GetLastEntryTime()));
        }
    }
    UpdateChannel(storedHandle);
}

// Copies the parsed channel's child handles and stores them under `stored` by insert or by save.
// On success, an insert updates the dates and a save only the update time, then the channel is
// recounted. No entries returns true at once; otherwise the parsed children are released whether
// or not it succeeded.
bool Service::StoreParsedItems(uint32_t parsedHandle, uint32_t stored, int batchCode) {
    HandleList entries;
    {
        CSingleLock guard(lists_.GetLock());
        const Channel* parsed = AsChannel(parsedHandle);
        if (!parsed)
            return false;
        parsed->GetChildHandles(entries);
    }
    if (entries.empty())
        return true;
    // Any code other than the insert code saves.
    const bool done = batchCode == DBOP_BATCH_INSERT_ITEMS ? BatchInsertItems(stored, entries)
                                                           : BatchSaveItems(stored, entries);
    if (done) {
        if (batchCode == DBOP_BATCH_INSERT_ITEMS)
            UpdateChannelDates(parsedHandle, stored);
        else
            TouchChannel(stored);
        UpdateChannelCounts(stored);
    }
    ReleaseChildren(parsedHandle);
    return done;
}

namespace {

// Handed merges a service lets wait for the database worker at once: enough to keep it busy
// while the refresh workers parse.
constexpr int kMaxHandedMerges = 4;

// A merge whose end the database worker itself handles: `after` runs there once the merge's
// transaction was committed or rolled back.
class HandedMerge : public AccessDB {
public:
    using After = std::function<void(bool merged, const ChannelMerge& merge)>;
    // Keeps its own ChannelMerge and points the operation at it, so the merge data lives as long
    // as the operation, whichever thread ends it.
    HandedMerge(DWORD mask, DWORD stored, LONG keep, After after)
        : AccessDB(DBOP_BATCH_MERGE_ITEMS, mask, stored, keep), after_(std::move(after)) {
        SetMerge(&merge_);
    }
    // One the scheduler never ran (it shut down) failed: what waits for its end is told so.
    ~HandedMerge() override {
        // End does nothing here when Execute already ran it; an exception from the callback is
        // swallowed, since a destructor must not throw.
        try {
            End(false);
        } catch (...) {
        }
    }
    ChannelMerge& Merge() { return merge_; }
    // Runs on the database worker: the callback fires there right after the transaction ends, with
    // success meaning the done state.
    int Execute() override {
        const int state = AccessDB::Execute();
        End(state == TASK_STATE_DONE);
        return state;
    }

private:
    // std::exchange clears after_ before the call, so the callback runs at most once even when
    // both Execute and the destructor reach End.
    void End(bool merged) {
        if (After after = std::exchange(after_, nullptr))
            after(merged, merge_);
    }

    ChannelMerge merge_;
    After after_;
};

} // namespace

// Copies the parsed children out and, when the stored channel exists, works out the dates the
// merge will commit. False only when the parsed handle isn't a channel; a missing stored channel
// leaves the dates at their defaults.
bool Service::PrepareMerge(uint32_t parsedHandle, uint32_t stored, HandleList& entries, ChannelMerge& merge) {
    CSingleLock guard(lists_.GetLock());
    const Channel* parsed = AsChannel(parsedHandle);
    if (!parsed)
        return false;
    parsed->GetChildHandles(entries);
    if (const Channel* target = AsChannel(stored)) {
        // As UpdateChannelDates would set them.
        merge.lastUpdateTime = GetWallTime();
        merge.pubDate = std::max(target->GetPubDate(), parsed->GetPubDate());
        merge.lastEntryTime = std::max(target->GetLastEntryTime(), parsed->GetLastEntryTime());
    }
    return true;
}

// Copies the committed dates and counts into the stored channel only when the merge succeeded; the
// parsed children are released in every case.
void Service::FinishMerge(uint32_t parsedHandle, uint32_t stored, const ChannelMerge& merge, bool done) {
    if (done) {
        CSingleLock guard(lists_.GetLock());
        if (Channel* c = AsChannel(stored)) {
            c->SetLastUpdateTime(merge.lastUpdateTime);
            c->SetPubDate(merge.pubDate);
            c->SetLastEntryTime(merge.lastEntryTime);
            c->SetTotalCount(merge.totalCount);
            c->SetReadCount(merge.readCount);
        }
    }
    ReleaseChildren(parsedHandle);
}

// Blocking merge: waits until the worker ends the transaction, then applies the results. A keep
// below 1 passes as 0. No entries returns true without touching the store.
bool Service::MergeParsedItems(uint32_t parsedHandle, uint32_t stored, int keep) {
    HandleList entries;
    ChannelMerge merge;
    if (!PrepareMerge(parsedHandle, stored, entries, merge))
        return false;
    if (entries.empty())
        return true;
    auto operation = std::make_unique<AccessDB>(DBOP_BATCH_MERGE_ITEMS, id_, stored, keep > 0 ? keep : 0);
    operation->GetHandles() = entries;
    operation->SetMerge(&merge);
    const bool done = operation->SubmitAndWait(INFINITE) == TASK_STATE_DONE;
    operation.release()->Release(); // the scheduler deletes it from here on
    FinishMerge(parsedHandle, stored, merge, done);
    return done;
}

// Returns false without submitting when preparation fails or there are no entries, and `done` is
// then never called. Otherwise it may block until fewer than kMaxHandedMerges are pending, counts
// this merge and returns at once; `done` runs later on the database worker, after FinishMerge.
bool Service::HandMergeParsedItems(uint32_t parsedHandle, uint32_t stored, int keep,
                                   std::function<void(bool)> done) {
    HandleList entries;
    ChannelMerge dates;
    if (!PrepareMerge(parsedHandle, stored, entries, dates) || entries.empty())
        return false;
    {
        std::unique_lock guard(handedLock_);
        // Blocks the caller while kMaxHandedMerges merges already wait for the worker.
        handedEnded_.wait(guard, [this] { return handed_ < kMaxHandedMerges; });
        ++handed_;
    }
    auto operation = std::make_unique<HandedMerge>(
        id_, stored, keep > 0 ? keep : 0,
        [this, parsedHandle, stored, done = std::move(done)](bool merged, const ChannelMerge& merge) {
            FinishMerge(parsedHandle, stored, merge, merged);
            done(merged);
            {
                std::lock_guard guard(handedLock_);
                --handed_;
            }
            handedEnded_.notify_all();
        });
    // The prepared dates go into the operation's own merge, since the local copy dies when this
    // returns.
    operation->Merge() = dates;
    operation->GetHandles() = std::move(entries);
    operation.release()->Submit(); // the scheduler owns it from here on
    return true;
}

// Inserts the parsed entries as new rows under `stored`.
bool Service::InsertParsedItems(uint32_t parsed, uint32_t stored) {
    return StoreParsedItems(parsed, stored, DBOP_BATCH_INSERT_ITEMS);
}

// Saves the parsed entries into `stored` through the save operation.
bool Service::SaveParsedItems(uint32_t parsed, uint32_t stored) {
    return StoreParsedItems(parsed, stored, DBOP_BATCH_SAVE_ITEMS);
}

// ---- adding, sync apply, purge and trim ----

void Service::AddChannel(uint32_t channel, int notify) {
    // A channel already listed under the same title, or one whose save failed, is released and
    // never listed.
    if (FindChannel(channel) != 0 || !SaveChannel(channel)) {
        Pool().ReleaseHandle(channel);
        return;
    }
    // The parsed and stored handles are the same: the new row is the parsed object itself.
    InsertParsedItems(channel, channel);
    lists_.AddChannel(channel);
    if (notify == 1)
        PostNotify(NOTIFY_CHANNELS_RELOADED);
}

// Drops channels whose key is already listed, saves the rest in one batch, keeps in `channels`
// only those stored and releases every other handle, then inserts each stored channel's entries.
void Service::AddChannels(HandleList& channels, int notify) {
    auto& pool = Pool();
    // Matched through hash sets, so that a long import takes time in proportion to its length.
    ChannelAdd add;
    HandleList candidates;
    {
        CSingleLock guard(lists_.GetLock());
        std::unordered_set<std::u16string> listed;
        HandleList handles;
        lists_.GetChannelHandles(handles);
        for (uint32_t h : handles) {
            if (const Data* data = pool.GetDataByHandle(h))
                listed.insert(ChannelKey(*data));
        }
        for (uint32_t h : channels) {
            const Channel* channel = AsChannel(h);
            // A handle that isn't a channel keeps an empty key and still goes on as a candidate;
            // duplicates within the import itself are not filtered here.
            std::u16string key = channel ? ChannelKey(*channel) : std::u16string();
            // As FindChannel: a parsed channel without a title is never subscribed already.
            if (channel && !channel->GetTitle().empty() && !key.empty() && listed.contains(key)) {
                pool.ReleaseHandle(h);
                continue;
            }
            candidates.push_back(h);
            // Keys stay parallel to candidates, index for index, for the batch operation.
            add.keys.push_back(std::move(key));
        }
    }
    // One transaction: an import is stored whole or not at all, with one durable commit.
    auto operation = std::make_unique<AccessDB>(DBOP_BATCH_ADD_CHANNELS, id_);
    operation->GetHandles() = candidates;
    operation->SetAdd(&add);
    HandleList stored;
    // On failure `stored` stays empty, so every candidate is released below.
    if (operation->SubmitAndWait(INFINITE) == TASK_STATE_DONE)
        stored = std::move(operation->GetHandles());
    operation.release()->Release(); // the scheduler deletes it from here on
    // Stored from the last to the first; the caller's list keeps its own order.
    const std::unordered_set<uint32_t> kept(stored.begin(), stored.end());
    channels.clear();
    for (uint32_t h : candidates) {
        if (kept.contains(h))
            channels.push_back(h);
        else
            pool.ReleaseHandle(h);
    }
    // Entries that came with a channel go in under it once it is stored.
    for (uint32_t h : stored)
        InsertParsedItems(h, h);
    // Nothing stored means no listing change and no notice.
    if (channels.empty())
        return;
    lists_.AddChannels(channels);
    if (notify == 1)
        PostNotify(NOTIFY_CHANNELS_RELOADED);
}

// For each parsed channel, finds the listed match, else an earlier channel of this file with the
// same title, else saves it as new. Entries are saved into the match, and `applied` records the
// first code for each stored handle. Handles that became new rows stay in `channels` and join the
// lists; every other parsed handle is released and set to 0 in place.
void Service::ApplySyncData(HandleList& channels, std::map<uint32_t, int>& applied) {
    auto& pool = Pool();
    HandleList added;
    int lastCode = 0;
    for (uint32_t& parsed : channels) {
        uint32_t stored = FindChannel(parsed);
        int code = 0;
        if (stored == 0) {
            // A channel named twice in one file goes to the copy saved a moment ago.
            const Channel* p = AsChannel(parsed);
            for (uint32_t h : added) {
                const Data* earlier = pool.GetDataByHandle(h);
                if (p && !p->GetTitle().empty() && earlier && IsSameChannel(*earlier, *p)) {
                    stored = h;
                    break;
                }
            }
            if (stored != 0) {
                code = APPLY_CHANNEL_UPDATED;
            } else if (SaveChannel(parsed)) {
                code = APPLY_CHANNEL_NEW;
                stored = parsed;
            }
        } else {
            // The open channel gets its own code, so its open entries can be reloaded below.
            code = stored == lists_.GetCurrentChannel() ? APPLY_CHANNEL_CURRENT : APPLY_CHANNEL_UPDATED;
        }
        lastCode = code;
        if (code != 0) {
            SaveParsedItems(parsed, stored);
            // A channel first saved by this file stays new.
            applied.try_emplace(stored, code);
        }
        if (code == APPLY_CHANNEL_NEW) {
            added.push_back(parsed);
        } else {
            pool.ReleaseHandle(std::exchange(parsed, 0));
        }
    }
    if (!added.empty())
        lists_.AddChannels(added);
    // Only the last channel's code decides: if it was the open one and the view shows entries,
    // they reload without a notice.
    if (lists_.GetLevel() == KIND_ITEM && lastCode == APPLY_CHANNEL_CURRENT)
        ReloadCurrentItems(0, NOTIFY_ITEMS_CHANGED, 0);
}

// Purges every listed channel or only the current one; `removed` is added to, never reset.
void Service::PurgeItems(bool all, int days, int count, LONG& removed, int notify) {
    HandleList channels;
    if (all)
        lists_.GetChannelHandles(channels);
    else
        channels.push_back(lists_.GetCurrentChannel());
    PurgeChannels(channels, days, count, removed, notify);
}

// Purges one channel; a count of 0 or less is replaced by DEFAULT_CHANNEL_LIMIT.
void Service::TrimChannel(uint32_t channel, int days, int count, LONG& removed, int notify) {
    PurgeChannels(HandleList{channel}, days, count > 0 ? count : DEFAULT_CHANNEL_LIMIT, removed, notify);
}

// Purges each channel and skips those whose purge failed, adds up what was removed and recounts
// channels that lost entries. It then refreshes the lists' items from the current channel's
// children, posts a reload when notify is 1, and reloads the open entries if they lost any.
void Service::PurgeChannels(const HandleList& channels, int days, int count, LONG& removed, int notify) {
    const uint32_t current = lists_.GetCurrentChannel();
    bool openChanged = false;
    for (uint32_t h : channels) {
        LONG n = 0;
        if (!PurgeChannel(h, days, count, n))
            continue;
        removed += n;
        // A purge that removed nothing left the counts as they were.
        if (n > 0)
            UpdateChannelCounts(h);
        if (n > 0 && h == current)
            openChanged = true;
    }
    {
        // Runs even when nothing was removed, so the item view matches the channel's children.
        CSingleLock guard(lists_.GetLock());
        if (const Channel* c = AsChannel(lists_.GetCurrentChannel())) {
            HandleList children;
            c->GetChildHandles(children);
            lists_.ReplaceItems(children);
        }
    }
    if (notify == 1)
        PostNotify(NOTIFY_CHANNELS_RELOADED);
    // The reloaded entries post a notice only when notify is 1, as the channel notice does.
    if (openChanged && lists_.GetLevel() == KIND_ITEM)
        ReloadCurrentItems(0, NOTIFY_ITEMS_CHANGED, notify);
}
