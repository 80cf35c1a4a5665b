// The model behind one content kind's screens: turns UI requests into database operations
// (submitted and waited for) and tells the UI what changed by posting notifications. Content
// objects are named by pool handles only.
//
// The UI thread and the refresh, sync and download workers both use a service. Every change of
// its lists, and every compound read the UI makes, runs under the list manager's lock; the lock
// is never held across a database wait or a notification.
#pragma once

#include "platform/kernel/Types.h"
#include "runtime/ListHandleManager.h"
#include "storage/Data.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

struct ChannelMerge;
class ServiceTask;
class Channel;

// Codes of ApplySyncData's map, one per stored channel.
enum ApplyChannelCode : int {
    APPLY_CHANNEL_NEW = 1,
    APPLY_CHANNEL_UPDATED = 2,
    APPLY_CHANNEL_CURRENT = 3,
};

// The number of entries a trim keeps when the configured limit is unusable.
constexpr int DEFAULT_CHANNEL_LIMIT = 50;

class Service {
public:
    explicit Service(uint32_t id);
    virtual ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The count requests of ServiceTask, answered into its result; false for other requests.
    virtual bool HandleTask(ServiceTask* task);
    virtual bool DeleteChannel(uint32_t channel);
    virtual bool ClearChannel(uint32_t channel);
    virtual bool DeleteItem(uint32_t item);
    virtual bool PurgeChannel(uint32_t channel, int days, int count, LONG& removed);
    // Titles equal, case-sensitive; the feed services compare feed addresses instead.
    virtual bool IsSameChannel(const Data& listed, const Data& parsed);
    // What IsSameChannel compares, so that many channels can be matched through a hash set;
    // empty for an object that matches none.
    virtual std::u16string ChannelKey(const Data& channel);

    uint32_t GetId() const { return id_; }
    ListHandleManager& GetListHandleManager() { return lists_; }

    // Database wrappers: each submits one operation with the service id as category mask, waits
    // without a time limit and returns whether it ended done.
    bool LoadChannelList(HandleList& out);
    bool CountChannels(LONG& n);
    bool CountItems(LONG& n);
    bool CountPreloadedItems(LONG& n);
    bool SaveChannel(uint32_t channel);
    bool UpdateChannel(uint32_t channel);
    bool LoadItems(uint32_t channel);
    bool CountChannelItems(uint32_t channel, LONG& n);
    bool CountReadItems(uint32_t channel, LONG& n);
    bool PurgeChannelItems(uint32_t channel, int days, int count, LONG& n);
    // 0 names the current entry; the outcome is not reported.
    void UpdateItem(uint32_t item = 0);
    bool BatchInsertItems(uint32_t channel, const HandleList& items);
    bool BatchSaveItems(uint32_t channel, const HandleList& items);
    // Puts the published object of each loaded entry's key in the loaded copy's place, filled
    // with the fresh values, so the entry the reader shows keeps its object across reloads.
    void RefreshPublishedItems(uint32_t channel);

    // Posts a notification with this service's id and list state, without waiting.
    void PostNotify(int kind, uint32_t object = 0, LONG arg = 0);

    // List and navigation operations.
    void LoadChannels();
    void ReloadChannels(LONG select, bool reload);
    void ReloadCurrentItems(LONG arg, int kind, int post);
    bool MoveToAdjacentChannel(bool forward, LONG arg);
    void LeaveChannel();
    void UpdateChannelCounts(uint32_t channel);
    void RefreshItemList();
    // Both change the lists and the counts only when the store carried the change out.
    void ClearCurrentChannel();
    void DeleteCurrentItem();
    void DeleteCurrentChannel();
    bool IsCurrentChannelLocked();
    bool IsCurrentItemLocked();
    bool IsAnyChannelLocked();
    // The first listed channel that IsSameChannel matches; 0 for a parsed object that is no
    // channel or has no title.
    uint32_t FindChannel(uint32_t parsed);
    void TouchChannel(uint32_t channel);
    void UpdateChannelDates(uint32_t parsed, uint32_t stored);
    bool InsertParsedItems(uint32_t parsed, uint32_t stored);
    bool SaveParsedItems(uint32_t parsed, uint32_t stored);
    // InsertParsedItems of a feed channel (its row in the feed channel table) as one transaction:
    // the entries, the trim to the newest `keep` entries (none when 0), the counts and the dates
    // are stored together or not at all, and the channel object takes the new dates and counts
    // once they are.
    bool MergeParsedItems(uint32_t parsed, uint32_t stored, int keep = 0);
    // MergeParsedItems without waiting: the merge goes to the database worker, which once it was
    // committed or rolled back updates the stored channel as MergeParsedItems does, releases the
    // parsed entries and calls done(merged). False, with nothing handed over and nothing
    // released, when the parsed channel has no entries (or is gone): nothing to merge.
    bool HandMergeParsedItems(uint32_t parsed, uint32_t stored, int keep, std::function<void(bool)> done);

    // Bulk changes of the channel set and cutting entries away.
    void AddChannel(uint32_t channel, int notify);
    // The list ends holding exactly the channels that were added.
    void AddChannels(HandleList& channels, int notify);
    // Positions of channels that were not added as new become 0 (and are released).
    void ApplySyncData(HandleList& channels, std::map<uint32_t, int>& applied);
    void PurgeItems(bool all, int days, int count, LONG& removed, int notify);
    // Keeps the newest `count` entries; a count of 0 or less keeps DEFAULT_CHANNEL_LIMIT, since
    // a trim must never empty a channel.
    void TrimChannel(uint32_t channel, int days, int count, LONG& removed, int notify);
    void PurgeChannels(const HandleList& channels, int days, int count, LONG& removed, int notify);

    // One operation with the given category mask, submitted and waited for; `handles` goes in
    // and comes back out.
    static bool RunOperationAs(uint32_t mask, int code, uint32_t target, LONG arg1 = 0, LONG arg2 = 0,
                               LONG* result = nullptr, HandleList* handles = nullptr);

protected:
    // RunOperationAs with this service's id as the mask.
    bool RunOperation(int code, uint32_t target, LONG arg1 = 0, LONG arg2 = 0, LONG* result = nullptr,
                      HandleList* handles = nullptr);
    // Loads the channel's entries, runs the channel operation and, when it succeeded, the file
    // clean-up of each loaded entry (their objects are still alive); then releases the entries.
    // False when the handle is no channel or the operation failed; a failed clean-up does not
    // change the outcome.
    bool RunWithEntryCleanup(uint32_t channel, int code, bool (*cleanup)(uint32_t entry));
    // Releases the channel's children, loads them again and returns a copy of their handles;
    // false, with nothing done, when the handle is no channel.
    bool ReloadChildren(uint32_t channel, HandleList& loaded);
    // Stores the parsed channel's entries under the stored one with the batch operation (insert
    // or save), then updates the stored channel's dates and counts when it succeeded; the parsed
    // entries are released in every case.
    bool StoreParsedItems(uint32_t parsed, uint32_t stored, int batchCode);

    static Channel* AsChannel(uint32_t handle);
    // DBOP_LOAD_ITEM_CONTENT on the current entry; its outcome is not reported.
    void LoadCurrentItemContent();

private:
    void ReleaseChildren(uint32_t channel);
    // The merge's entries (the parsed channel's children) and the dates it writes; false when the
    // parsed handle is no channel.
    bool PrepareMerge(uint32_t parsed, uint32_t stored, HandleList& entries, ChannelMerge& merge);
    // After the merge: a committed one's dates and counts into the stored channel; the parsed
    // entries released either way.
    void FinishMerge(uint32_t parsed, uint32_t stored, const ChannelMerge& merge, bool done);

    // Merges handed to the database worker and not ended yet. A worker that would hand over one
    // more waits: parsed feeds do not pile up in memory while the disk is slower than the parsing.
    std::mutex handedLock_;
    std::condition_variable handedEnded_;
    int handed_ = 0;

    const uint32_t id_;
    ListHandleManager lists_;
};
