#include "storage/ChannelDBDispatcher.h"

#include "storage/ResourcePool.h"
#include "storage/SqlColumnList.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

ChannelDB* ChannelDBDispatcher::GetChannelDB() {
    return dynamic_cast<ChannelDB*>(GetDB());
}

bool ChannelDBDispatcher::Execute(DBRequest& request) {
    if (!GetChannelDB())
        return false;
    if (request.opCode < 100)
        return ListOps(request);
    Data* target = ResourcePool::GetInstance().GetDataByHandle(request.target);
    if (auto* channel = dynamic_cast<Channel*>(target))
        return ChannelOps(request, *channel);
    if (auto* item = dynamic_cast<Item*>(target))
        return ItemOps(request, *item);
    return false;
}

bool ChannelDBDispatcher::ExecuteBatch(DBRequest& request) {
    if (!GetChannelDB())
        return false;
    if (request.opCode < 500)
        return ListOps(request);
    if (request.opCode == DBOP_BATCH_ADD_CHANNELS)
        return AddChannels(request);
    Data* target = ResourcePool::GetInstance().GetDataByHandle(request.target);
    if (auto* channel = dynamic_cast<Channel*>(target))
        return BatchChannelOps(request, *channel);
    // A batch on an entry has nothing to do.
    return dynamic_cast<Item*>(target) != nullptr;
}

bool ChannelDBDispatcher::ListOps(DBRequest& request) {
    ChannelDB& store = *GetChannelDB();
    switch (request.opCode) {
    case DBOP_LOAD_CHANNELS:
        return store.LoadChannels(request.handles);
    case DBOP_COUNT_CHANNELS:
        return store.CountChannels(request.result);
    case DBOP_COUNT_ITEMS:
        return store.CountItems(request.result, u"");
    case DBOP_COUNT_PRELOADED_ITEMS:
        return store.CountPreloadedItems(request.result);
    default:
        return false;
    }
}

bool ChannelDBDispatcher::ChannelOps(DBRequest& request, Channel& channel) {
    ChannelDB& store = *GetChannelDB();
    switch (request.opCode) {
    case DBOP_SAVE_CHANNEL:
        return store.FindChannel(channel) || store.InsertChannel(channel);
    case DBOP_UPDATE_CHANNEL:
        return store.UpdateChannel(channel);
    case DBOP_DELETE_CHANNEL:
        return store.DeleteChannel(channel) && store.DeleteChannelItems(channel);
    case DBOP_LOAD_ITEMS:
        return store.LoadItems(channel);
    case DBOP_DELETE_ITEMS:
        return store.DeleteChannelItems(channel);
    case DBOP_COUNT_CHANNEL_ITEMS:
        return store.CountChannelItems(channel, request.result);
    case DBOP_COUNT_READ_ITEMS:
        return store.CountReadItems(channel, request.result);
    default:
        return false;
    }
}

bool ChannelDBDispatcher::ItemOps(DBRequest& request, Item& item) {
    ChannelDB& store = *GetChannelDB();
    switch (request.opCode) {
    case DBOP_SAVE_ITEM:
        // An entry that is stored already is not saved twice.
        return store.FindItem(item) <= 0 && store.InsertItem(item);
    case DBOP_UPDATE_ITEM:
        return !store.IsItemChanged(item) || store.UpdateItem(item);
    case DBOP_DELETE_ITEM:
        return store.DeleteItem(item);
    default:
        return false;
    }
}

bool ChannelDBDispatcher::BatchChannelOps(DBRequest& request, Channel& channel) {
    if (request.opCode == DBOP_BATCH_MERGE_ITEMS)
        return MergeChannelItems(request, channel);
    if (request.opCode != DBOP_BATCH_INSERT_ITEMS && request.opCode != DBOP_BATCH_SAVE_ITEMS)
        return false;
    ChannelDB& store = *GetChannelDB();
    ResourcePool& pool = ResourcePool::GetInstance();
    for (uint32_t handle : request.handles) {
        auto* item = dynamic_cast<Item*>(pool.GetDataByHandle(handle));
        if (!item)
            continue;
        item->SetParentId(channel.GetId());
        const int32_t found = store.FindItem(*item);
        bool stored = false;
        if (found <= 0) {
            // Any entry that cannot be written fails the whole batch, which is then rolled back.
            if (!store.InsertItem(*item))
                return false;
            stored = true;
        } else if (request.opCode == DBOP_BATCH_SAVE_ITEMS) {
            item->SetId(found);
            if (store.IsItemChanged(*item)) {
                if (!store.UpdateItem(*item))
                    return false;
                stored = true;
            }
        }
        if (stored)
            OnBatchItemStored(*item);
    }
    return true;
}

bool ChannelDBDispatcher::AddChannels(DBRequest& request) {
    const ChannelAdd* add = request.add;
    if (!add || add->keys.size() != request.handles.size())
        return false;
    ChannelDB& store = *GetChannelDB();
    ResourcePool& pool = ResourcePool::GetInstance();
    std::unordered_set<std::u16string_view> stored; // views of the request's keys
    HandleList kept;
    for (size_t i = request.handles.size(); i-- > 0;) {
        auto* channel = dynamic_cast<Channel*>(pool.GetDataByHandle(request.handles[i]));
        if (!channel)
            continue;
        const std::u16string& key = add->keys[i];
        if (!key.empty() && !channel->GetTitle().empty() && stored.contains(key))
            continue;
        // One channel the store refuses is left out; the others go on. A refusal that ended the
        // transaction (a rollback raised in the database) would leave the rest to be stored one
        // by one: the import fails whole instead.
        if (!store.FindChannel(*channel) && !store.InsertChannel(*channel)) {
            if (!store.GetConnection().IsInTransaction())
                return false;
            continue;
        }
        if (!key.empty())
            stored.insert(key);
        kept.push_back(request.handles[i]);
    }
    request.handles = std::move(kept);
    return true;
}

bool ChannelDBDispatcher::MergeChannelItems(DBRequest& request, Channel& channel) {
    ChannelMerge* merge = request.merge;
    if (!merge)
        return false;
    ChannelDB& store = *GetChannelDB();
    // A step that fails fails the merge, which is then rolled back whole.
    if (request.arg1 > 0) {
        if (!InsertKeptItems(request, channel))
            return false;
    } else {
        request.opCode = DBOP_BATCH_INSERT_ITEMS;
        const bool inserted = BatchChannelOps(request, channel);
        request.opCode = DBOP_BATCH_MERGE_ITEMS;
        if (!inserted)
            return false;
    }
    if (!store.CountChannelItems(channel, merge->totalCount) ||
        !store.CountReadItems(channel, merge->readCount))
        return false;
    SqlColumnList columns;
    columns.Int(u"channel_rcnt", merge->readCount).Int(u"channel_tcnt", merge->totalCount);
    columns.Time(u"channel_pubDate", merge->pubDate).Time(u"channel_lastUpdateTime", merge->lastUpdateTime);
    columns.Time(u"channel_lastPNewsTime", merge->lastEntryTime);
    columns.Write(store, store.GetChannelTable(), u"channel_id", channel.GetId(), false);
    return true;
}

bool ChannelDBDispatcher::InsertKeptItems(DBRequest& request, Channel& channel) {
    ChannelDB& store = *GetChannelDB();
    ResourcePool& pool = ResourcePool::GetInstance();
    // Candidates for the kept set: the stored rows first, then the new entries in document order;
    // the newest `keep` of them stay, ties going to the earlier candidate.
    struct Candidate {
        int64_t time;
        int32_t storedId; // 0 for a new entry
        Item* item;
    };
    std::vector<Candidate> candidates;
    for (const auto& [id, time] : store.SelectItemTimes(channel))
        candidates.push_back({time, id, nullptr});
    const bool storedAny = !candidates.empty();
    std::unordered_set<std::u16string> batchKeys;
    for (uint32_t handle : request.handles) {
        auto* item = dynamic_cast<Item*>(pool.GetDataByHandle(handle));
        if (!item)
            continue;
        item->SetParentId(channel.GetId());
        // An entry stored already, or named earlier in this batch, is not stored again.
        if (!batchKeys.insert(store.ItemMatchKey(*item)).second || (storedAny && store.FindItem(*item) > 0))
            continue;
        candidates.push_back({item->GetLastUpdateTime(), 0, item});
    }
    // Which candidates stay, by their place in the list above.
    std::vector<size_t> order(candidates.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return candidates[a].time > candidates[b].time; });
    std::vector<bool> kept(candidates.size(), false);
    for (size_t i = 0; i < order.size() && i < static_cast<size_t>(request.arg1); ++i)
        kept[order[i]] = true;
    std::vector<int32_t> pushedOut;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!kept[i]) {
            if (candidates[i].storedId > 0)
                pushedOut.push_back(candidates[i].storedId);
            continue;
        }
        // New entries go in in document order, as a batch insert gives them their ids; any one
        // that cannot be written fails the whole merge, which is then rolled back.
        if (Item* item = candidates[i].item) {
            if (!store.InsertItem(*item))
                return false;
            OnBatchItemStored(*item);
        }
    }
    if (!store.DeleteItemIds(pushedOut))
        return false;
    // How many went: the stored rows deleted and the new entries never inserted.
    request.result = static_cast<int32_t>(candidates.size() -
                                          std::min(candidates.size(), static_cast<size_t>(request.arg1)));
    return true;
}
