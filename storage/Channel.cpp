/*
 * Channel extends Container with a channel's URLs, times, settings and read and total counts, and
 * defaults to the RSS channel kind with parent id 1. It overrides the state pair so that a done
 * state persists over later non-idle states until the channel is queued again. Its item accessors
 * go through the Container's child list and handles.
 */
#include "storage/Channel.h"

#include "storage/Item.h"

Channel::Channel() : Channel(KIND_RSS_CHANNEL) {}

Channel::Channel(uint32_t kind) : Container(kind) {
    SetParentId(1);
}

// The Container part is always copied. The channel fields are copied only when the source is a
// Channel. stickyDone_ is not among them.
void Channel::CopyFrom(const Data& source) {
    Container::CopyFrom(source);
    const auto* other = dynamic_cast<const Channel*>(&source);
    if (!other)
        return;
    htmlUrl_ = other->htmlUrl_;
    xmlUrl_ = other->xmlUrl_;
    description_ = other->description_;
    pubDate_ = other->pubDate_;
    lastUpdateTime_ = other->lastUpdateTime_;
    lastEntryTime_ = other->lastEntryTime_;
    updateSetting_ = other->updateSetting_;
    channelKind_ = other->channelKind_;
    readCount_ = other->readCount_;
    totalCount_ = other->totalCount_;
}

// Example: SetState(7) and then SetState(3) reports 7. A later SetState(0) reports 0, but the flag
// stays, so a following non-zero state reports 7 again until SetState(1).
int32_t Channel::GetState() const {
    const int32_t state = GetStateField();
    return state != DATA_STATE_IDLE && stickyDone_ ? DATA_STATE_DONE : state;
}

void Channel::SetState(int32_t state) {
    if (state == DATA_STATE_QUEUED)
        stickyDone_ = false;
    else if (state == DATA_STATE_DONE)
        stickyDone_ = true;
    SetStateField(state);
}

Item* Channel::GetItemAt(int index) const {
    return dynamic_cast<Item*>(GetChildAt(index));
}

// The current handles are compared first, so putting a child back in its own place returns before
// RemoveChildAt.
void Channel::ReplaceItemAt(int index, uint32_t handle) {
    if (index < 0 || index >= GetChildCount())
        return;
    HandleList handles;
    GetChildHandles(handles);
    if (handles[static_cast<size_t>(index)] == handle)
        return;
    RemoveChildAt(index);
    InsertChildAt(index, handle);
}
