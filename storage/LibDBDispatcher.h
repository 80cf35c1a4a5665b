// The library category.
#pragma once

#include "storage/ChannelDBDispatcher.h"

class LibDBDispatcher : public ChannelDBDispatcher {
public:
    LibDBDispatcher() : ChannelDBDispatcher(KIND_LIBRARY) {}

    // No store in this build yet: every operation is refused, and maintenance skips the category.
    DataDB* GetDB() override { return nullptr; }
};
