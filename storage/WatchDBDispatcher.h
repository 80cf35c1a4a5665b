// The watch category: the news routing on the watch store.
#pragma once

#include "storage/RSSDBDispatcher.h"

class WatchDBDispatcher : public RSSDBDispatcher {
public:
    WatchDBDispatcher() : RSSDBDispatcher(KIND_WATCH) {}

    // No store in this build yet: every operation is refused, and maintenance skips the category.
    DataDB* GetDB() override { return nullptr; }
};
