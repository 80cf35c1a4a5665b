// The playlist category.
#pragma once

#include "storage/ChannelDBDispatcher.h"

class PlayDBDispatcher : public ChannelDBDispatcher {
public:
    PlayDBDispatcher() : ChannelDBDispatcher(KIND_PLAYLIST) {}

    // No store in this build yet: every operation is refused, and maintenance skips the category.
    DataDB* GetDB() override { return nullptr; }
};
