// The podcast store: podcast channels in the channel table of "RSS.db" (channel_kind 1, beside the
// news channels) and their episodes in "PodcastItem" of the same file. The playlist store derives
// from it with its own file and tables.
#pragma once

#include "storage/ChannelDB.h"
#include "storage/PodItem.h"

// The link stored for an episode that has none; the link column may not be empty.
inline constexpr std::u16string_view POD_NULL_LINK = u"nuvraNullLink";

class PodDB : public ChannelDB {
public:
    PodDB();

    void BuildPath() override;
    // Adds the file name and file length columns to the episode table (steps already done pass).
    bool UpgradeFrom1() override;

    bool FindChannel(Channel& channel) override;
    bool LoadChannels(HandleList& handles) override;
    bool InsertChannel(Channel& channel) override;
    bool UpdateChannel(Channel& channel) override;
    bool CountChannels(int32_t& out) override;
    // The stored episode with the same link, enclosure link and channel; 0 when none.
    int32_t FindItem(Item& item) override;
    std::u16string ItemMatchKey(const Item& item) const override;
    // An episode without a link is stored, and from then on named, under POD_NULL_LINK.
    bool InsertItem(Item& item) override;
    bool LoadItems(Channel& channel) override;
    bool UpdateItem(Item& item) override;
    // The purge of LoadOldItems without the list.
    bool PurgeItems(Channel& channel, int32_t days, int32_t count, int32_t& out) override;
    bool CreateItemTable(CSQLiteDatabase& db) override;
    bool RowToItem(const CSQLiteRecordSet& records, Item& item) override;

    // Deletes the channel's episodes outside the kept set of the purge rule (with neither limit,
    // all of them) and appends them to `handles` as new objects whose parent is the channel, so
    // that their downloaded files can be found; out := how many. On failure nothing is deleted,
    // and objects already appended belong to the caller all the same.
    virtual bool LoadOldItems(Channel& channel, int32_t days, int32_t count, int32_t& out,
                              HandleList& handles);
    // How many stored episodes name the episode's enclosure in channels that download into its
    // folder (the episode itself included when it is stored).
    virtual bool CountByEnclosure(Item& item, int32_t& out);

    // The link under which an entry is stored.
    static std::u16string StoredLink(const Item& item);

protected:
    PodDB(ChannelTableNames names);
    std::unique_ptr<Item> NewItem() const override { return std::make_unique<PodItem>(); }
    // The entry as this store's class; null when it is another.
    virtual PodItem* AsStoreItem(Item& item) const { return dynamic_cast<PodItem*>(&item); }
    // The columns that insert and update write.
    virtual SqlColumnList ItemColumns(const PodItem& item) const;
    // The columns the entry tables of this store and its playlist kin share.
    SqlColumnList PodItemColumns(const PodItem& item) const;
    void RowToPodItem(const CSQLiteRecordSet& records, PodItem& item) const;
    // The column definitions after item_download_fileid.
    virtual std::u16string_view ItemTableTail() const;
    // Insert or update; an entry of another class is refused.
    bool WriteEpisode(Item& item, bool insert);
    // The condition (" AND ...") that picks the stored entries naming the same media file.
    virtual std::u16string SameFileCondition(const PodItem& item) const;
    // How the entries of a channel load.
    virtual std::u16string_view ItemOrder() const { return u"item_lastUpdateTime DESC"; }
};
