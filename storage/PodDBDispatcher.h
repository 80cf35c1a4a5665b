// The podcast category (episodes in "RSS.db"): the channel routing plus the purge listing and the
// enclosure count.
#pragma once

#include "storage/ChannelDBDispatcher.h"
#include "storage/PodDB.h"

class PodDBDispatcher : public ChannelDBDispatcher {
public:
    PodDBDispatcher() : ChannelDBDispatcher(KIND_PODCAST) {}

    DataDB* GetDB() override { return GetOrCreate<PodDB>(); }

protected:
    // The playlist category reuses this routing with its own store.
    explicit PodDBDispatcher(uint32_t mask) : ChannelDBDispatcher(mask) {}
    PodDB* GetPodDB() { return dynamic_cast<PodDB*>(GetDB()); }

    // Adds the purge listing (109).
    bool ChannelOps(DBRequest& request, Channel& channel) override;
    // Adds the enclosure count (206).
    bool ItemOps(DBRequest& request, Item& item) override;
};
