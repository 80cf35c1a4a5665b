// The playlist store: the podcast store's entries on "Playlist.db" in the podcast folder, with
// playlists that carry a description, an icon and a sort order, and entries that carry a sort
// order and the folder of their media file.
#pragma once

#include "storage/PlayItem.h"
#include "storage/PodDB.h"

inline constexpr std::u16string_view PLAYLIST_DB_FILE = u"Playlist.db";

class PlayDB : public PodDB {
public:
    PlayDB();

    void BuildPath() override;
    // Adds the file name column to the entry table (a step already done passes).
    bool UpgradeFrom1() override;

    // A playlist is its title.
    bool FindChannel(Channel& channel) override;
    // Playlists in title order, each with its entry count.
    bool LoadChannels(HandleList& handles) override;
    bool InsertChannel(Channel& channel) override;
    bool UpdateChannel(Channel& channel) override;
    bool CountChannels(int32_t& out) override;
    bool RowToItem(const CSQLiteRecordSet& records, Item& item) override;
    bool CreateFolderTable(CSQLiteDatabase& db) override;
    bool CreateChannelTable(CSQLiteDatabase& db) override;

protected:
    std::unique_ptr<Item> NewItem() const override { return std::make_unique<PlayItem>(); }
    PodItem* AsStoreItem(Item& item) const override { return dynamic_cast<PlayItem*>(&item); }
    SqlColumnList ItemColumns(const PodItem& item) const override;
    std::u16string_view ItemTableTail() const override;
    // Entries, in any playlist, that name the same enclosure link and folder path.
    std::u16string SameFileCondition(const PodItem& item) const override;
    // Entries load by descending sort order; the store neither assigns nor renumbers it.
    std::u16string_view ItemOrder() const override { return u"item_sort_order DESC"; }
};
