// The podcast category (episodes in "RSS.db").
#pragma once

#include "storage/ChannelDBDispatcher.h"

class PodDBDispatcher : public ChannelDBDispatcher {
public:
    PodDBDispatcher() : ChannelDBDispatcher(KIND_PODCAST) {}

    // No store in this build yet: every operation is refused, and maintenance skips the category.
    DataDB* GetDB() override { return nullptr; }
};
