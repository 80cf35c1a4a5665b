/*
 * Table helpers that a channel store calls with itself: SQL is built on the store's folder and
 * channel table names and run on the given connection or through the store. The create functions
 * report only their last statement's result. Insert and update write every value literally through
 * SqlStatement and turn a DBException, including the empty-title check, into false. Load and find
 * hand row reading to the store and add only the creation date and the title match.
 */
#include "storage/TitledChannelTables.h"

#include "platform/text/Text.h"
#include "storage/SqlStatement.h"

// The results of CREATE TABLE and CREATE INDEX are not checked; only the root INSERT decides the
// return value.
bool CreateFolderTableWithRoot(const ChannelDB& store, CSQLiteDatabase& db) {
    const std::u16string& table = store.GetFolderTable();
    db.Execute(FormatW(
        u"CREATE TABLE %s( folder_id integer PRIMARY KEY AUTOINCREMENT, folder_title text NOT NULL, "
        u"folder_rcnt integer NOT NULL, folder_tcnt integer NOT NULL, folder_expand integer NOT NULL, "
        u"folder_parentid integer NOT NULL, folder_type integer NOT NULL)",
        table));
    // The index name is built from the store's short name, so each store gets its own index name.
    db.Execute(FormatW(u"CREATE INDEX idx_%s_folder_parentid ON %s(folder_parentid)",
                       store.GetNames().shortName, table));
    // The root row has title 'root', zero counts, expand 1, parent 0 and type 0; as the first row
    // of an AUTOINCREMENT table it takes id 1.
    return IsSqliteOk(
        db.Execute(FormatW(u"INSERT INTO %s( folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                           u"folder_parentid, folder_type) VALUES ('root', 0, 0, 1, 0, 0)",
                           table)));
}

bool CreateTitledChannelTable(const ChannelDB& store, CSQLiteDatabase& db) {
    const std::u16string& table = store.GetChannelTable();
    db.Execute(FormatW(
        u"CREATE TABLE %s( channel_id integer PRIMARY KEY AUTOINCREMENT, channel_title text NOT NULL, "
        u"channel_rcnt integer NOT NULL, channel_tcnt integer NOT NULL, channel_crtDate integer NOT "
        u"NULL, channel_parentid integer NOT NULL)",
        table));
    return IsSqliteOk(db.Execute(FormatW(u"CREATE INDEX idx_%s_channel_parentid ON %s(channel_parentid)",
                                         store.GetNames().shortName, table)));
}

bool InsertTitledChannel(ChannelDB& store, Channel& channel) {
    try {
        // Thrown to the catch below, so nothing is run and false is returned.
        if (channel.GetTitle().empty())
            throw DBException(u"channel name is empty");
        SqlStatement sql(
            FormatW(u"INSERT INTO %s( channel_title, channel_rcnt, channel_tcnt, channel_crtDate, "
                    u"channel_parentid) VALUES (",
                    store.GetChannelTable()));
        // Values follow the column order listed above; the title is normalised and quoted by Text.
        sql.Text(channel.GetTitle())
            .Sql(u",")
            .Int(channel.GetReadCount())
            .Sql(u",")
            .Int(channel.GetTotalCount());
        // Time writes the full 64-bit value into channel_crtDate.
        sql.Sql(u",").Time(channel.GetLastUpdateTime()).Sql(u",").Int(channel.GetParentId()).Sql(u")");
        store.Run(sql);
        // The id is read from the connection right after the insert and narrowed to 32 bits.
        channel.SetId(static_cast<int32_t>(store.GetConnection().GetLastInsertRowId()));
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool UpdateTitledChannel(ChannelDB& store, Channel& channel) {
    try {
        if (channel.GetTitle().empty())
            throw DBException(u"channel name is empty");
        // Every one of the five columns is rewritten, and the row is chosen by the channel's id.
        SqlStatement sql(FormatW(u"UPDATE %s SET channel_title=", store.GetChannelTable()));
        sql.Text(channel.GetTitle()).Sql(u",channel_rcnt=").Int(channel.GetReadCount());
        sql.Sql(u",channel_tcnt=").Int(channel.GetTotalCount()).Sql(u",channel_crtDate=");
        sql.Time(channel.GetLastUpdateTime()).Sql(u",channel_parentid=").Int(channel.GetParentId());
        sql.Sql(u" WHERE channel_id=").Int(channel.GetId());
        store.Run(sql);
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool LoadTitledChannels(ChannelDB& store, HandleList& handles,
                        const std::function<std::unique_ptr<Channel>()>& make) {
    // Rows come in title order; on top of what LoadChannelsWith reads, the callback sets only the
    // last update time from channel_crtDate.
    return store.LoadChannelsWith(
        FormatW(u"SELECT * FROM %s ORDER BY channel_title", store.GetChannelTable()), handles, make,
        [](const CSQLiteRecordSet& records, Channel& channel) {
            channel.SetLastUpdateTime(RowTime(records, u"channel_crtDate"));
        });
}

bool FindChannelByTitle(ChannelDB& store, Channel& channel) {
    SqlStatement sql(FormatW(u"SELECT channel_id FROM %s WHERE channel_title=", store.GetChannelTable()));
    // Text normalises the title the same way InsertTitledChannel did, so a stored title and the
    // searched one compare equal; LIMIT 1 keeps only the first match.
    return store.FindChannelWith(sql.Text(channel.GetTitle()).Sql(u" LIMIT 1"), channel);
}
