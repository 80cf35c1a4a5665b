/*
 * Builds playlist channels and copies their icon and sort order after the base channel fields when
 * the source is a playlist.
 */
#include "storage/PlayChannel.h"

PlayChannel::PlayChannel() : Channel(KIND_PLAY_CHANNEL) {}

void PlayChannel::CopyFrom(const Data& source) {
    Channel::CopyFrom(source);
    const auto* other = dynamic_cast<const PlayChannel*>(&source);
    if (!other)
        return;
    iconId_ = other->iconId_;
    sortOrder_ = other->sortOrder_;
}
