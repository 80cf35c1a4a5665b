// The news store: channels and entries in "RSS.db", the article texts of preloaded entries in
// "RSSFile.db". The watch store derives from it with its own files and tables.
#pragma once

#include "storage/ChannelDB.h"

inline constexpr std::u16string_view RSS_DB_FILE = u"RSS.db";
inline constexpr std::u16string_view RSS_FILE_DB_FILE = u"RSSFile.db";

class RssDB : public ChannelDB {
public:
    RssDB();

    // Both connections; true only when both opened.
    bool Open() override;
    bool Close() override;
    bool DeleteFiles() override;
    bool Check() override;
    // Recreating the entry table (or the whole file) empties the article-text file too: entry ids
    // start again, and no entry may show the text of an earlier one.
    bool Create() override;
    void BuildPath() override;

    bool FindChannel(Channel& channel) override;
    bool LoadChannels(HandleList& handles) override;
    bool InsertChannel(Channel& channel) override;
    bool UpdateChannel(Channel& channel) override;
    bool CountChannels(int32_t& out) override;
    int32_t FindItem(Item& item) override;
    bool InsertItem(Item& item) override;
    bool LoadItems(Channel& channel) override;
    bool UpdateItem(Item& item) override;
    bool PurgeItems(Channel& channel, int32_t days, int32_t count, int32_t& out) override;
    bool CreateFolderTable(CSQLiteDatabase& db) override;
    bool CreateChannelTable(CSQLiteDatabase& db) override;
    bool CreateItemTable(CSQLiteDatabase& db) override;
    bool CreateFileTable(CSQLiteDatabase& db) override;
    bool RowToItem(const CSQLiteRecordSet& records, Item& item) override;

    // Article texts, keyed by the entry's record id, on the second connection.
    virtual bool ContentExists(Item& item);
    // False for an empty text.
    virtual bool InsertContent(Item& item);
    // False when there is no row; a failing statement throws.
    virtual bool LoadContent(Item& item);
    // Throws when the statement fails.
    virtual bool UpdateContent(Item& item);
    virtual bool DeleteContent(Item& item);
    bool CreateContentTable();
    // Deletes the texts of many entries; false on failure.
    bool DeleteContents(const std::vector<int32_t>& ids);

    const std::u16string& GetSecondFilePath() const { return secondFilePath_; }
    const std::u16string& GetContentTable() const { return contentTable_; }
    CSQLiteDatabase& GetSecondConnection() { return secondConnection_; }

protected:
    // For the watch store: other files and tables, same statements.
    RssDB(ChannelTableNames names, std::u16string mainFile, std::u16string secondFile,
          std::u16string contentTable);
    void OnItemsDeleted(const std::vector<int32_t>& ids) override;
    // The entry columns that insert and update write; a DBException refuses the entry.
    virtual SqlColumnList ItemColumns(const Item& item) const;

private:
    // Runs a statement on the second connection; DBException "DB ERROR" when it fails.
    void RunContent(std::u16string_view statement, CSQLiteRecordSet* records = nullptr);

    std::u16string mainFile_;
    std::u16string secondFile_;
    std::u16string secondFilePath_;
    std::u16string contentTable_;
    CSQLiteDatabase secondConnection_;
};
