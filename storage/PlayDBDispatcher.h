// The playlist category: the podcast routing on the playlist store, without the purge listing.
#pragma once

#include "storage/PlayDB.h"
#include "storage/PodDBDispatcher.h"

class PlayDBDispatcher : public PodDBDispatcher {
public:
    PlayDBDispatcher() : PodDBDispatcher(KIND_PLAYLIST) {}

    DataDB* GetDB() override { return GetOrCreate<PlayDB>(); }

protected:
    // Playlists are never purged: the purge listing (109) is refused like any unknown code.
    bool ChannelOps(DBRequest& request, Channel& channel) override {
        return ChannelDBDispatcher::ChannelOps(request, channel);
    }
};
