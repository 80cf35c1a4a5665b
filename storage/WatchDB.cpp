/*
 * A news store whose channel handling goes to the shared titled-channel helpers and whose entries
 * also carry a source channel id and title. ItemColumns adds the two source columns to the shared
 * entry columns for insert and update, and RowToItem reads them back; a non-watch entry makes
 * ItemColumns throw and RowToItem return false. CreateItemTable lays out the entry table with
 * those columns and four indexes.
 */
#include "storage/WatchDB.h"

#include "platform/text/Text.h"
#include "storage/TitledChannelTables.h"
#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"

WatchDB::WatchDB()
    : RssDB({u"WatchFolder", u"WatchChannel", u"WatchNews", u"news", u"watch", KIND_WATCH}, u"Watch.db",
            u"WatchFile.db", u"WatchFile") {}

bool WatchDB::FindChannel(Channel& channel) {
    return FindChannelByTitle(*this, channel);
}

bool WatchDB::LoadChannels(HandleList& handles) {
    return LoadTitledChannels(*this, handles, [] { return std::make_unique<WatchChannel>(); });
}

bool WatchDB::InsertChannel(Channel& channel) {
    return InsertTitledChannel(*this, channel);
}

bool WatchDB::UpdateChannel(Channel& channel) {
    return UpdateTitledChannel(*this, channel);
}

bool WatchDB::CountChannels(int32_t& out) {
    // A DBException from counting is turned into false.
    try {
        // Every row is a watch channel.
        return ChannelDB::CountChannels(out);
    } catch (const DBException&) {
        return false;
    }
}

std::unique_ptr<Item> WatchDB::NewItem() const {
    return std::make_unique<WatchItem>();
}

SqlColumnList WatchDB::ItemColumns(const Item& item) const {
    // Insert and update fail on any other entry before they write.
    const auto* watch = dynamic_cast<const WatchItem*>(&item);
    if (!watch)
        throw DBException(u"The item isn't watch item!!");
    // The shared entry columns come first and the two source columns follow, so insert and update
    // list the same columns.
    SqlColumnList columns = FeedEntryColumns(item);
    columns.Int(u"source_channel_id", watch->GetSourceChannelId());
    // A title without a tab is bound where the watch entry holds it, so the entry must outlive the
    // returned list.
    columns.Text(u"source_channel_title", watch->GetSourceChannelTitle());
    return columns;
}

bool WatchDB::RowToItem(const CSQLiteRecordSet& records, Item& item) {
    // A non-watch entry gives false before any field is read.
    auto* watch = dynamic_cast<WatchItem*>(&item);
    if (!watch)
        return false;
    // Shared entry fields first, then the two source columns.
    RowToFeedEntry(records, item);
    watch->SetSourceChannelId(RowInt(records, u"source_channel_id"));
    watch->SetSourceChannelTitle(RowText(records, u"source_channel_title"));
    return true;
}

bool WatchDB::CreateChannelTable(CSQLiteDatabase& db) {
    return CreateTitledChannelTable(*this, db);
}

bool WatchDB::CreateItemTable(CSQLiteDatabase& db) {
    const std::u16string& table = GetItemTable();
    // Each index pair is its name and its column; source_channel_id gets its own index alongside
    // the channel, time and link indexes.
    return CreateTableWithIndexes(
        db,
        FormatW(
            u"CREATE TABLE %s( news_id integer PRIMARY KEY AUTOINCREMENT, news_title text, news_htmlURL "
            u"text NOT NULL, news_lastUpdateTime integer, news_createTime integer NOT NULL, news_desc text, "
            u"news_channelid integer NOT NULL, news_isRead integer NOT NULL, news_isPreload integer NOT "
            u"NULL, source_channel_id integer NOT NULL, source_channel_title text NOT NULL, news_author "
            u"text, news_subject text, news_comments_cnt integer, news_comments_link text)",
            table),
        table,
        {{u"idx_watch_news_channelid", u"news_channelid"},
         {u"idx_watch_news_createTime", u"news_createTime"},
         {u"idx_watch_news_htmlURL", u"news_htmlURL"},
         {u"idx_watch_news_sourceid", u"source_channel_id"}});
}
