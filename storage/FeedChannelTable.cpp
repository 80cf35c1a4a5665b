/*
 * Reads and writes feed channels of one kind in a ChannelDB's channel table, filtering every query
 * by channel_kind so news and podcast rows stay apart. Writing builds one column list from the
 * common fields and lets the kind append its own; loading reads the common columns and then hands
 * the row to the kind's filler.
 */
#include "storage/FeedChannelTable.h"

#include "platform/text/Text.h"
#include "storage/SqlStatement.h"

bool FindFeedChannel(ChannelDB& store, Channel& channel, int32_t kind) {
    SqlStatement sql(FormatW(u"SELECT channel_id FROM %s WHERE channel_title=", store.GetChannelTable()));
    sql.Text(channel.GetTitle()).Sql(u" AND channel_xmlURL=").Text(channel.GetXmlUrl());
    // LIMIT 1 means a title and address pair stored twice still yields one id.
    return store.FindChannelWith(sql.Sql(u" AND channel_kind=").Int(kind).Sql(u" LIMIT 1"), channel);
}

bool WriteFeedChannel(ChannelDB& store, Channel& channel, int32_t kind, bool insert,
                      const std::function<void(SqlColumnList&)>& more) {
    try {
        // Both checks run before any column is built, so a channel without a title or feed address
        // never reaches the table.
        if (channel.GetTitle().empty())
            throw DBException(u"channel name is empty");
        if (channel.GetXmlUrl().empty())
            throw DBException(u"channel xml link is empty");
        SqlColumnList columns;
        columns.Text(u"channel_title", channel.GetTitle()).Int(u"channel_rcnt", channel.GetReadCount());
        columns.Int(u"channel_tcnt", channel.GetTotalCount()).Text(u"channel_xmlURL", channel.GetXmlUrl());
        columns.Text(u"channel_htmlURL", channel.GetHtmlUrl()).Time(u"channel_pubDate", channel.GetPubDate());
        columns.Time(u"channel_lastUpdateTime", channel.GetLastUpdateTime());
        columns.Time(u"channel_lastPNewsTime", channel.GetLastEntryTime());
        // The update setting is not kept: every row holds 0.
        columns.Int(u"channel_parentid", channel.GetParentId()).Int(u"channel_setUtime", 0);
        columns.LongText(u"channel_desc", channel.GetDescription()).Int(u"channel_kind", kind);
        if (more)
            more(columns);
        // SetId runs only if Write returns, so when it throws the object keeps its old id.
        channel.SetId(columns.Write(store, store.GetChannelTable(), u"channel_id", channel.GetId(), insert));
        return true;
    } catch (const DBException&) {
        return false;
    }
}

bool LoadFeedChannels(ChannelDB& store, HandleList& handles, int32_t kind,
                      const ChannelDB::ChannelFactory& make, const ChannelDB::ChannelFiller& fill) {
    return store.LoadChannelsWith(FormatW(u"SELECT * FROM %s WHERE channel_kind=%d ORDER BY channel_title",
                                          store.GetChannelTable(), kind),
                                  handles, make, [&fill](const CSQLiteRecordSet& records, Channel& channel) {
                                      // The common columns are set first, so a kind's filler can
                                      // read further columns or overwrite these.
                                      channel.SetXmlUrl(RowText(records, u"channel_xmlURL"));
                                      channel.SetHtmlUrl(RowText(records, u"channel_htmlURL"));
                                      channel.SetPubDate(RowTime(records, u"channel_pubDate"));
                                      channel.SetLastUpdateTime(RowTime(records, u"channel_lastUpdateTime"));
                                      channel.SetLastEntryTime(RowTime(records, u"channel_lastPNewsTime"));
                                      // Rows written by WriteFeedChannel hold 0 here.
                                      channel.SetUpdateSetting(RowInt(records, u"channel_setUtime"));
                                      channel.SetDescription(RowText(records, u"channel_desc"));
                                      channel.SetChannelKind(RowInt(records, u"channel_kind"));
                                      if (fill)
                                          fill(records, channel);
                                  });
}

bool CountFeedChannels(ChannelDB& store, int32_t& out, int32_t kind) {
    try {
        // A DBException from the count becomes false, like the other failures of this table.
        return store.CountChannelsWhere(out, FormatW(u"channel_kind=%d", kind));
    } catch (const DBException&) {
        return false;
    }
}
