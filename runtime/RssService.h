// The news service.
#pragma once

#include "runtime/FeedService.h"
#include "runtime/IPreloadService.h"

// A news-kind feed service whose preload loads the current entry's content from the database.
class RssService : public FeedService, public IPreloadService {
public:
    RssService() : FeedService(KIND_RSS) {}

    void PreloadItem() override { LoadCurrentItemContent(); }
};
