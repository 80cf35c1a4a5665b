#include "storage/RssDB.h"

#include "platform/Files.h"
#include "platform/Text.h"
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

RssDB::RssDB()
    : RssDB(NewsNames(), std::u16string(RSS_DB_FILE), std::u16string(RSS_FILE_DB_FILE), u"NewsFile") {}

RssDB::RssDB(ChannelTableNames names, std::u16string mainFile, std::u16string secondFile,
             std::u16string contentTable)
    : ChannelDB(std::move(names)), mainFile_(std::move(mainFile)), secondFile_(std::move(secondFile)),
      contentTable_(std::move(contentTable)) {}

bool RssDB::Open() {
    if (!DataDB::Open())
        return false;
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
    if (secondFilePath_.empty() || !CSQLiteDatabase::FileExists(secondFilePath_))
        return true;
    return DeleteFile(secondFilePath_) != FALSE;
}

void RssDB::BuildPath() {
    const std::u16string folder = GetDataFolder(DataFolder::Rss);
    if (folder.empty()) {
        SetPaths(u"", u"");
        secondFilePath_.clear();
        return;
    }
    SetPaths(folder, JoinDataPath(folder, mainFile_));
    secondFilePath_ = JoinDataPath(folder, secondFile_);
}

bool RssDB::Check() {
    try {
        if (!CSQLiteDatabase::FileExists(GetFilePath()))
            return FailCheck(DBSTATUS_NO_FILE, u"db file not found~");
        {
            CSQLiteDatabase db;
            // A file that is not a database is deleted by the open: it is missing now.
            if (!db.Open(GetFilePath()))
                return FailCheck(DBSTATUS_NO_FILE, u"db file not found~");
            if (!ProbeStatement(db, FormatW(u"SELECT folder_id FROM %s LIMIT 1", GetFolderTable())))
                return FailCheck(DBSTATUS_BAD_FOLDER_TABLE, u"Load folder table error~");
            if (!ProbeStatement(db, FormatW(u"SELECT channel_id FROM %s LIMIT 1", GetChannelTable())))
                return FailCheck(DBSTATUS_BAD_CHANNEL_TABLE, u"Load channel table error~");
            if (!ProbeStatement(db, FormatW(u"SELECT %s FROM %s LIMIT 1", ColumnName(u"id"), GetItemTable())))
                return FailCheck(DBSTATUS_BAD_ITEM_TABLE, u"Load item table error~");
        }
        if (!CSQLiteDatabase::FileExists(secondFilePath_))
            return FailCheck(DBSTATUS_NO_SECOND_FILE, u"second db file not found~");
        CSQLiteDatabase second;
        if (!second.Open(secondFilePath_))
            return FailCheck(DBSTATUS_NO_SECOND_FILE, u"second db file not found~");
        if (!ProbeStatement(second, FormatW(u"SELECT news_id FROM %s LIMIT 1", contentTable_)))
            return FailCheck(DBSTATUS_BAD_FILE_TABLE, u"Load channel table error~");
        SetStatus(DBSTATUS_OK);
        return true;
    } catch (const std::exception&) {
        return FailCheck(GetStatus() == DBSTATUS_OK ? DBSTATUS_UNCHECKED : GetStatus(), u"check failed");
    }
}

bool RssDB::Create() {
    if (GetStatus() == DBSTATUS_NO_FILE || GetStatus() == DBSTATUS_BAD_ITEM_TABLE) {
        secondConnection_.Close();
        if (CSQLiteDatabase::FileExists(secondFilePath_))
            DeleteFile(secondFilePath_);
    }
    return ChannelDB::Create();
}

bool RssDB::CreateFolderTable(CSQLiteDatabase& db) {
    return CreateFolderTableWithRoot(*this, db);
}

bool RssDB::CreateChannelTable(CSQLiteDatabase& db) {
    const std::u16string& table = GetChannelTable();
    const std::u16string& tag = GetNames().shortName;
    db.Execute(FormatW(
        u"CREATE TABLE %s( channel_id integer PRIMARY KEY AUTOINCREMENT, channel_title text NOT NULL, "
        u"channel_rcnt "
        u"integer NOT NULL, channel_tcnt integer NOT NULL, channel_xmlURL text NOT NULL, channel_htmlURL "
        u"text, "
        u"channel_pubDate integer, channel_lastUpdateTime integer, channel_lastPNewsTime integer, "
        u"channel_parentid "
        u"integer NOT NULL, channel_setUtime integer, channel_desc text, channel_kind ingeter NOT NULL, "
        u"channel_filepath text, channel_source_id integer, channel_iTunesAuthor text, channel_iTunesImage "
        u"text, "
        u"channel_iTunesSubtitle text, channel_iTunesSummary text)",
        table));
    db.Execute(FormatW(u"CREATE INDEX idx_%s_channel_parentid ON %s(channel_parentid)", tag, table));
    return IsSqliteOk(
        db.Execute(FormatW(u"CREATE INDEX idx_%s_channel_xmlURL ON %s(channel_xmlURL)", tag, table)));
}

bool RssDB::CreateItemTable(CSQLiteDatabase& db) {
    const std::u16string& table = GetItemTable();
    const std::u16string& tag = GetNames().shortName;
    auto col = [this](std::u16string_view base) { return ColumnName(base); };
    db.Execute(FormatW(
        u"CREATE TABLE %s( %s integer PRIMARY KEY AUTOINCREMENT, %s text, %s text NOT NULL, %s "
        u"integer, %s integer NOT NULL, %s text, %s integer NOT NULL, %s integer NOT NULL, %s integer "
        u"NOT NULL, %s text, %s text, %s text, %s integer, %s text)",
        table, col(u"id"), col(u"title"), col(u"htmlURL"), col(u"lastUpdateTime"), col(u"createTime"),
        col(u"desc"), col(u"channelid"), col(u"isRead"), col(u"isPreload"), col(u"guid"), col(u"author"),
        col(u"subject"), col(u"comments_cnt"), col(u"comments_link")));
    const std::u16string prefix = GetNames().columnPrefix;
    db.Execute(FormatW(u"CREATE INDEX idx_%s_%s_channelid ON %s(%s)", tag, prefix, table, col(u"channelid")));
    db.Execute(
        FormatW(u"CREATE INDEX idx_%s_%s_createTime ON %s(%s)", tag, prefix, table, col(u"createTime")));
    db.Execute(FormatW(u"CREATE INDEX idx_%s_%s_htmlURL ON %s(%s)", tag, prefix, table, col(u"htmlURL")));
    return IsSqliteOk(
        db.Execute(FormatW(u"CREATE INDEX idx_%s_%s_guid ON %s(%s)", tag, prefix, table, col(u"guid"))));
}

bool RssDB::CreateFileTable(CSQLiteDatabase&) {
    if (GetStatus() == DBSTATUS_NO_SECOND_FILE || GetStatus() == DBSTATUS_BAD_FILE_TABLE)
        CreateContentTable();
    return true;
}

bool RssDB::CreateContentTable() {
    CSQLiteDatabase db;
    db.Open(secondFilePath_);
    const bool ok =
        IsSqliteOk(db.Execute(FormatW(u"CREATE TABLE %s( news_id integer PRIMARY KEY AUTOINCREMENT, "
                                      u"file_length integer NOT NULL, file_content text NOT NULL, "
                                      u"file_type integer)",
                                      contentTable_)));
    db.Close();
    return ok;
}

bool RssDB::FindChannel(Channel& channel) {
    SqlStatement sql(FormatW(u"SELECT channel_id FROM %s WHERE channel_title=", GetChannelTable()));
    sql.Text(channel.GetTitle()).Sql(u" AND channel_xmlURL=").Text(channel.GetXmlUrl());
    return FindChannelWith(sql.Sql(u" AND channel_kind=0 LIMIT 1"), channel);
}

bool RssDB::LoadChannels(HandleList& handles) {
    return LoadChannelsWith(
        FormatW(u"SELECT * FROM %s WHERE channel_kind=0 ORDER BY channel_title", GetChannelTable()), handles,
        [] { return std::make_unique<Channel>(); },
        [](const CSQLiteRecordSet& records, Channel& channel) {
            channel.SetXmlUrl(RowText(records, u"channel_xmlURL"));
            channel.SetHtmlUrl(RowText(records, u"channel_htmlURL"));
            channel.SetPubDate(RowTime(records, u"channel_pubDate"));
            channel.SetLastUpdateTime(RowTime(records, u"channel_lastUpdateTime"));
            channel.SetLastEntryTime(RowTime(records, u"channel_lastPNewsTime"));
            channel.SetUpdateSetting(RowInt(records, u"channel_setUtime"));
            channel.SetDescription(RowText(records, u"channel_desc"));
            channel.SetChannelKind(RowInt(records, u"channel_kind"));
        });
}

namespace {

// Both writers refuse a channel without a title or feed address before any SQL runs.
void RequireChannelNames(const Channel& channel) {
    if (channel.GetTitle().empty())
        throw DBException(u"channel name is empty");
    if (channel.GetXmlUrl().empty())
        throw DBException(u"channel xml link is empty");
}

} // namespace

bool RssDB::InsertChannel(Channel& channel) {
    try {
        RequireChannelNames(channel);
        SqlStatement sql(
            FormatW(u"INSERT INTO %s( channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                    u"channel_htmlURL, channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, "
                    u"channel_parentid, channel_setUtime, channel_desc, channel_kind) VALUES (",
                    GetChannelTable()));
        sql.Text(channel.GetTitle())
            .Sql(u",")
            .Int(channel.GetReadCount())
            .Sql(u",")
            .Int(channel.GetTotalCount());
        sql.Sql(u",").Text(channel.GetXmlUrl()).Sql(u",").Text(channel.GetHtmlUrl());
        sql.Sql(u",").Time(channel.GetPubDate()).Sql(u",").Time(channel.GetLastUpdateTime());
        sql.Sql(u",").Time(channel.GetLastEntryTime()).Sql(u",").Int(channel.GetParentId());
        sql.Sql(u",0,").LongText(channel.GetDescription()).Sql(u",0)");
        Run(sql);
        channel.SetId(static_cast<int32_t>(GetConnection().GetLastInsertRowId()));
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::UpdateChannel(Channel& channel) {
    try {
        RequireChannelNames(channel);
        SqlStatement sql(FormatW(u"UPDATE %s SET channel_title=", GetChannelTable()));
        sql.Text(channel.GetTitle()).Sql(u",channel_rcnt=").Int(channel.GetReadCount());
        sql.Sql(u",channel_tcnt=")
            .Int(channel.GetTotalCount())
            .Sql(u",channel_xmlURL=")
            .Text(channel.GetXmlUrl());
        sql.Sql(u",channel_htmlURL=")
            .Text(channel.GetHtmlUrl())
            .Sql(u",channel_pubDate=")
            .Time(channel.GetPubDate());
        sql.Sql(u",channel_lastUpdateTime=").Time(channel.GetLastUpdateTime());
        sql.Sql(u",channel_lastPNewsTime=").Time(channel.GetLastEntryTime());
        sql.Sql(u",channel_parentid=").Int(channel.GetParentId()).Sql(u",channel_setUtime=0,channel_desc=");
        sql.LongText(channel.GetDescription()).Sql(u",channel_kind=0 WHERE channel_id=").Int(channel.GetId());
        Run(sql);
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::CountChannels(int32_t& out) {
    try {
        return CountChannelsWhere(out, u"channel_kind=0");
    } catch (const DBException&) {
        return false;
    }
}

int32_t RssDB::FindItem(Item& item) {
    try {
        CSQLiteRecordSet records;
        SqlStatement sql(FormatW(u"SELECT %s FROM %s WHERE %s=", ColumnName(u"id"), GetItemTable(),
                                 ColumnName(u"htmlURL")));
        sql.Text(item.GetLink()).Sql(FormatW(u" AND %s=", ColumnName(u"channelid"))).Int(item.GetParentId());
        sql.Sql(u" LIMIT 1");
        Run(sql, &records);
        if (records.GetRowCount() == 0)
            return 0;
        return RowInt(records, ColumnName(u"id"));
    } catch (const DBException&) {
        return 0;
    }
}

bool RssDB::InsertItem(Item& item) {
    try {
        auto col = [this](std::u16string_view base) { return ColumnName(base); };
        SqlStatement sql(FormatW(
            u"INSERT INTO %s(%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s) VALUES (", GetItemTable(),
            col(u"title"), col(u"htmlURL"), col(u"lastUpdateTime"), col(u"createTime"), col(u"desc"),
            col(u"channelid"), col(u"isRead"), col(u"isPreload"), col(u"guid"), col(u"author"),
            col(u"subject"), col(u"comments_link"), col(u"comments_cnt")));
        sql.Text(item.GetTitle()).Sql(u",").Text(item.GetLink()).Sql(u",").Time(item.GetLastUpdateTime());
        sql.Sql(u",").Time(item.GetCreateTime()).Sql(u",").LongText(item.GetDescription());
        sql.Sql(u",").Int(static_cast<uint32_t>(item.GetParentId())).Sql(u",").Flag(item.IsRead());
        sql.Sql(u",")
            .Flag(item.IsPreloaded())
            .Sql(u",")
            .Text(item.GetGuid())
            .Sql(u",")
            .Text(item.GetAuthor());
        sql.Sql(u",").Text(item.GetSubject()).Sql(u",").Text(item.GetCommentsLink());
        sql.Sql(u",").Int(item.GetCommentCount()).Sql(u")");
        Run(sql);
        item.SetId(static_cast<int32_t>(GetConnection().GetLastInsertRowId()));
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::UpdateItem(Item& item) {
    try {
        auto col = [this](std::u16string_view base) { return FormatW(u",%s=", ColumnName(base)); };
        SqlStatement sql(FormatW(u"UPDATE %s SET %s=", GetItemTable(), ColumnName(u"title")));
        sql.Text(item.GetTitle()).Sql(col(u"htmlURL")).Text(item.GetLink());
        sql.Sql(col(u"lastUpdateTime")).Time(item.GetLastUpdateTime());
        sql.Sql(col(u"createTime"))
            .Time(item.GetCreateTime())
            .Sql(col(u"desc"))
            .LongText(item.GetDescription());
        sql.Sql(col(u"channelid")).Int(item.GetParentId()).Sql(col(u"isRead")).Flag(item.IsRead());
        sql.Sql(col(u"isPreload")).Flag(item.IsPreloaded()).Sql(col(u"guid")).Text(item.GetGuid());
        sql.Sql(col(u"author")).Text(item.GetAuthor()).Sql(col(u"subject")).Text(item.GetSubject());
        sql.Sql(col(u"comments_link")).Text(item.GetCommentsLink());
        sql.Sql(col(u"comments_cnt")).Int(item.GetCommentCount());
        sql.Sql(FormatW(u" WHERE %s=", ColumnName(u"id"))).Int(item.GetId());
        Run(sql);
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::LoadItems(Channel& channel) {
    try {
        return LoadItemsWith(channel, FormatW(u"SELECT * FROM %s WHERE %s=%d ORDER BY %s DESC",
                                              GetItemTable(), ColumnName(u"channelid"), channel.GetId(),
                                              ColumnName(u"lastUpdateTime")));
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::RowToItem(const CSQLiteRecordSet& records, Item& item) {
    item.SetId(RowInt(records, ColumnName(u"id")));
    item.SetParentId(RowInt(records, ColumnName(u"channelid")));
    item.SetTitle(RowText(records, ColumnName(u"title")));
    item.SetLink(RowText(records, ColumnName(u"htmlURL")));
    item.SetDescription(RowText(records, ColumnName(u"desc")));
    item.SetLastUpdateTime(RowTime(records, ColumnName(u"lastUpdateTime")));
    item.SetCreateTime(RowTime(records, ColumnName(u"createTime")));
    item.SetRead(RowFlag(records, ColumnName(u"isRead")));
    item.SetPreloaded(RowFlag(records, ColumnName(u"isPreload")));
    item.SetGuid(RowText(records, ColumnName(u"guid")));
    item.SetAuthor(RowText(records, ColumnName(u"author")));
    item.SetSubject(RowText(records, ColumnName(u"subject")));
    item.SetCommentCount(RowInt(records, ColumnName(u"comments_cnt")));
    item.SetCommentsLink(RowText(records, ColumnName(u"comments_link")));
    return true;
}

bool RssDB::PurgeItems(Channel& channel, int32_t days, int32_t count, int32_t& out) {
    return PurgeByRule(channel, days, count, out);
}

void RssDB::OnItemsDeleted(const std::vector<int32_t>& ids) {
    DeleteContents(ids);
}

void RssDB::RunContent(std::u16string_view statement, CSQLiteRecordSet* records) {
    if (!IsSqliteOk(secondConnection_.Execute(statement, records)))
        throw DBException(std::u16string(DB_ERROR_TEXT));
}

bool RssDB::ContentExists(Item& item) {
    try {
        CSQLiteRecordSet records;
        RunContent(FormatW(u"SELECT COUNT(*) FROM %s WHERE news_id=%d LIMIT 1", contentTable_, item.GetId()),
                   &records);
        return ReadCount(records) != 0;
    } catch (const DBException&) {
        return false;
    }
}

bool RssDB::InsertContent(Item& item) {
    if (item.GetContent().empty())
        return false;
    try {
        SqlStatement sql(
            FormatW(u"INSERT INTO %s(news_id, file_length, file_content) VALUES (", contentTable_));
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
    if (records.GetRowCount() == 0)
        return false;
    item.SetContent(RowText(records, u"file_content"));
    return true;
}

bool RssDB::UpdateContent(Item& item) {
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
        for (size_t first = 0; first < ids.size(); first += kIdsPerStatement) {
            const size_t last = std::min(ids.size(), first + kIdsPerStatement);
            SqlStatement sql(FormatW(u"DELETE FROM %s WHERE news_id IN (", contentTable_));
            for (size_t i = first; i < last; ++i) {
                if (i > first)
                    sql.Sql(u",");
                sql.Int(ids[i]);
            }
            RunContent(sql.Sql(u")"));
        }
        return true;
    } catch (const DBException&) {
        return false;
    }
}
