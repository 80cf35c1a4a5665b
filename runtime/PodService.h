// The podcast service: a feed service whose episodes are downloaded into the channel's folder
// under the podcast folder. Whatever removes episodes also deletes their files, unless another
// stored podcast or playlist entry still uses them.
#pragma once

#include "runtime/FeedService.h"

class PodService : public FeedService {
public:
    PodService() : FeedService(KIND_PODCAST) {}

    bool DeleteChannel(uint32_t channel) override;
    bool ClearChannel(uint32_t channel) override;
    bool DeleteItem(uint32_t item) override;
    // The store deletes the episodes outside the kept set and lists them; their files follow.
    bool PurgeChannel(uint32_t channel, int days, int count, LONG& removed) override;

    // Queues the download of an episode that is not locked; the episode stays published and
    // locked until the download task ends.
    void DownloadItem(uint32_t item);

    // The downloaded file of the episode, unless another stored entry still refers to it; true
    // when nothing had to go or it went.
    static bool DeleteEpisodeFile(uint32_t item);
    // Stored podcast entries with the episode's enclosure in channels sharing its folder; false
    // when the count failed.
    static bool CountPodcastReferences(uint32_t item, LONG& n);
    // Deletes the entry's file under the podcast folder when no stored podcast or playlist entry
    // refers to its enclosure. A count that fails keeps the file: an unknown number of users is
    // not none. With `downloadedOnly`, an entry not marked downloaded has no file to delete.
    static bool DeleteUnreferencedFile(uint32_t item, bool downloadedOnly);

    // The download task lives beside the services and installs how it is made (at start-up);
    // until one is installed nothing is queued.
    using DownloadTaskMaker = TaskMakerSlot<>::Maker;
    static void SetDownloadTaskMaker(DownloadTaskMaker maker);
};
