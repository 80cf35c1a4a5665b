// The watch store: the news store on "Watch.db" and "WatchFile.db", with the titled channel table
// and entries that also name the channel they were taken from.
#pragma once

#include "storage/RssDB.h"

class WatchDB : public RssDB {
public:
    WatchDB();

    // A watch channel is its title.
    bool FindChannel(Channel& channel) override;
    bool LoadChannels(HandleList& handles) override;
    bool InsertChannel(Channel& channel) override;
    bool UpdateChannel(Channel& channel) override;
    bool CountChannels(int32_t& out) override;
    // Watch entries only; insert and update refuse others through ItemColumns.
    bool RowToItem(const CSQLiteRecordSet& records, Item& item) override;
    bool CreateChannelTable(CSQLiteDatabase& db) override;
    bool CreateItemTable(CSQLiteDatabase& db) override;

protected:
    std::unique_ptr<Item> NewItem() const override;
    // Throws DBException for an entry that is not a watch entry.
    SqlColumnList ItemColumns(const Item& item) const override;
};
