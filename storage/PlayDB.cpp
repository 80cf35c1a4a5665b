/*
 * Specialises the podcast store for playlists: a separate file in the podcast folder and separate
 * tables. Its channel table holds a description, an icon and a sort order, and its entry columns
 * hold a sort order and a folder path. Playlist reads and writes use a local writer and a load
 * callback instead of the feed-channel helpers the podcast store uses. The entry table shares the
 * podcast layout and differs only in the tail of its column definitions. Entries of one media file
 * are matched by folder path rather than by channel.
 */
#include "storage/PlayDB.h"

#include "platform/text/Text.h"
#include "storage/PlayChannel.h"
#include "storage/SqlStatement.h"
#include "storage/TitledChannelTables.h"

PlayDB::PlayDB()
    : PodDB({u"PlaylistFolder", u"PlaylistChannel", u"PlaylistItem", u"item", u"playlist", KIND_PLAYLIST}) {}

void PlayDB::BuildPath() {
    // Without a podcast folder both paths stay empty, as in the library store.
    const std::u16string folder = GetDataFolder(DataFolder::Podcast);
    SetPaths(folder, folder.empty() ? std::u16string() : JoinDataPath(folder, PLAYLIST_DB_FILE));
}

bool PlayDB::UpgradeFrom1() {
    // Only item_file_name is added. item_file_leng, which the podcast upgrade also adds, is not
    // part of this entry table (see ItemTableTail).
    return AddColumnIfMissing(GetItemTable(), u"item_file_name", u"text");
}

bool PlayDB::FindChannel(Channel& channel) {
    return FindChannelByTitle(*this, channel);
}

bool PlayDB::LoadChannels(HandleList& handles) {
    // The playlist table has no channel_kind or feed columns, so every row is read, in title
    // order.
    return LoadChannelsWith(
        FormatW(u"SELECT * FROM %s ORDER BY channel_title", GetChannelTable()), handles,
        [] { return std::make_unique<PlayChannel>(); },
        [this](const CSQLiteRecordSet& records, Channel& channel) {
            // The factory above makes every row a PlayChannel, so the static cast holds.
            auto& playlist = static_cast<PlayChannel&>(channel);
            playlist.SetDescription(RowText(records, u"channel_desc"));
            playlist.SetIconId(RowInt(records, u"channel_iconid"));
            playlist.SetSortOrder(RowInt(records, u"channel_sort_order"));
            // The total is counted, not stored; a failed count leaves 0.
            int32_t total = 0;
            try {
                CountChannelItems(playlist, total);
            } catch (const DBException&) {
                total = 0;
            }
            playlist.SetTotalCount(total);
        });
}

namespace {

// Shared by insert and update. The id returned by the write becomes the channel id, so after an
// insert the channel carries its new row id.
bool WritePlaylist(ChannelDB& store, Channel& channel, bool insert) {
    const auto* playlist = dynamic_cast<const PlayChannel*>(&channel);
    // A non-playlist channel returns false without touching the store.
    if (!playlist)
        return false;
    try {
        // An empty title is refused before any SQL runs, since a playlist is found by its title.
        if (channel.GetTitle().empty())
            throw DBException(u"channel name is empty");
        SqlColumnList columns;
        columns.Text(u"channel_title", channel.GetTitle()).Int(u"channel_parentid", channel.GetParentId());
        columns.LongText(u"channel_desc", channel.GetDescription())
            .Int(u"channel_iconid", playlist->GetIconId());
        columns.Int(u"channel_sort_order", playlist->GetSortOrder());
        channel.SetId(columns.Write(store, store.GetChannelTable(), u"channel_id", channel.GetId(), insert));
        return true;
    } catch (const DBException&) {
        return false;
    }
}

} // namespace

bool PlayDB::InsertChannel(Channel& channel) {
    return WritePlaylist(*this, channel, true);
}

bool PlayDB::UpdateChannel(Channel& channel) {
    return WritePlaylist(*this, channel, false);
}

bool PlayDB::CountChannels(int32_t& out) {
    // Any DBException from the base count becomes false instead of leaving this method.
    try {
        // Every row is a playlist.
        return ChannelDB::CountChannels(out);
    } catch (const DBException&) {
        return false;
    }
}

SqlColumnList PlayDB::ItemColumns(const PodItem& item) const {
    // Only playlist entries reach here (AsStoreItem).
    const auto& entry = static_cast<const PlayItem&>(item);
    // Starts from the shared podcast columns, so item_file_leng, which PodDB::ItemColumns adds, is
    // not written; the playlist table has no such column.
    SqlColumnList columns = PodItemColumns(item);
    columns.Int(u"item_sort_order", entry.GetSortOrder()).Text(u"item_folder_path", entry.GetFolderPath());
    return columns;
}

bool PlayDB::RowToItem(const CSQLiteRecordSet& records, Item& item) {
    auto* entry = dynamic_cast<PlayItem*>(&item);
    if (!entry)
        return false;
    // RowToPodItem also restores the stored file name, even though GetFileName on a playlist entry
    // derives the name from the link.
    RowToPodItem(records, *entry);
    entry->SetSortOrder(RowInt(records, u"item_sort_order"));
    entry->SetFolderPath(RowText(records, u"item_folder_path"));
    return true;
}

std::u16string_view PlayDB::ItemTableTail() const {
    // Completes the CREATE TABLE in PodDB::CreateItemTable after item_download_fileid.
    // item_file_name is also the column UpgradeFrom1 adds to older tables.
    return u"item_sort_order integer, item_folder_path text, item_file_name text";
}

bool PlayDB::CreateFolderTable(CSQLiteDatabase& db) {
    return CreateFolderTableWithRoot(*this, db);
}

bool PlayDB::CreateChannelTable(CSQLiteDatabase& db) {
    const std::u16string& table = GetChannelTable();
    // Index names take the store's short name, e.g. idx_playlist_channel_title when the short name
    // is "playlist".
    const std::u16string& tag = GetNames().shortName;
    return CreateTableWithIndexes(
        db,
        FormatW(
            u"CREATE TABLE %s( channel_id integer PRIMARY KEY AUTOINCREMENT, channel_title text NOT NULL, "
            u"channel_parentid integer NOT NULL, channel_desc text, channel_iconid integer NOT NULL, "
            u"channel_sort_order integer NOT NULL)",
            table),
        table,
        {{FormatW(u"idx_%s_channel_parentid", tag), u"channel_parentid"},
         {FormatW(u"idx_%s_channel_title", tag), u"channel_title"}});
}

std::u16string PlayDB::SameFileCondition(const PodItem& item) const {
    // A playlist entry names its media file by its own folder, in any playlist.
    return SqlStatement(u" AND item_folder_path=").Text(item.GetFolderPath()).Str();
}
