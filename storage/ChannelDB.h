// A store of channels and their entries: the table names of one store and the operations every
// such store shares (counts, deletes, the changed-entry test, the entry loader, the one purge
// mechanism and the repair by status).
#pragma once

#include "storage/Channel.h"
#include "storage/DataDB.h"
#include "storage/Item.h"
#include "storage/SqlColumnList.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

// Runs the CREATE TABLE statement, then one "CREATE INDEX name ON table(column)" per pair; true
// when the last index was made (the create steps count only their last statement).
bool CreateTableWithIndexes(CSQLiteDatabase& db, std::u16string_view create, std::u16string_view table,
                            std::initializer_list<std::pair<std::u16string, std::u16string>> indexes);

// The names a channel store works on.
struct ChannelTableNames {
    std::u16string folderTable;  // "RSSFolder"
    std::u16string channelTable; // "RSSChannel"
    std::u16string itemTable;    // "RSSNews"
    std::u16string columnPrefix; // "news": entry columns are prefix + "_" + base name
    std::u16string shortName;    // "rss": used in index names
    uint32_t category = 0;       // the store's KIND_* feature bit
};

class ChannelDB : public DataDB {
public:
    explicit ChannelDB(ChannelTableNames names);

    // The check of a store of one file: the file, then its folder, channel and entry tables, each
    // probed on a connection of its own. Stores with a second file check it after this.
    bool Check() override;
    // Creates the folder, then by status the missing table(s) on a connection of its own.
    bool Create() override;

    virtual bool FindChannel(Channel& channel) = 0;
    virtual bool LoadChannels(HandleList& handles) = 0;
    virtual bool InsertChannel(Channel& channel) = 0;
    virtual bool UpdateChannel(Channel& channel) = 0;
    virtual bool DeleteChannel(Channel& channel);
    virtual bool CountChannels(int32_t& out);
    virtual bool CountChannelItems(Channel& channel, int32_t& out);
    virtual bool CountReadItems(Channel& channel, int32_t& out);
    // Record id of the stored entry that matches (within its channel); 0 or less when none.
    virtual int32_t FindItem(Item& item) = 0;
    // What FindItem matches on, as the row would hold it: two entries of one batch with the same
    // key are one entry. The link by default.
    virtual std::u16string ItemMatchKey(const Item& item) const;
    // False when neither flag is set; otherwise whether no stored row has the entry's flags.
    virtual bool IsItemChanged(Item& item);
    virtual bool InsertItem(Item& item) = 0;
    virtual bool LoadItems(Channel& channel) = 0;
    virtual bool UpdateItem(Item& item) = 0;
    virtual bool DeleteItem(Item& item);
    // False without action unless the store keeps entries by the purge rule.
    virtual bool PurgeItems(Channel& channel, int32_t days, int32_t count, int32_t& out);
    virtual bool DeleteChannelItems(Channel& channel);
    virtual bool CountItems(int32_t& out, std::u16string_view condition);
    virtual bool CountPreloadedItems(int32_t& out);
    virtual bool CreateFolderTable(CSQLiteDatabase&) { return true; }
    virtual bool CreateChannelTable(CSQLiteDatabase&) { return true; }
    virtual bool CreateItemTable(CSQLiteDatabase&) { return true; }
    virtual bool CreateFileTable(CSQLiteDatabase&) { return true; }
    virtual bool RowToItem(const CSQLiteRecordSet&, Item&) { return false; }

    // prefix + "_" + base name.
    std::u16string ColumnName(std::u16string_view base) const;
    // The entry column that names the entry's channel (prefix_channelid unless the table names it
    // otherwise).
    virtual std::u16string ParentColumn() const { return ColumnName(u"channelid"); }
    // The entry column of the preloaded flag; empty for a table that keeps none.
    virtual std::u16string PreloadColumn() const { return ColumnName(u"isPreload"); }
    bool CountChannelsWhere(int32_t& out, std::u16string_view condition);

    const ChannelTableNames& GetNames() const { return names_; }
    const std::u16string& GetFolderTable() const { return names_.folderTable; }
    const std::u16string& GetChannelTable() const { return names_.channelTable; }
    const std::u16string& GetItemTable() const { return names_.itemTable; }
    uint32_t GetCategory() const { return names_.category; }

    // The WHERE clause that selects the channel's entries outside the kept set of the purge rule.
    std::u16string PurgeCondition(const Channel& channel, int32_t days, int32_t count) const;
    // The purge rule: of the channel's entries keep those created after now - days (all when
    // days <= 0) and of these the `count` with the latest update time (all when count <= 0).
    // With neither limit every entry goes. Gives the record ids outside the kept set.
    std::vector<int32_t> SelectPurgeIds(const Channel& channel, int32_t days, int32_t count);
    // Record id and update time of each of the channel's stored entries, in record id order.
    std::vector<std::pair<int32_t, int64_t>> SelectItemTimes(const Channel& channel);
    // Deletes the entries in one transaction; false, with nothing deleted, when a step fails.
    // After the commit the store drops what it keeps beside the rows (OnItemsDeleted).
    bool DeleteItemIds(const std::vector<int32_t>& ids);
    // Runs the SELECT of channel rows and appends the handle of one new object per row: id, title
    // and counts filled here, the store's further columns by `fill`. False when the SELECT fails.
    using ChannelFactory = std::function<std::unique_ptr<Channel>()>;
    using ChannelFiller = std::function<void(const CSQLiteRecordSet&, Channel&)>;
    bool LoadChannelsWith(std::u16string_view statement, HandleList& handles, const ChannelFactory& make,
                          const ChannelFiller& fill);
    // Runs a SELECT of channel_id; when a row comes back its id goes into the channel and the
    // result is true. A failing statement gives false.
    bool FindChannelWith(std::u16string_view statement, Channel& channel);
    // SelectPurgeIds, then DeleteItemIds; out is the number deleted. With `listed`, the entries
    // that go are also appended to it as new objects whose parent is the channel, so the caller
    // can remove what belongs to them; it owns them, also when the purge fails.
    bool PurgeByRule(Channel& channel, int32_t days, int32_t count, int32_t& out,
                     HandleList* listed = nullptr);

protected:
    // After entry rows are gone for good: stores that keep data of their own per entry (the
    // article-text file) delete it here.
    virtual void OnItemsDeleted(const std::vector<int32_t>&) {}
    // A new, empty entry object of the store's class.
    virtual std::unique_ptr<Item> NewItem() const { return std::make_unique<Item>(); }
    // Runs the SELECT of entries and appends one new object per row to the channel.
    bool LoadItemsWith(Channel& channel, std::u16string_view statement);
    // A new entry object of the store's class filled from the current row; DBException "Load
    // single item fail!" when the row cannot be read.
    std::unique_ptr<Item> ReadItem(const CSQLiteRecordSet& records);
    // Every stored entry of the channel, in the order given ("" for the order the query returns),
    // appended to the channel; false when the query or a row failed.
    bool LoadChannelItems(Channel& channel, std::u16string_view orderBy);
    // Record id of the entry of the item's channel with this link and, when a further column is
    // named, that column's (short text) value; 0 when none, also when the query failed.
    int32_t FindItemByLink(const Item& item, std::u16string_view link, std::u16string_view extraColumn = {},
                           std::u16string_view extraValue = {});
    // Insert (the entry gets the new row id) or update of the entry's row with the columns that
    // `columns` lists; false when it throws (refusing the entry) or the statement fails.
    bool WriteItemRow(Item& item, bool insert, const std::function<SqlColumnList()>& columns);
    // The columns that every entry table has: title, link, times, description, channel, read flag,
    // author and subject.
    SqlColumnList EntryColumns(const Item& item) const;
    // With those of the feed entry tables (news, watch, podcast, playlist): preloaded flag and
    // comments.
    SqlColumnList FeedEntryColumns(const Item& item) const;
    // The reading side of the two lists, with the record id.
    void RowToEntry(const CSQLiteRecordSet& records, Item& item) const;
    void RowToFeedEntry(const CSQLiteRecordSet& records, Item& item) const;
    // The record ids the statement returns (first column).
    std::vector<int32_t> SelectIds(std::u16string_view statement);

private:
    // "SELECT COUNT(*) FROM table" with " WHERE condition" when there is one.
    int32_t CountWhere(std::u16string_view table, std::u16string_view condition);

    ChannelTableNames names_;
};
