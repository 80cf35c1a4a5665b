// The playlist service: playlists filled by desktop sync, whose entries name media files in the
// podcast folder. Removing entries deletes the files no stored entry uses any more.
#pragma once

#include "runtime/Service.h"

class PlayService : public Service {
public:
    PlayService() : Service(KIND_PLAYLIST) {}

    bool DeleteChannel(uint32_t channel) override;
    bool ClearChannel(uint32_t channel) override;
    bool DeleteItem(uint32_t item) override;

    // Hands a copy of the current playlist, its entries loaded, to the media player.
    void PlayCurrentChannel();

    static bool DeleteEntryFile(uint32_t item);
    // Stored playlist entries with the entry's enclosure and folder; false when the count failed.
    static bool CountPlaylistReferences(uint32_t item, LONG& n);
};
