/*
 * Stores podcast channels in the shared feed channel table and their episodes in a separate entry
 * table, adding podcast columns to the feed-channel helpers. Episode writes and reads are split
 * into a shared part (PodItemColumns, RowToPodItem) and a per-store part (ItemColumns, RowToItem),
 * so the playlist store reuses the shared part with its own tail. Virtual hooks (AsStoreItem,
 * ItemTableTail, SameFileCondition, ItemOrder) let a derived store change the entry class, table
 * tail, file matching and load order. An episode without a link is stored under POD_NULL_LINK, and
 * look-ups apply the same substitution.
 */
#include "storage/PodDB.h"

#include "platform/text/Text.h"
#include "storage/FeedChannelTable.h"
#include "storage/PodChannel.h"
#include "storage/SqlStatement.h"
#include "storage/VersionDB.h"

// Delegates to the protected constructor, which derived stores call with their own names.
PodDB::PodDB() : PodDB({u"RSSFolder", u"RSSChannel", u"PodcastItem", u"item", u"podcast", KIND_PODCAST}) {}

PodDB::PodDB(ChannelTableNames names) : ChannelDB(std::move(names)) {}

void PodDB::BuildPath() {
    // There is no empty-folder check here; the database path comes from BuildRssDbPath as is.
    SetPaths(GetDataFolder(DataFolder::Rss), BuildRssDbPath());
}

bool PodDB::UpgradeFrom1() {
    // && stops at the first failed step, so item_file_leng is tried only after item_file_name is
    // in place.
    return AddColumnIfMissing(GetItemTable(), u"item_file_name", u"text") &&
           AddColumnIfMissing(GetItemTable(), u"item_file_leng", u"integer");
}

bool PodDB::FindChannel(Channel& channel) {
    // FEED_CHANNEL_PODCAST limits the look-up to podcast rows of the shared channel table.
    return FindFeedChannel(*this, channel, FEED_CHANNEL_PODCAST);
}

bool PodDB::LoadChannels(HandleList& handles) {
    return LoadFeedChannels(
        *this, handles, FEED_CHANNEL_PODCAST, [] { return std::make_unique<PodChannel>(); },
        [](const CSQLiteRecordSet& records, Channel& channel) {
            // The factory passed above makes every row a PodChannel, so the cast holds.
            auto& pod = static_cast<PodChannel&>(channel);
            pod.SetSourceId(RowInt(records, u"channel_source_id"));
            // An empty name stays empty: the safe-name rule would turn it into a folder name.
            if (std::u16string folder = RowText(records, u"channel_filepath"); !folder.empty())
                pod.SetFilePath(folder);
            pod.SetITunesAuthor(RowText(records, u"channel_iTunesAuthor"));
            pod.SetITunesImage(RowText(records, u"channel_iTunesImage"));
            pod.SetITunesSubtitle(RowText(records, u"channel_iTunesSubtitle"));
            pod.SetITunesSummary(RowText(records, u"channel_iTunesSummary"));
        });
}

namespace {

bool WritePodChannel(ChannelDB& store, Channel& channel, bool insert) {
    const auto* pod = dynamic_cast<const PodChannel*>(&channel);
    if (!pod)
        return false; // "The channel isn't podcast channel!!"
    // The feed helper writes the common channel columns, and the lambda adds the podcast columns
    // to the same list.
    return WriteFeedChannel(store, channel, FEED_CHANNEL_PODCAST, insert, [pod](SqlColumnList& columns) {
        columns.Int(u"channel_source_id", pod->GetSourceId()).Text(u"channel_filepath", pod->GetFilePath());
        columns.Text(u"channel_iTunesAuthor", pod->GetITunesAuthor());
        columns.Text(u"channel_iTunesImage", pod->GetITunesImage());
        columns.Text(u"channel_iTunesSubtitle", pod->GetITunesSubtitle());
        columns.Text(u"channel_iTunesSummary", pod->GetITunesSummary());
    });
}

} // namespace

bool PodDB::InsertChannel(Channel& channel) {
    return WritePodChannel(*this, channel, true);
}

bool PodDB::UpdateChannel(Channel& channel) {
    return WritePodChannel(*this, channel, false);
}

bool PodDB::CountChannels(int32_t& out) {
    // Counts only podcast rows, not the news channels that share the table.
    return CountFeedChannels(*this, out, FEED_CHANNEL_PODCAST);
}

std::u16string PodDB::StoredLink(const Item& item) {
    // An empty link becomes the marker and any other link is kept. FindItem and ItemMatchKey use
    // this, and WriteEpisode applies the same rule, so stored and looked-up names agree.
    return item.GetLink().empty() ? std::u16string(POD_NULL_LINK) : item.GetLink();
}

int32_t PodDB::FindItem(Item& item) {
    // AsStoreItem is virtual, so in the playlist store a plain podcast episode is refused here
    // too.
    const PodItem* pod = AsStoreItem(item);
    if (!pod)
        return 0; // "The item isn't podcast item!!"
    // The look-up names an episode without a link the way the insert stored it.
    return FindItemByLink(item, StoredLink(item), u"item_enclosure_link", pod->GetEnclosureLink());
}

std::u16string PodDB::ItemMatchKey(const Item& item) const {
    const PodItem* pod = dynamic_cast<const PodItem*>(&item);
    // The normalised stored link and the normalised enclosure link, joined by a newline. A
    // non-podcast entry gets an empty enclosure part instead of being refused.
    return NormalizeSqlText(StoredLink(item)) + u'\n' +
           NormalizeSqlText(pod ? pod->GetEnclosureLink() : std::u16string());
}

SqlColumnList PodDB::PodItemColumns(const PodItem& item) const {
    // Feed entry columns first, then the podcast fields. item_file_leng is left to ItemColumns
    // because the playlist table lacks it.
    SqlColumnList columns = FeedEntryColumns(item);
    columns.Text(u"item_guid", item.GetGuid()).Int(u"item_favorite", item.GetFavorite());
    columns.Int(u"item_type", item.GetType()).Time(u"item_duration", item.GetDuration());
    columns.Time(u"item_downloadTime", item.GetDownloadTime()).Time(u"item_playTime", item.GetPlayTime());
    columns.Text(u"item_enclosure_link", item.GetEnclosureLink());
    columns.Text(u"item_enclosure_type", item.GetEnclosureType());
    columns.Int(u"item_enclosure_leng", item.GetEnclosureLength()).Int(u"item_source_id", item.GetSourceId());
    columns.Int(u"item_download_fileid", item.GetDownloadFileId());
    // Writes the stored name, not GetFileName, which PlayItem overrides to derive the name from
    // the link.
    columns.Text(u"item_file_name", item.GetStoredFileName());
    return columns;
}

SqlColumnList PodDB::ItemColumns(const PodItem& item) const {
    SqlColumnList columns = PodItemColumns(item);
    columns.Int(u"item_file_leng", item.GetFileLength());
    return columns;
}

bool PodDB::WriteEpisode(Item& item, bool insert) {
    // AsStoreItem refuses other entry classes before the item or the store is changed.
    PodItem* pod = AsStoreItem(item);
    if (!pod)
        return false; // "The item isn't podcast item!!"
    // Stored, and from then on named, under the marker; an update keeps the link the look-up knows.
    if (item.GetLink().empty())
        item.SetLink(std::u16string(POD_NULL_LINK));
    // ItemColumns is virtual, so the playlist store writes its own columns through this same path.
    return WriteItemRow(item, insert, [&] { return ItemColumns(*pod); });
}

bool PodDB::InsertItem(Item& item) {
    return WriteEpisode(item, true);
}

bool PodDB::UpdateItem(Item& item) {
    return WriteEpisode(item, false);
}

bool PodDB::LoadItems(Channel& channel) {
    // ItemOrder lets the playlist store load by sort order instead of by last update time.
    return LoadChannelItems(channel, ItemOrder());
}

void PodDB::RowToPodItem(const CSQLiteRecordSet& records, PodItem& item) const {
    RowToFeedEntry(records, item);
    item.SetGuid(RowText(records, u"item_guid"));
    item.SetFavorite(RowInt(records, u"item_favorite"));
    item.SetType(RowInt(records, u"item_type"));
    item.SetDuration(RowTime(records, u"item_duration"));
    item.SetDownloadTime(RowTime(records, u"item_downloadTime"));
    item.SetPlayTime(RowTime(records, u"item_playTime"));
    item.SetEnclosureLink(RowText(records, u"item_enclosure_link"));
    item.SetEnclosureType(RowText(records, u"item_enclosure_type"));
    item.SetEnclosureLength(RowInt(records, u"item_enclosure_leng"));
    item.SetSourceId(RowInt(records, u"item_source_id"));
    item.SetDownloadFileId(RowInt(records, u"item_download_fileid"));
    // Read back so that the next update writes them again instead of clearing them.
    item.SetStoredFileName(RowText(records, u"item_file_name"));
}

bool PodDB::RowToItem(const CSQLiteRecordSet& records, Item& item) {
    PodItem* pod = AsStoreItem(item);
    if (!pod)
        return false;
    RowToPodItem(records, *pod);
    // Only this store reads item_file_leng; the playlist RowToItem skips it.
    pod->SetFileLength(RowInt(records, u"item_file_leng"));
    return true;
}

std::u16string_view PodDB::ItemTableTail() const {
    // UpgradeFrom1 adds both columns to older tables, so new and upgraded tables end with the same
    // columns.
    return u"item_file_name text, item_file_leng integer";
}

bool PodDB::CreateItemTable(CSQLiteDatabase& db) {
    const std::u16string& table = GetItemTable();
    // Index names join the short name and the column, e.g. short name "podcast" and item_guid give
    // idx_podcast_item_guid.
    auto index = [tag = GetNames().shortName](std::u16string_view column) {
        return std::pair{FormatW(u"idx_%s_%s", tag, column), std::u16string(column)};
    };
    // The tail from ItemTableTail is spliced in last, so each store's extra columns follow
    // item_download_fileid.
    return CreateTableWithIndexes(
        db,
        FormatW(
            u"CREATE TABLE %s( item_id integer PRIMARY KEY AUTOINCREMENT, item_title text, item_htmlURL "
            u"text NOT NULL, item_lastUpdateTime integer, item_createTime integer NOT NULL, item_desc text, "
            u"item_channelid integer NOT NULL, item_isRead integer NOT NULL, item_isPreload integer NOT "
            u"NULL, item_guid text, item_author text, item_subject text, item_comments_cnt integer, "
            u"item_comments_link text, item_favorite integer, item_type integer NOT NULL, item_duration "
            u"integer, item_downloadTime integer, item_playTime integer, item_enclosure_link text NOT NULL, "
            u"item_enclosure_type text, item_enclosure_leng integer, item_source_id integer, "
            u"item_download_fileid integer, %s)",
            table, ItemTableTail()),
        table,
        {index(u"item_channelid"), index(u"item_createTime"), index(u"item_htmlURL"), index(u"item_guid")});
}

bool PodDB::LoadOldItems(Channel& channel, int32_t days, int32_t count, int32_t& out, HandleList& handles) {
    // The same rule as PurgeItems; passing the handle list is the only difference.
    return PurgeByRule(channel, days, count, out, &handles);
}

bool PodDB::PurgeItems(Channel& channel, int32_t days, int32_t count, int32_t& out) {
    // Nobody takes the list: the rows go without objects being made for them.
    return PurgeByRule(channel, days, count, out);
}

std::u16string PodDB::SameFileCondition(const PodItem& item) const {
    // Matches entries of any channel whose download folder equals this episode's folder path: a
    // channel_id sub-query on channel_filepath, closed by the parenthesis.
    SqlStatement sql(FormatW(u" AND item_channelid IN (SELECT channel_id FROM %s WHERE channel_filepath=",
                             GetChannelTable()));
    return sql.Text(item.GetFolderPath()).Sql(u")").Str();
}

bool PodDB::CountByEnclosure(Item& item, int32_t& out) {
    const auto* pod = dynamic_cast<const PodItem*>(&item);
    // Other entry classes return false and leave out unchanged.
    if (!pod)
        return false;
    try {
        SqlStatement sql(FormatW(u"SELECT COUNT(*) FROM %s WHERE item_enclosure_link=", GetItemTable()));
        // The enclosure test plus SameFileCondition limits the count to the same media file. A
        // store error returns false before out is assigned.
        out = RunCount(sql.Text(pod->GetEnclosureLink()).Sql(SameFileCondition(*pod)));
        return true;
    } catch (const DBException&) {
        return false;
    }
}
