/*
 * Sends news requests to the RSS store: the channel purge, and saving, deleting and loading an
 * entry's text. Other operations go to the shared routing. Preloaded entries stored in a batch are
 * queued by handle, and their texts are written only in AfterCommit.
 */
#include "storage/RSSDBDispatcher.h"

#include "storage/ResourcePool.h"

bool RSSDBDispatcher::ChannelOps(DBRequest& request, Channel& channel) {
    if (request.opCode == DBOP_PURGE_CHANNEL_ITEMS) {
        RssDB* store = GetRssDB();
        return store && store->PurgeItems(channel, request.arg1, request.arg2, request.result);
    }
    return ChannelDBDispatcher::ChannelOps(request, channel);
}

bool RSSDBDispatcher::ItemOps(DBRequest& request, Item& item) {
    RssDB* store = GetRssDB();
    if (!store)
        return false;
    switch (request.opCode) {
    case DBOP_SAVE_ITEM:
        // A positive FindItem result means the link is already stored, so the save is refused.
        if (store->FindItem(item) > 0 || !store->InsertItem(item))
            return false;
        return !item.IsPreloaded() || store->InsertContent(item);
    case DBOP_DELETE_ITEM:
        return store->DeleteItem(item) && store->DeleteContent(item);
    case DBOP_LOAD_ITEM_CONTENT:
        return !item.IsPreloaded() || store->LoadContent(item);
    case DBOP_ITEM_RESERVED:
        return false;
    default:
        return ChannelDBDispatcher::ItemOps(request, item);
    }
}

void RSSDBDispatcher::OnBatchItemStored(Item& item) {
    if (item.IsPreloaded())
        pendingTexts_.push_back(item.GetHandle());
}

void RSSDBDispatcher::AfterCommit() {
    RssDB* store = GetRssDB();
    std::vector<uint32_t> handles;
    // Swapped out first, so the queue is empty afterwards even when there is no store.
    handles.swap(pendingTexts_);
    if (!store)
        return;
    ResourcePool& pool = ResourcePool::GetInstance();
    for (uint32_t handle : handles) {
        auto* item = dynamic_cast<Item*>(pool.GetDataByHandle(handle));
        // A handle released in the meantime yields no item and is skipped; a text that already
        // exists is not inserted again.
        if (item && !store->ContentExists(*item))
            store->InsertContent(*item);
    }
}
