// A playlist, filled by the desktop-sync import.
#pragma once

#include "storage/Channel.h"

// PlayDB stores the two fields in channel_iconid and channel_sort_order, both NOT NULL, so a new
// playlist writes the defaults below.
class PlayChannel : public Channel {
public:
    PlayChannel();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    void CopyFrom(const Data& source) override;

    int32_t GetIconId() const { return iconId_; }
    void SetIconId(int32_t v) { iconId_ = v; }
    int32_t GetSortOrder() const { return sortOrder_; }
    void SetSortOrder(int32_t v) { sortOrder_ = v; }

private:
    int32_t iconId_ = 0;
    // A playlist whose order was never set is written with -1.
    int32_t sortOrder_ = -1;
};
