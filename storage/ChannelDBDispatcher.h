// The routing shared by every channel store: list operations, channel operations, entry
// operations and the batch loop over a channel's entries.
#pragma once

#include "storage/ChannelDB.h"
#include "storage/DBDispatcher.h"

class ChannelDBDispatcher : public DBDispatcher {
public:
    using DBDispatcher::DBDispatcher;

    bool Execute(DBRequest& request) override;
    bool ExecuteBatch(DBRequest& request) override;

    // The store as a channel store; null when there is none.
    ChannelDB* GetChannelDB();

protected:
    virtual bool ListOps(DBRequest& request);
    virtual bool ChannelOps(DBRequest& request, Channel& channel);
    virtual bool ItemOps(DBRequest& request, Item& item);
    virtual bool BatchChannelOps(DBRequest& request, Channel& channel);
    // DBOP_BATCH_MERGE_ITEMS, inside the batch's transaction.
    bool MergeChannelItems(DBRequest& request, Channel& channel);
    // The merge's entries when it keeps the newest arg1: of the stored rows and the new entries
    // only the kept new ones are inserted and only the stored rows they push out deleted.
    bool InsertKeptItems(DBRequest& request, Channel& channel);
    // DBOP_BATCH_ADD_CHANNELS, inside the batch's transaction.
    bool AddChannels(DBRequest& request);
    // In a batch, after the entry's row was inserted or updated.
    virtual void OnBatchItemStored(Item&) {}
};
