/*
 * Builds the news entry: its constructors pass the kind to Data, CopyFrom adds the entry fields,
 * and GetState reports a preloaded entry as done.
 */
#include "storage/Item.h"

Item::Item() : Item(KIND_RSS_ITEM) {}

Item::Item(uint32_t kind) : Data(kind) {}

void Item::CopyFrom(const Data& source) {
    Data::CopyFrom(source);
    // A source that is not an Item gives only its Data fields.
    const auto* other = dynamic_cast<const Item*>(&source);
    if (!other)
        return;
    link_ = other->link_;
    subject_ = other->subject_;
    description_ = other->description_;
    content_ = other->content_;
    guid_ = other->guid_;
    author_ = other->author_;
    commentCount_ = other->commentCount_;
    commentsLink_ = other->commentsLink_;
    lastUpdateTime_ = other->lastUpdateTime_;
    createTime_ = other->createTime_;
    read_ = other->read_;
    preloaded_ = other->preloaded_;
}

int32_t Item::GetState() const {
    return preloaded_ ? DATA_STATE_DONE : GetStateField();
}
