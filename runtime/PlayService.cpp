/*
 * The playlist service removes stored rows through the shared service code and then deletes each
 * removed entry's media file, with no downloaded-mark check. Playing the current playlist works on
 * a clone: it is copied under the list lock, loaded with its entries if it has none, and written
 * out as an ASX playlist. The pool owns the clone until its handle is released.
 */
#include "runtime/PlayService.h"

#include "platform/window/Cursor.h"
#include "runtime/AsxPlaylist.h"
#include "runtime/PodService.h"
#include "storage/DBRequest.h"
#include "storage/PlayChannel.h"
#include "storage/ResourcePool.h"

bool PlayService::DeleteChannel(uint32_t channel) {
    // DeleteEntryFile is handed over as the cleanup for each entry the channel operation removes.
    return RunWithEntryCleanup(channel, DBOP_DELETE_CHANNEL, DeleteEntryFile);
}

bool PlayService::ClearChannel(uint32_t channel) {
    return RunWithEntryCleanup(channel, DBOP_DELETE_ITEMS, DeleteEntryFile);
}

bool PlayService::DeleteItem(uint32_t item) {
    // The file is only considered once the row is gone, so a failed row delete keeps the file.
    if (!Service::DeleteItem(item))
        return false;
    return DeleteEntryFile(item);
}

bool PlayService::DeleteEntryFile(uint32_t item) {
    // With downloadedOnly false the preloaded mark is not consulted: every entry with an enclosure
    // link is treated as having a file.
    return PodService::DeleteUnreferencedFile(item, false);
}

bool PlayService::CountPlaylistReferences(uint32_t item, LONG& n) {
    return RunOperationAs(KIND_PLAYLIST, DBOP_COUNT_ITEMS_BY_ENCLOSURE, item, 0, 0, &n);
}

void PlayService::PlayCurrentChannel() {
    auto& pool = ResourcePool::GetInstance();
    uint32_t copy = 0;
    {
        // The lock holds the current-channel handle and its object steady only while cloning;
        // loading and writing run on the clone without it.
        CSingleLock guard(GetListHandleManager().GetLock());
        const auto* playlist = dynamic_cast<const PlayChannel*>(
            pool.GetDataByHandle(GetListHandleManager().GetCurrentChannel()));
        if (!playlist)
            return;
        // Clone hands back sole ownership; releasing it leaves the object to the pool, reached by
        // handle until ReleaseHandle.
        copy = playlist->Clone().release()->GetHandle(); // the pool owns it; released below
    }
    auto* channel = AsChannel(copy);
    // Loaded without the published entries: they must keep their own channel as parent.
    if (channel->GetChildCount() == 0)
        RunOperation(DBOP_LOAD_ITEMS, copy);
    // A playlist still empty after loading writes no playlist file.
    if (channel->GetChildCount() > 0) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        WriteAsxPlaylist(copy);
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
    }
    pool.ReleaseHandle(copy);
}
