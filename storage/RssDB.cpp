/*
 * Implements the news store over two SQLite files. Channels and entries go through the shared
 * channel tables in the main file, and article texts go to a content table reached on a second
 * connection. The protected constructor swaps in other file and table names, so a derived store
 * reuses every statement. BuildPath sets the second path that Open, Check and DeleteFiles use.
 * Check records a status for each missing part, and Create and CreateFileTable rebuild from that
 * status.
 */
#include "storage/RssDB.h"

#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "storage/FeedChannelTable.h"
#include "storage/SqlStatement.h"
#include "storage/TitledChannelTables.h"

#include <algorithm>

namespace {

// Ids per DELETE when many article texts go at once.
constexpr size_t kIdsPerStatement = 500;

ChannelTableNames NewsNames() {
    return {u"RSSFolder", u"RSSChannel", u"RSSNews", u"news", u"rss", KIND_RSS};
}

} // namespace

// The default store uses the news tables, RSS.db, RSSFile.db and the NewsFile content table.
RssDB::RssDB()
    : RssDB(NewsNames(), std::u16string(RSS_DB_FILE), std::u16string(RSS_FILE_DB_FILE), u"NewsFile") {}

RssDB::RssDB(ChannelTableNames names, std::u16string mainFile, std::u16string secondFile,
             std::u16string contentTable)
    : ChannelDB(std::move(names)), mainFile_(std::move(mainFile)), secondFile_(std::move(secondFile)),
      contentTable_(std::move(contentTable)) {}

bool RssDB::Open() {
    if (!DataDB::Open())
        return false;
    // When the second file fails to open, the main connection is closed again, so the store is not
    // left half open.
    if (secondConnection_.Open(secondFilePath_))
        return true;
    DataDB::Close();
    return false;
}

bool RssDB::Close() {
    if (!DataDB::Close())
        return false;
    secondConnection_.Close();
    return true;
}

bool RssDB::DeleteFiles() {
    if (!DataDB::DeleteFiles())
        return false;
    // With no second path built there is nothing to delete, and that counts as success.
    return secondFilePath_.empty() || CSQLiteDatabase::DeleteFiles(secondFilePath_);
}

void RssDB::BuildPath() {
    const std::u16string folder = GetDataFolder(DataFolder::Rss);
    // An empty data folder clears every path instead of keeping one from an earlier build.
    if (folder.empty()) {
        SetPaths(u"", u"");
        secondFilePath_.clear();
        return;
    }
    SetPaths(folder, JoinDataPath(folder, mainFile_));
    secondFilePath_ = JoinDataPath(folder, secondFile_);
}

bool RssDB::Check() {
    if (!ChannelDB::Check())
        return false;
    try {
        // The main file has passed the base check. A missing or unopenable second file, or one
        // without a readable content table, each gets its own status, which Create and
        // CreateFileTable act on.
        if (!CSQLiteDatabase::FileExists(secondFilePath_))
            return FailCheck(DBSTATUS_NO_SECOND_FILE, u"second db file not found~");
        // The probe uses a connection of its own, closed when the check returns, and leaves
        // secondConnection_ alone.
        CSQLiteDatabase second;
        if (!second.Open(secondFilePath_))
            return FailCheck(DBSTATUS_NO_SECOND_FILE, u"second db file not found~");
        if (!ProbeStatement(second, FormatW(u"SELECT news_id FROM %s LIMIT 1", contentTable_)))
            return FailCheck(DBSTATUS_BAD_FILE_TABLE, u"Load channel table error~");
        SetStatus(DBSTATUS_OK);
        return true;
    } catch (const std::exception&) {
        return FailCheck(DBSTATUS_UNCHECKED, u"check failed");
    }
}

bool RssDB::Create() {
    // For any other status the text file and its rows are kept.
    if (GetStatus() == DBSTATUS_NO_FILE || GetStatus() == DBSTATUS_BAD_ITEM_TABLE) {
        // Closed first, so the file and its -wal, -shm and -journal companions can be deleted.
        secondConnection_.Close();
        CSQLiteDatabase::DeleteFiles(secondFilePath_);
    }
    return ChannelDB::Create();
}

bool RssDB::CreateFolderTable(CSQLiteDatabase& db) {
    return CreateFolderTableWithRoot(*this, db);
}

bool RssDB::CreateChannelTable(CSQLiteDatabase& db) {
    const std::u16string& table = GetChannelTable();
    const std::u16string& tag = GetNames().shortName;
    return CreateTableWithIndexes(
        db,
        FormatW(
            u"CREATE TABLE %s( channel_id integer PRIMARY KEY AUTOINCREMENT, channel_title text NOT NULL, "
            u"channel_rcnt integer NOT NULL, channel_tcnt integer NOT NULL, channel_xmlURL text NOT NULL, "
            u"channel_htmlURL text, channel_pubDate integer, channel_lastUpdateTime integer, "
            u"channel_lastPNewsTime integer, channel_parentid integer NOT NULL, channel_setUtime integer, "
            u"channel_desc text, channel_kind ingeter NOT NULL, channel_filepath text, channel_source_id "
            u"integer, channel_iTunesAuthor text, channel_iTunesImage text, channel_iTunesSubtitle text, "
            u"channel_iTunesSummary text)",
            table),
        table,
        {{FormatW(u"idx_%s_channel_parentid", tag), u"channel_parentid"},
         {FormatW(u"idx_%s_channel_xmlURL", tag), u"channel_xmlURL"}});
}

bool RssDB::CreateItemTable(CSQLiteDatabase& db) {
    const std::u16string& table = GetItemTable();
    // Entry columns get the store's prefix through ColumnName. Each index name joins the short
    // tag, the prefix and the base column, so stores with different tags get distinct index names.
    auto col = [this](std::u16string_view base) { return ColumnName(base); };
    auto index = [this, &col](std::u16string_view base) {
        return std::pair{FormatW(u"idx_%s_%s_%s", GetNames().shortName, GetNames().columnPrefix, base),
                         col(base)};
    };
    return CreateTableWithIndexes(
        db,
        FormatW(
            u"CREATE TABLE %s( %s integer PRIMARY KEY AUTOINCREMENT, %s text, %s text NOT NULL, %s "
            u"integer, %s integer NOT NULL, %s text, %s integer NOT NULL, %s integer NOT NULL, %s integer "
            u"NOT NULL, %s text, %s text, %s text, %s integer, %s text)",
            table, col(u"id"), col(u"title"), col(u"htmlURL"), col(u"lastUpdateTime"), col(u"createTime"),
            col(u"desc"), col(u"channelid"), col(u"isRead"), col(u"isPreload"), col(u"guid"), col(u"author"),
            col(u"subject"), col(u"comments_cnt"), col(u"comments_link")),
        table, {index(u"channelid"), index(u"createTime"), index(u"htmlURL"), index(u"guid")});
}

bool RssDB::CreateFileTable(CSQLiteDatabase&) {
    // The content table lives in the second file, so the connection passed in is not used. The
    // table is built only when Check found the second file or its table missing.
    if (GetStatus() == DBSTATUS_NO_SECOND_FILE || GetStatus() == DBSTATUS_BAD_FILE_TABLE)
        CreateContentTable();
    return true;
}

bool RssDB::CreateContentTable() {
    CSQLiteDatabase db;
    db.Open(secondFilePath_);
    // file_type is nullable, and InsertContent never writes it.
    const bool ok =
        IsSqliteOk(db.Execute(FormatW(u"CREATE TABLE %s( news_id integer PRIMARY KEY AUTOINCREMENT, "
                                      u"file_length integer NOT NULL, file_content text NOT NULL, "
                                      u"file_type integer)",
                                      contentTable_)));
    db.Close();
    return ok;
}

bool RssDB::FindChannel(Channel& channel) {
    return FindFeedChannel(*this, channel, FEED_CHANNEL_NEWS);
}

bool RssDB::LoadChannels(HandleList& handles) {
    return LoadFeedChannels(*this, handles, FEED_CHANNEL_NEWS, [] { return std::make_unique<Channel>(); });
}

bool RssDB::InsertChannel(Channel& channel) {
    return WriteFeedChannel(*this, channel, FEED_CHANNEL_NEWS, true);
}

bool RssDB::UpdateChannel(Channel& channel) {
    return WriteFeedChannel(*this, channel, FEED_CHANNEL_NEWS, false);
}

bool RssDB::CountChannels(int32_t& out) {
    return CountFeedChannels(*this, out, FEED_CHANNEL_NEWS);
}

int32_t RssDB::FindItem(Item& item) {
    // News entries are matched by their link.
    return FindItemByLink(item, item.GetLink());
}

SqlColumnList RssDB::ItemColumns(const Item& item) const {
    // The shared feed-entry columns plus the guid, which RowToItem reads back.
    SqlColumnList columns = FeedEntryColumns(item);
    columns.Text(ColumnName(u"guid"), item.GetGuid());
    return columns;
}

bool RssDB::InsertItem(Item& item) {
    return WriteItemRow(item, true, [&] { return ItemColumns(item); });
}

bool RssDB::UpdateItem(Item& item) {
    return WriteItemRow(item, false, [&] { return ItemColumns(item); });
}

bool RssDB::LoadItems(Channel& channel) {
    return LoadChannelItems(channel, FormatW(u"%s DESC", ColumnName(u"lastUpdateTime")));
}

bool RssDB::RowToItem(const CSQLiteRecordSet& records, Item& item) {
    RowToFeedEntry(records, item);
    item.SetGuid(RowText(records, ColumnName(u"guid")));
    return true;
}

bool RssDB::PurgeItems(Channel& channel, int32_t days, int32_t count, int32_t& out) {
    return PurgeByRule(channel, days, count, out);
}

void RssDB::OnItemsDeleted(const std::vector<int32_t>& ids) {
    // Called with the record ids of deleted entries, so their article texts are removed with them.
    DeleteContents(ids);
}

void RssDB::RunContent(std::u16string_view statement, CSQLiteRecordSet* records) {
    // Every content statement goes through here, so a failing SQLite result becomes a DBException
    // that callers catch or let through.
    if (!IsSqliteOk(secondConnection_.Execute(statement, records)))
        throw DBException(std::u16string(DB_ERROR_TEXT));
}

bool RssDB::ContentExists(Item& item) {
    try {
        CSQLiteRecordSet records;
        // COUNT(*) always yields one row; its value tells whether the id has a text.
        RunContent(FormatW(u"SELECT COUNT(*) FROM %s WHERE news_id=%d LIMIT 1", contentTable_, item.GetId()),
                   &records);
        return ReadCount(records) != 0;
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::InsertContent(Item& item) {
    // An empty text gets no row, and LoadContent later reports no row for that entry.
    if (item.GetContent().empty())
        return false;
    try {
        SqlStatement sql(
            FormatW(u"INSERT INTO %s(news_id, file_length, file_content) VALUES (", contentTable_));
        // file_length counts UTF-16 code units, not bytes: a 10-character text stores 10.
        sql.Int(item.GetId()).Sql(u",").Int(static_cast<int64_t>(item.GetContent().size()));
        sql.Sql(u",").LongText(item.GetContent()).Sql(u")");
        RunContent(sql);
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::LoadContent(Item& item) {
    CSQLiteRecordSet records;
    RunContent(FormatW(u"SELECT file_content FROM %s WHERE news_id=%d LIMIT 1", contentTable_, item.GetId()),
               &records);
    // No row means the entry was never given a text, for example because it was empty at insert.
    if (records.GetRowCount() == 0)
        return false;
    item.SetContent(RowText(records, u"file_content"));
    return true;
}

bool RssDB::UpdateContent(Item& item) {
    // An UPDATE that matches no row still succeeds, so this never creates a missing text.
    SqlStatement sql(FormatW(u"UPDATE %s SET file_length=", contentTable_));
    sql.Int(static_cast<int64_t>(item.GetContent().size()))
        .Sql(u",file_content=")
        .LongText(item.GetContent());
    sql.Sql(u" WHERE news_id=").Int(item.GetId());
    RunContent(sql);
    return true;
}

bool RssDB::DeleteContent(Item& item) {
    try {
        RunContent(FormatW(u"DELETE FROM %s WHERE news_id=%d", contentTable_, item.GetId()));
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::DeleteContents(const std::vector<int32_t>& ids) {
    try {
        // Each pass deletes at most 500 ids: 1200 ids run statements of 500, 500 and 200, and an
        // empty list runs none and returns true.
        for (size_t first = 0; first < ids.size(); first += kIdsPerStatement) {
            const size_t last = std::min(ids.size(), first + kIdsPerStatement);
            SqlStatement sql(FormatW(u"DELETE FROM %s WHERE news_id IN (", contentTable_));
            for (size_t i = first; i < last; ++i) {
                // A comma goes before every id except the first of each statement.
                if (i > first)
                    sql.Sql(u",");
                sql.Int(ids[i]);
            }
            // The first failing statement throws out of the loop; earlier batches stay deleted and
            // later ones are never run.
            RunContent(sql.Sql(u")"));
        }
        return true;
    } catch (const DBException&) {
        return false;
    }
}
