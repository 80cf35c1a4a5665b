#include "storage/ChannelDB.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "storage/SqlStatement.h"

ChannelDB::ChannelDB(ChannelTableNames names) : names_(std::move(names)) {}

std::u16string ChannelDB::ColumnName(std::u16string_view base) const {
    return FormatW(u"%s_%s", names_.columnPrefix, base);
}

bool ChannelDB::Create() {
    CreateDirectoryTree(GetFolder());
    CSQLiteDatabase db;
    db.Open(GetFilePath());
    bool result = false;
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
    db.Close();
    return result;
}

bool ChannelDB::DeleteChannel(Channel& channel) {
    Run(FormatW(u"DELETE FROM %s WHERE channel_id=%d", names_.channelTable, channel.GetId()));
    return true;
}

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
    out = RunCount(FormatW(u"SELECT COUNT(*) FROM %s WHERE %s=%d", names_.itemTable, ColumnName(u"channelid"),
                           channel.GetId()));
    return true;
}

bool ChannelDB::CountReadItems(Channel& channel, int32_t& out) {
    out = RunCount(FormatW(u"SELECT COUNT(*) FROM %s WHERE %s=%d AND %s=1", names_.itemTable,
                           ColumnName(u"channelid"), channel.GetId(), ColumnName(u"isRead")));
    return true;
}

bool ChannelDB::IsItemChanged(Item& item) {
    if (!item.IsRead() && !item.IsPreloaded())
        return false;
    const int32_t count = RunCount(FormatW(
        u"SELECT COUNT(*) FROM %s WHERE %s=%d AND %s=%d AND %s=%d AND %s=%d LIMIT 1", names_.itemTable,
        ColumnName(u"id"), item.GetId(), ColumnName(u"isRead"), item.IsRead() ? 1 : 0,
        ColumnName(u"isPreload"), item.IsPreloaded() ? 1 : 0, ColumnName(u"channelid"), item.GetParentId()));
    return count == 0;
}

bool ChannelDB::DeleteItem(Item& item) {
    Run(FormatW(u"DELETE FROM %s WHERE %s=%d", names_.itemTable, ColumnName(u"id"), item.GetId()));
    return true;
}

bool ChannelDB::PurgeItems(Channel&, int32_t, int32_t, int32_t&) {
    return false;
}

bool ChannelDB::DeleteChannelItems(Channel& channel) {
    const std::vector<int32_t> ids =
        SelectIds(FormatW(u"SELECT %s FROM %s WHERE %s=%d", ColumnName(u"id"), names_.itemTable,
                          ColumnName(u"channelid"), channel.GetId()));
    Run(FormatW(u"DELETE FROM %s WHERE %s=%d", names_.itemTable, ColumnName(u"channelid"), channel.GetId()));
    if (!ids.empty())
        OnItemsDeleted(ids);
    return true;
}

bool ChannelDB::CountItems(int32_t& out, std::u16string_view condition) {
    out = CountWhere(names_.itemTable, condition);
    return true;
}

bool ChannelDB::CountPreloadedItems(int32_t& out) {
    return CountItems(out, FormatW(u"%s=1", ColumnName(u"isPreload")));
}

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

std::vector<int32_t> ChannelDB::SelectPurgeIds(const Channel& channel, int32_t days, int32_t count) {
    const std::u16string id = ColumnName(u"id");
    const std::u16string channelId = ColumnName(u"channelid");
    if (days <= 0 && count <= 0)
        return SelectIds(
            FormatW(u"SELECT %s FROM %s WHERE %s=%d", id, names_.itemTable, channelId, channel.GetId()));
    std::u16string age;
    if (days > 0) {
        // 64-bit all the way: a 32-bit cutoff wraps in 2038.
        const int64_t cutoff = GetWallTime() - static_cast<int64_t>(days) * 24 * 3600;
        age = FormatW(u"AND %s > %lld", ColumnName(u"createTime"), static_cast<long long>(cutoff));
    }
    std::u16string limit;
    if (count > 0)
        limit = FormatW(u"LIMIT %d", count);
    return SelectIds(FormatW(u"SELECT %s FROM %s WHERE %s=%d AND NOT %s IN (SELECT %s FROM %s WHERE %s=%d %s "
                             u"ORDER BY %s DESC %s)",
                             id, names_.itemTable, channelId, channel.GetId(), id, id, names_.itemTable,
                             channelId, channel.GetId(), age, ColumnName(u"lastUpdateTime"), limit));
}

bool ChannelDB::DeleteItemIds(const std::vector<int32_t>& ids) {
    if (ids.empty())
        return true;
    if (!BeginTransaction())
        return false;
    try {
        const std::u16string head = FormatW(u"DELETE FROM %s WHERE %s=", names_.itemTable, ColumnName(u"id"));
        for (int32_t id : ids)
            Run(SqlStatement(head).Int(id));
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

bool ChannelDB::PurgeByRule(Channel& channel, int32_t days, int32_t count, int32_t& out) {
    try {
        const std::vector<int32_t> ids = SelectPurgeIds(channel, days, count);
        if (!DeleteItemIds(ids))
            return false;
        out = static_cast<int32_t>(ids.size());
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool ChannelDB::LoadItemsWith(Channel& channel, std::u16string_view statement) {
    CSQLiteRecordSet records;
    Run(statement, &records);
    for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
        std::unique_ptr<Item> item = NewItem();
        if (!RowToItem(records, *item))
            throw DBException(u"Load single item fail!");
        // The channel names the entry by its handle from now on; the pool owns it.
        channel.AddItem(item.release());
    }
    return true;
}

bool ChannelDB::LoadChannelsWith(std::u16string_view statement, HandleList& handles,
                                 const ChannelFactory& make, const ChannelFiller& fill) {
    try {
        CSQLiteRecordSet records;
        Run(statement, &records);
        for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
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
