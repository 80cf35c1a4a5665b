// A news channel and the base of every other channel kind.
#pragma once

#include "storage/Container.h"

class Item;

class Channel : public Container {
public:
    Channel();

    std::unique_ptr<Data> Clone() const override { return CloneAs(*this); }
    void CopyFrom(const Data& source) override;

    // Once a channel was done (7) it reports done for every later non-zero state until it is
    // queued (1) again, so a sync or a refresh with new entries still shows as done.
    int32_t GetState() const override;
    void SetState(int32_t state) override;

    // Other code adds entries under this name.
    void AddItem(Data* item) { AddChild(item); }
    // The child at index as an entry; null when it is none.
    Item* GetItemAt(int index) const;
    // Only for 0 <= index < count: releases the child at index and inserts the handle there.
    // Replacing a child by itself changes nothing (a release would delete it).
    void ReplaceItemAt(int index, uint32_t handle);

    const std::u16string& GetHtmlUrl() const { return htmlUrl_; }
    void SetHtmlUrl(std::u16string v) { htmlUrl_ = std::move(v); }
    const std::u16string& GetXmlUrl() const { return xmlUrl_; }
    void SetXmlUrl(std::u16string v) { xmlUrl_ = std::move(v); }
    const std::u16string& GetDescription() const { return description_; }
    void SetDescription(std::u16string v) { description_ = std::move(v); }
    int64_t GetPubDate() const { return pubDate_; }
    void SetPubDate(int64_t v) { pubDate_ = v; }
    int64_t GetLastUpdateTime() const { return lastUpdateTime_; }
    void SetLastUpdateTime(int64_t v) { lastUpdateTime_ = v; }
    int64_t GetLastEntryTime() const { return lastEntryTime_; }
    void SetLastEntryTime(int64_t v) { lastEntryTime_ = v; }
    int32_t GetUpdateSetting() const { return updateSetting_; }
    void SetUpdateSetting(int32_t v) { updateSetting_ = v; }
    int32_t GetChannelKind() const { return channelKind_; }
    void SetChannelKind(int32_t v) { channelKind_ = v; }
    int32_t GetReadCount() const { return readCount_; }
    void SetReadCount(int32_t v) { readCount_ = v; }
    int32_t GetTotalCount() const { return totalCount_; }
    void SetTotalCount(int32_t v) { totalCount_ = v; }

protected:
    explicit Channel(uint32_t kind);

private:
    std::u16string htmlUrl_;
    std::u16string xmlUrl_;
    std::u16string description_;
    int64_t pubDate_ = 0;
    int64_t lastUpdateTime_ = 0;
    int64_t lastEntryTime_ = 0;
    int32_t updateSetting_ = 0;
    int32_t channelKind_ = 0;
    int32_t readCount_ = 0;
    int32_t totalCount_ = 0;
    bool stickyDone_ = false;
};
