/*
 * Builds podcast channels with channel kind 1. A copy takes the source id, download folder name
 * and iTunes fields on top of the base channel fields.
 */
#include "storage/PodChannel.h"

#include "storage/SafeFileName.h"

PodChannel::PodChannel() : Channel(KIND_POD_CHANNEL) {
    // Kind 1 is what marks podcast rows in the channel table shared with news channels.
    SetChannelKind(1);
}

void PodChannel::CopyFrom(const Data& source) {
    Channel::CopyFrom(source);
    const auto* other = dynamic_cast<const PodChannel*>(&source);
    if (!other)
        return;
    sourceId_ = other->sourceId_;
    filePath_ = other->filePath_;
    iTunesAuthor_ = other->iTunesAuthor_;
    iTunesImage_ = other->iTunesImage_;
    iTunesSubtitle_ = other->iTunesSubtitle_;
    iTunesSummary_ = other->iTunesSummary_;
}

void PodChannel::SetFilePath(std::u16string_view name) {
    // Every value set here goes through MakeSafeFileName; CopyFrom copies the member directly and
    // does not apply it again.
    filePath_ = MakeSafeFileName(name);
}
