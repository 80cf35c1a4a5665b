// The watch category: the news routing on the watch store.
#pragma once

#include "storage/RSSDBDispatcher.h"
#include "storage/WatchDB.h"

class WatchDBDispatcher : public RSSDBDispatcher {
public:
    WatchDBDispatcher() : RSSDBDispatcher(KIND_WATCH) {}

    DataDB* GetDB() override { return GetOrCreate<WatchDB>(); }
};
