// The library store: folders of documents on "RPT.db" in the scrapbook folder. The folders use the
// titled channel table; the documents name their folder in doc_folderid and keep no preloaded
// flag, so the shared entry statements are built on those columns.
#pragma once

#include "storage/ChannelDB.h"
#include "storage/LibItem.h"

inline constexpr std::u16string_view LIBRARY_DB_FILE = u"RPT.db";

class LibDB : public ChannelDB {
public:
    LibDB();

    void BuildPath() override;

    // A library folder is its title.
    bool FindChannel(Channel& channel) override;
    bool LoadChannels(HandleList& handles) override;
    bool InsertChannel(Channel& channel) override;
    bool UpdateChannel(Channel& channel) override;
    // A document is its link within its folder.
    int32_t FindItem(Item& item) override;
    bool InsertItem(Item& item) override;
    bool LoadItems(Channel& channel) override;
    bool UpdateItem(Item& item) override;
    bool RowToItem(const CSQLiteRecordSet& records, Item& item) override;
    bool CreateFolderTable(CSQLiteDatabase& db) override;
    bool CreateChannelTable(CSQLiteDatabase& db) override;
    bool CreateItemTable(CSQLiteDatabase& db) override;

    std::u16string ParentColumn() const override { return u"doc_folderid"; }
    std::u16string PreloadColumn() const override { return {}; }

protected:
    std::unique_ptr<Item> NewItem() const override { return std::make_unique<LibItem>(); }

private:
    // Throws DBException for an entry that is not a document.
    SqlColumnList ItemColumns(const Item& item) const;
};
