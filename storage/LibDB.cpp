/*
 * Maps library folders and their documents onto SQLite tables, reusing the titled-channel helpers
 * for folders and the shared entry helpers for documents. Writes start from the common entry
 * columns and add four document columns. Reads fill the same four back. ItemColumns, RowToItem and
 * CreateItemTable must therefore name the same doc_ columns. Folders are looked up by title and
 * documents by link.
 */
#include "storage/LibDB.h"

#include "platform/text/Text.h"
#include "storage/LibChannel.h"
#include "storage/TitledChannelTables.h"

// Folder, channel and item table names come first; "doc" matches the column prefix of the item
// table created in CreateItemTable.
LibDB::LibDB() : ChannelDB({u"RTPFolder", u"RTPChannel", u"RTPItem", u"doc", u"rpt", KIND_LIBRARY}) {}

void LibDB::BuildPath() {
    // Without a scrapbook folder both paths stay empty rather than naming a bare file.
    const std::u16string folder = GetDataFolder(DataFolder::Scrapbook);
    SetPaths(folder, folder.empty() ? std::u16string() : JoinDataPath(folder, LIBRARY_DB_FILE));
}

bool LibDB::FindChannel(Channel& channel) {
    return FindChannelByTitle(*this, channel);
}

bool LibDB::LoadChannels(HandleList& handles) {
    // The factory gives every loaded folder row a LibChannel object.
    return LoadTitledChannels(*this, handles, [] { return std::make_unique<LibChannel>(); });
}

bool LibDB::InsertChannel(Channel& channel) {
    return InsertTitledChannel(*this, channel);
}

bool LibDB::UpdateChannel(Channel& channel) {
    return UpdateTitledChannel(*this, channel);
}

int32_t LibDB::FindItem(Item& item) {
    return FindItemByLink(item, item.GetLink());
}

SqlColumnList LibDB::ItemColumns(const Item& item) const {
    // Another entry class throws here instead of producing a row with no document columns.
    const auto* document = dynamic_cast<const LibItem*>(&item);
    if (!document)
        throw DBException(u"The item isn't library item!!");
    // The appended names must match those RowToItem reads and CreateItemTable declares.
    SqlColumnList columns = EntryColumns(item);
    columns.Text(u"doc_filetype", document->GetFileType()).Text(u"doc_filepath", document->GetFilePath());
    columns.Text(u"doc_filename", document->GetFileName()).Text(u"doc_source", document->GetSource());
    return columns;
}

bool LibDB::InsertItem(Item& item) {
    // The columns are built only when WriteItemRow calls the lambda, and that is where ItemColumns
    // may throw.
    return WriteItemRow(item, true, [&] { return ItemColumns(item); });
}

bool LibDB::UpdateItem(Item& item) {
    return WriteItemRow(item, false, [&] { return ItemColumns(item); });
}

bool LibDB::LoadItems(Channel& channel) {
    // Passes no order clause, unlike the podcast store, which orders by ItemOrder.
    return LoadChannelItems(channel, u"");
}

bool LibDB::RowToItem(const CSQLiteRecordSet& records, Item& item) {
    // Unlike ItemColumns, a wrong class is reported by returning false rather than by throwing.
    auto* document = dynamic_cast<LibItem*>(&item);
    if (!document)
        return false;
    // Shared entry fields first, then the four document columns.
    RowToEntry(records, item);
    document->SetFileType(RowText(records, u"doc_filetype"));
    document->SetFilePath(RowText(records, u"doc_filepath"));
    document->SetFileName(RowText(records, u"doc_filename"));
    document->SetSource(RowText(records, u"doc_source"));
    return true;
}

bool LibDB::CreateFolderTable(CSQLiteDatabase& db) {
    return CreateFolderTableWithRoot(*this, db);
}

bool LibDB::CreateChannelTable(CSQLiteDatabase& db) {
    return CreateTitledChannelTable(*this, db);
}

bool LibDB::CreateItemTable(CSQLiteDatabase& db) {
    // doc_htmlURL, doc_createTime, doc_folderid and doc_isRead are NOT NULL, so every written row
    // must fill them. The indexes cover the folder id, creation time and link columns.
    const std::u16string& table = GetItemTable();
    return CreateTableWithIndexes(
        db,
        FormatW(
            u"CREATE TABLE %s( doc_id integer PRIMARY KEY AUTOINCREMENT, doc_title text, doc_htmlURL text "
            u"NOT NULL, doc_lastUpdateTime integer, doc_createTime integer NOT NULL, doc_desc text, "
            u"doc_folderid integer NOT NULL, doc_isRead integer NOT NULL, doc_filetype text, doc_filepath "
            u"text, doc_filename text, doc_source text, doc_author text, doc_subject text)",
            table),
        table,
        {{u"idx_library_news_folderid", u"doc_folderid"},
         {u"idx_library_news_createTime", u"doc_createTime"},
         {u"idx_library_news_htmlURL", u"doc_htmlURL"}});
}
