// The watch service: channels of entries picked from other feeds, filled only by desktop sync.
// Its channels match by title.
#pragma once

#include "runtime/IPreloadService.h"
#include "runtime/Service.h"

class WatchService : public Service, public IPreloadService {
public:
    WatchService() : Service(KIND_WATCH) {}

    void PreloadItem() override { LoadCurrentItemContent(); }
};
