// An entry of a watch channel, naming the channel it was taken from.
#pragma once

#include "storage/Item.h"

class WatchItem : public Item {
public:
    WatchItem();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    void CopyFrom(const Data& source) override;

    int32_t GetSourceChannelId() const { return sourceChannelId_; }
    void SetSourceChannelId(int32_t v) { sourceChannelId_ = v; }
    const std::u16string& GetSourceChannelTitle() const { return sourceChannelTitle_; }
    void SetSourceChannelTitle(std::u16string v) { sourceChannelTitle_ = std::move(v); }

private:
    int32_t sourceChannelId_ = 0;
    std::u16string sourceChannelTitle_;
};
