/*
 * Builds playlist entries marked as preloaded and copies their sort order and folder path over the
 * podcast entry copy.
 */
#include "storage/PlayItem.h"

PlayItem::PlayItem() : PodItem(KIND_PLAY_ITEM) {
    SetPreloaded(true);
}

void PlayItem::CopyFrom(const Data& source) {
    PodItem::CopyFrom(source);
    const auto* other = dynamic_cast<const PlayItem*>(&source);
    if (!other)
        return;
    sortOrder_ = other->sortOrder_;
    // Reads the folder through the getter, which on a PlayItem returns the field itself.
    folderPath_ = other->GetFolderPath();
}
