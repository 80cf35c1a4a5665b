// The library category.
#pragma once

#include "storage/ChannelDBDispatcher.h"
#include "storage/LibDB.h"

class LibDBDispatcher : public ChannelDBDispatcher {
public:
    // Registers under KIND_LIBRARY, the same kind LibDB passes with its table names.
    LibDBDispatcher() : ChannelDBDispatcher(KIND_LIBRARY) {}

    DataDB* GetDB() override { return GetOrCreate<LibDB>(); }
};
