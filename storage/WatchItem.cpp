/*
 * An entry kind whose CopyFrom also copies the source channel id and title when the source is a
 * watch entry.
 */
#include "storage/WatchItem.h"

WatchItem::WatchItem() : Item(KIND_WATCH_ITEM) {}

void WatchItem::CopyFrom(const Data& source) {
    Item::CopyFrom(source);
    const auto* other = dynamic_cast<const WatchItem*>(&source);
    if (!other)
        return;
    sourceChannelId_ = other->sourceChannelId_;
    sourceChannelTitle_ = other->sourceChannelTitle_;
}
