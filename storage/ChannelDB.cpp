/*
 * ChannelDB keeps folders, channels and entries in one SQLite file. Table names and the entry
 * column prefix come from ChannelTableNames, and each entry column is named prefix_base. Check
 * probes the file and its three tables and records a status, and Create switches on that status,
 * so Check must run first. Counting, deleting and purging build SQL on these names. Purges pick
 * the entries outside a kept set and delete them in one transaction before calling OnItemsDeleted.
 * The loaders build Channel and Item objects that the pool owns and that the lists name by handle.
 */
#include "storage/ChannelDB.h"

#include "platform/files/Files.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "storage/SQLiteTransaction.h"
#include "storage/SqlStatement.h"

// Example: the pair {u"idx_a", u"a"} on table t runs CREATE INDEX idx_a ON t(a) after the CREATE
// statement.
bool CreateTableWithIndexes(CSQLiteDatabase& db, std::u16string_view create, std::u16string_view table,
                            std::initializer_list<std::pair<std::u16string, std::u16string>> indexes) {
    bool made = IsSqliteOk(db.Execute(create));
    for (const auto& [name, column] : indexes)
        made = IsSqliteOk(db.Execute(FormatW(u"CREATE INDEX %s ON %s(%s)", name, table, column)));
    return made;
}

ChannelDB::ChannelDB(ChannelTableNames names) : names_(std::move(names)) {}

std::u16string ChannelDB::ColumnName(std::u16string_view base) const {
    // Joined, not formatted: a row write names every column of the row.
    std::u16string name;
    // Example: prefix u"item" and base u"id" give u"item_id"; the reserve covers the prefix, the
    // underscore and the base.
    name.reserve(names_.columnPrefix.size() + 1 + base.size());
    return name.append(names_.columnPrefix).append(1, u'_').append(base);
}

// The checks stop at the first failure, and its status is the one kept. Each probe names one
// column and asks for at most one row.
bool ChannelDB::Check() {
    try {
        if (!CSQLiteDatabase::FileExists(GetFilePath()))
            return FailCheck(DBSTATUS_NO_FILE, u"db file not found~");
        CSQLiteDatabase db;
        // A file that is not a database is deleted by the open: it is missing now.
        if (!db.Open(GetFilePath()))
            return FailCheck(DBSTATUS_NO_FILE, u"db file not found~");
        if (!ProbeStatement(db, FormatW(u"SELECT folder_id FROM %s LIMIT 1", names_.folderTable)))
            return FailCheck(DBSTATUS_BAD_FOLDER_TABLE, u"Load folder table error~");
        if (!ProbeStatement(db, FormatW(u"SELECT channel_id FROM %s LIMIT 1", names_.channelTable)))
            return FailCheck(DBSTATUS_BAD_CHANNEL_TABLE, u"Load channel table error~");
        if (!ProbeStatement(db, FormatW(u"SELECT %s FROM %s LIMIT 1", ColumnName(u"id"), names_.itemTable)))
            return FailCheck(DBSTATUS_BAD_ITEM_TABLE, u"Load item table error~");
        SetStatus(DBSTATUS_OK);
        return true;
    } catch (const std::exception&) {
        // A status set before the exception is kept; an exception while the status still reads OK
        // leaves it UNCHECKED.
        return FailCheck(GetStatus() == DBSTATUS_OK ? DBSTATUS_UNCHECKED : GetStatus(), u"check failed");
    }
}

bool ChannelDB::Create() {
    CreateDirectoryTree(GetFolder());
    CSQLiteDatabase db;
    db.Open(GetFilePath());
    // One commit for the whole schema: each statement on its own would be a durable commit.
    CSQLiteTransaction transaction(db);
    bool result = false;
    // A missing file gets all three tables; a bad table gets only that table; every other status,
    // OK and UNCHECKED included, goes to CreateFileTable.
    switch (GetStatus()) {
    case DBSTATUS_NO_FILE:
        result = CreateFolderTable(db) && CreateChannelTable(db) && CreateItemTable(db);
        break;
    case DBSTATUS_BAD_FOLDER_TABLE:
        result = CreateFolderTable(db);
        break;
    case DBSTATUS_BAD_CHANNEL_TABLE:
        result = CreateChannelTable(db);
        break;
    case DBSTATUS_BAD_ITEM_TABLE:
        result = CreateItemTable(db);
        break;
    default:
        result = CreateFileTable(db);
        break;
    }
    // What was made stays even when a step failed, as it would have without the transaction.
    if (transaction.IsActive() && !transaction.Commit())
        result = false;
    db.Close();
    return result;
}

bool ChannelDB::DeleteChannel(Channel& channel) {
    // Only the channel row is deleted; its entries stay until DeleteChannelItems.
    Run(FormatW(u"DELETE FROM %s WHERE channel_id=%d", names_.channelTable, channel.GetId()));
    return true;
}

// The condition is given without the WHERE keyword; an empty one counts the whole table.
int32_t ChannelDB::CountWhere(std::u16string_view table, std::u16string_view condition) {
    std::u16string sql = FormatW(u"SELECT COUNT(*) FROM %s", table);
    if (!condition.empty())
        sql += FormatW(u" WHERE %s", condition);
    return RunCount(sql);
}

bool ChannelDB::CountChannelsWhere(int32_t& out, std::u16string_view condition) {
    out = CountWhere(names_.channelTable, condition);
    return true;
}

bool ChannelDB::CountChannels(int32_t& out) {
    return CountChannelsWhere(out, u"");
}

bool ChannelDB::CountChannelItems(Channel& channel, int32_t& out) {
    // Entries belong to a channel through the parent column holding the channel id.
    out = RunCount(
        FormatW(u"SELECT COUNT(*) FROM %s WHERE %s=%d", names_.itemTable, ParentColumn(), channel.GetId()));
    return true;
}

bool ChannelDB::CountReadItems(Channel& channel, int32_t& out) {
    out = RunCount(FormatW(u"SELECT COUNT(*) FROM %s WHERE %s=%d AND %s=1", names_.itemTable, ParentColumn(),
                           channel.GetId(), ColumnName(u"isRead")));
    return true;
}

bool ChannelDB::IsItemChanged(Item& item) {
    // A table without the preloaded flag compares the read flag alone.
    const std::u16string preload = PreloadColumn();
    const bool preloaded = !preload.empty() && item.IsPreloaded();
    // An unread entry that is not preloaded reports no change without a query.
    if (!item.IsRead() && !preloaded)
        return false;
    // Example: entry 12, read, under parent 3, with a preload column and no preload flag, asks for
    // id 12, isRead 1, preload 0 and parent 3. A count of 0 means the stored row differs or is
    // gone, and gives true.
    std::u16string sql =
        FormatW(u"SELECT COUNT(*) FROM %s WHERE %s=%d AND %s=%d", names_.itemTable, ColumnName(u"id"),
                item.GetId(), ColumnName(u"isRead"), item.IsRead() ? 1 : 0);
    if (!preload.empty())
        sql += FormatW(u" AND %s=%d", preload, preloaded ? 1 : 0);
    sql += FormatW(u" AND %s=%d LIMIT 1", ParentColumn(), item.GetParentId());
    return RunCount(sql) == 0;
}

bool ChannelDB::DeleteItem(Item& item) {
    // Unlike DeleteChannelItems and DeleteItemIds, this path does not call OnItemsDeleted.
    Run(FormatW(u"DELETE FROM %s WHERE %s=%d", names_.itemTable, ColumnName(u"id"), item.GetId()));
    return true;
}

bool ChannelDB::PurgeItems(Channel&, int32_t, int32_t, int32_t&) {
    return false;
}

bool ChannelDB::DeleteChannelItems(Channel& channel) {
    // The ids are read before the delete because the rows are gone after it; this delete runs
    // without a transaction.
    const std::vector<int32_t> ids = SelectIds(FormatW(u"SELECT %s FROM %s WHERE %s=%d", ColumnName(u"id"),
                                                       names_.itemTable, ParentColumn(), channel.GetId()));
    Run(FormatW(u"DELETE FROM %s WHERE %s=%d", names_.itemTable, ParentColumn(), channel.GetId()));
    if (!ids.empty())
        OnItemsDeleted(ids);
    return true;
}

bool ChannelDB::CountItems(int32_t& out, std::u16string_view condition) {
    out = CountWhere(names_.itemTable, condition);
    return true;
}

bool ChannelDB::CountPreloadedItems(int32_t& out) {
    const std::u16string preload = PreloadColumn();
    if (preload.empty()) {
        // Nothing in such a table is preloaded.
        out = 0;
        return true;
    }
    return CountItems(out, FormatW(u"%s=1", preload));
}

// Only the first column of each row is read, as a 32-bit value. Rows with no record or no first
// column are skipped, so the list can be shorter than the row count.
std::vector<int32_t> ChannelDB::SelectIds(std::u16string_view statement) {
    CSQLiteRecordSet records;
    Run(statement, &records);
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(records.GetRowCount()));
    for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
        const CSQLiteRecord* row = records.GetCurrentRecord();
        const VARIANT* v = row ? row->Get(0) : nullptr;
        if (v)
            ids.push_back(v->lVal);
    }
    return ids;
}

// The result selects the entries of the channel outside the kept set, and the kept set is built
// from the newest entries by lastUpdateTime. Example: days 7 and count 50 keep at most the 50
// newest entries created after now minus 604800 seconds; count 0 keeps every entry created after
// the cutoff, and days 0 keeps the 50 newest.
std::u16string ChannelDB::PurgeCondition(const Channel& channel, int32_t days, int32_t count) const {
    const std::u16string id = ColumnName(u"id");
    const std::u16string channelId = ParentColumn();
    if (days <= 0 && count <= 0)
        return FormatW(u"WHERE %s=%d", channelId, channel.GetId());
    std::u16string age;
    if (days > 0) {
        // 64-bit all the way: a 32-bit cutoff wraps in 2038.
        const int64_t cutoff = GetWallTime() - static_cast<int64_t>(days) * 24 * 3600;
        age = FormatW(u"AND %s > %lld", ColumnName(u"createTime"), static_cast<long long>(cutoff));
    }
    std::u16string limit;
    if (count > 0)
        limit = FormatW(u"LIMIT %d", count);
    return FormatW(u"WHERE %s=%d AND NOT %s IN (SELECT %s FROM %s WHERE %s=%d %s ORDER BY %s DESC %s)",
                   channelId, channel.GetId(), id, id, names_.itemTable, channelId, channel.GetId(), age,
                   ColumnName(u"lastUpdateTime"), limit);
}

std::vector<int32_t> ChannelDB::SelectPurgeIds(const Channel& channel, int32_t days, int32_t count) {
    return SelectIds(FormatW(u"SELECT %s FROM %s %s", ColumnName(u"id"), names_.itemTable,
                             PurgeCondition(channel, days, count)));
}

// Links are normalized the same way FindItemByLink normalizes the link it binds.
std::u16string ChannelDB::ItemMatchKey(const Item& item) const {
    return NormalizeSqlText(item.GetLink());
}

std::vector<std::pair<int32_t, int64_t>> ChannelDB::SelectItemTimes(const Channel& channel) {
    CSQLiteRecordSet records;
    const SqlValue value[] = {int64_t{channel.GetId()}};
    // The time as text: a column read keeps only its low 32 bits, and the kept set is chosen by
    // the whole value, as an ORDER BY of the column would.
    RunBound(FormatW(u"SELECT %s, CAST(%s AS TEXT) FROM %s WHERE %s=? ORDER BY %s", ColumnName(u"id"),
                     ColumnName(u"lastUpdateTime"), names_.itemTable, ParentColumn(), ColumnName(u"id")),
             value, &records);
    std::vector<std::pair<int32_t, int64_t>> rows;
    rows.reserve(static_cast<size_t>(records.GetRowCount()));
    for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
        const CSQLiteRecord* row = records.GetCurrentRecord();
        const VARIANT* id = row ? row->Get(0) : nullptr;
        const VARIANT* time = row ? row->Get(1) : nullptr;
        if (id)
            rows.emplace_back(id->lVal, time ? WideToInt64(VariantToText(*time)) : 0);
    }
    return rows;
}

bool ChannelDB::DeleteItemIds(const std::vector<int32_t>& ids) {
    // An empty list returns true without opening a transaction.
    if (ids.empty())
        return true;
    if (!BeginTransaction())
        return false;
    try {
        const std::u16string sql = FormatW(u"DELETE FROM %s WHERE %s=?", names_.itemTable, ColumnName(u"id"));
        for (int32_t id : ids) {
            const SqlValue value[] = {int64_t{id}};
            // One bound statement per id. A DBException from any of them rolls back every delete
            // made so far.
            RunBound(sql, value);
        }
    } catch (const DBException&) {
        RollbackTransaction();
        return false;
    }
    if (!CommitTransaction())
        return false;
    // Only now: had the transaction rolled back, the rows would be back and need their data.
    OnItemsDeleted(ids);
    return true;
}

// Without a list only the ids are selected. With a list, whole rows are read into entries whose
// handles are appended for the caller. Those handles stay in the list even when the delete then
// fails, so the caller releases them in both cases. out is set only on success.
bool ChannelDB::PurgeByRule(Channel& channel, int32_t days, int32_t count, int32_t& out, HandleList* listed) {
    try {
        std::vector<int32_t> ids;
        if (!listed) {
            ids = SelectPurgeIds(channel, days, count);
        } else {
            CSQLiteRecordSet records;
            Run(FormatW(u"SELECT * FROM %s %s", names_.itemTable, PurgeCondition(channel, days, count)),
                &records);
            for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
                std::unique_ptr<Item> item = ReadItem(records);
                // With its channel as parent the entry still names the files it has.
                item->SetParentId(channel.GetId());
                item->SetParentHandle(channel.GetHandle());
                ids.push_back(item->GetId());
                // The pool holds the object until the caller releases its handle.
                listed->push_back(item.release()->GetHandle());
            }
        }
        if (!DeleteItemIds(ids))
            return false;
        out = static_cast<int32_t>(ids.size());
        return true;
    } catch (const DBException&) {
        return false;
    }
}

// The throw is caught by the calling loader or purge, which then returns false.
std::unique_ptr<Item> ChannelDB::ReadItem(const CSQLiteRecordSet& records) {
    std::unique_ptr<Item> item = NewItem();
    if (!RowToItem(records, *item))
        throw DBException(u"Load single item fail!");
    return item;
}

// There is no catch here: LoadChannelItems catches the exception, and entries added before a
// failing row stay on the channel.
bool ChannelDB::LoadItemsWith(Channel& channel, std::u16string_view statement) {
    CSQLiteRecordSet records;
    Run(statement, &records);
    for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
        // The channel names the entry by its handle from now on; the pool owns it.
        channel.AddItem(ReadItem(records).release());
    }
    return true;
}

bool ChannelDB::LoadChannelItems(Channel& channel, std::u16string_view orderBy) {
    try {
        std::u16string sql =
            FormatW(u"SELECT * FROM %s WHERE %s=%d", names_.itemTable, ParentColumn(), channel.GetId());
        if (!orderBy.empty())
            sql += FormatW(u" ORDER BY %s", orderBy);
        return LoadItemsWith(channel, sql);
    } catch (const DBException&) {
        return false;
    }
}

bool ChannelDB::LoadChannelsWith(std::u16string_view statement, HandleList& handles,
                                 const ChannelFactory& make, const ChannelFiller& fill) {
    try {
        CSQLiteRecordSet records;
        Run(statement, &records);
        for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
            // The factory decides the channel kind, and the filler sets that kind's own columns
            // after the shared ones.
            std::unique_ptr<Channel> channel = make();
            channel->SetId(RowInt(records, u"channel_id"));
            channel->SetTitle(RowText(records, u"channel_title"));
            channel->SetReadCount(RowInt(records, u"channel_rcnt"));
            channel->SetTotalCount(RowInt(records, u"channel_tcnt"));
            fill(records, *channel);
            // The pool owns the object; the list names it by its handle.
            handles.push_back(channel.release()->GetHandle());
        }
        return true;
    } catch (const DBException&) {
        return false;
    }
}

int32_t ChannelDB::FindItemByLink(const Item& item, std::u16string_view link, std::u16string_view extraColumn,
                                  std::u16string_view extraValue) {
    try {
        const std::u16string id = ColumnName(u"id");
        CSQLiteRecordSet records;
        std::u16string sql =
            FormatW(u"SELECT %s FROM %s WHERE %s=?", id, names_.itemTable, ColumnName(u"htmlURL"));
        // The values are bound in the order of the placeholders: the link, then the optional extra
        // value, then the parent id.
        std::vector<SqlValue> values{NormalizeSqlText(link)};
        if (!extraColumn.empty()) {
            sql += FormatW(u" AND %s=?", extraColumn);
            values.emplace_back(NormalizeSqlText(extraValue));
        }
        sql += FormatW(u" AND %s=? LIMIT 1", ParentColumn());
        values.emplace_back(int64_t{item.GetParentId()});
        RunBound(sql, values, &records);
        // 0 stands for no match as well as for an error.
        return records.GetRowCount() == 0 ? 0 : RowInt(records, id);
    } catch (const DBException&) {
        return 0;
    }
}

bool ChannelDB::WriteItemRow(Item& item, bool insert, const std::function<SqlColumnList()>& columns) {
    try {
        // The columns are built only inside the try, so an exception while building them also
        // gives false. The entry takes the id that Write returns and keeps its old id on an
        // exception.
        item.SetId(columns().Write(*this, names_.itemTable, ColumnName(u"id"), item.GetId(), insert));
        return true;
    } catch (const DBException&) {
        return false;
    }
}

// These are the columns every entry table has; FeedEntryColumns adds the feed-only ones, and
// RowToEntry and RowToFeedEntry read the same columns back.
SqlColumnList ChannelDB::EntryColumns(const Item& item) const {
    SqlColumnList columns;
    columns.Text(ColumnName(u"title"), item.GetTitle()).Text(ColumnName(u"htmlURL"), item.GetLink());
    columns.Time(ColumnName(u"lastUpdateTime"), item.GetLastUpdateTime());
    columns.Time(ColumnName(u"createTime"), item.GetCreateTime());
    columns.LongText(ColumnName(u"desc"), item.GetDescription()).Int(ParentColumn(), item.GetParentId());
    columns.Flag(ColumnName(u"isRead"), item.IsRead()).Text(ColumnName(u"author"), item.GetAuthor());
    columns.Text(ColumnName(u"subject"), item.GetSubject());
    return columns;
}

SqlColumnList ChannelDB::FeedEntryColumns(const Item& item) const {
    SqlColumnList columns = EntryColumns(item);
    columns.Flag(ColumnName(u"isPreload"), item.IsPreloaded());
    columns.Text(ColumnName(u"comments_link"), item.GetCommentsLink());
    columns.Int(ColumnName(u"comments_cnt"), item.GetCommentCount());
    return columns;
}

void ChannelDB::RowToEntry(const CSQLiteRecordSet& records, Item& item) const {
    item.SetId(RowInt(records, ColumnName(u"id")));
    item.SetParentId(RowInt(records, ParentColumn()));
    item.SetTitle(RowText(records, ColumnName(u"title")));
    item.SetLink(RowText(records, ColumnName(u"htmlURL")));
    item.SetDescription(RowText(records, ColumnName(u"desc")));
    item.SetLastUpdateTime(RowTime(records, ColumnName(u"lastUpdateTime")));
    item.SetCreateTime(RowTime(records, ColumnName(u"createTime")));
    item.SetRead(RowFlag(records, ColumnName(u"isRead")));
    item.SetAuthor(RowText(records, ColumnName(u"author")));
    item.SetSubject(RowText(records, ColumnName(u"subject")));
}

void ChannelDB::RowToFeedEntry(const CSQLiteRecordSet& records, Item& item) const {
    RowToEntry(records, item);
    item.SetPreloaded(RowFlag(records, ColumnName(u"isPreload")));
    item.SetCommentsLink(RowText(records, ColumnName(u"comments_link")));
    item.SetCommentCount(RowInt(records, ColumnName(u"comments_cnt")));
}

// Only the first row is used, and only its channel_id is set; no row gives false.
bool ChannelDB::FindChannelWith(std::u16string_view statement, Channel& channel) {
    try {
        CSQLiteRecordSet records;
        Run(statement, &records);
        if (records.GetRowCount() == 0)
            return false;
        channel.SetId(RowInt(records, u"channel_id"));
        return true;
    } catch (const DBException&) {
        return false;
    }
}
