// The news category: the RSS store, its purge and its article texts.
#pragma once

#include "storage/ChannelDBDispatcher.h"
#include "storage/RssDB.h"

#include <vector>

class RSSDBDispatcher : public ChannelDBDispatcher {
public:
    RSSDBDispatcher() : ChannelDBDispatcher(KIND_RSS) {}

    DataDB* GetDB() override { return GetOrCreate<RssDB>(); }
    // Article texts of a batch are written once its rows have committed: a rolled-back batch
    // gives its entry ids back, and a text left behind would show under a later entry.
    void AfterCommit() override;
    void AfterRollback() override { pendingTexts_.clear(); }

protected:
    // The watch store reuses this routing with its own store.
    explicit RSSDBDispatcher(uint32_t mask) : ChannelDBDispatcher(mask) {}
    RssDB* GetRssDB() { return dynamic_cast<RssDB*>(GetDB()); }

    bool ChannelOps(DBRequest& request, Channel& channel) override;
    bool ItemOps(DBRequest& request, Item& item) override;
    void OnBatchItemStored(Item& item) override;

private:
    std::vector<uint32_t> pendingTexts_;
};
