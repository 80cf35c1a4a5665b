/*
 * Builds library documents. A copy takes the base entry fields and, only when the source is also a
 * document, its four file strings.
 */
#include "storage/LibItem.h"

LibItem::LibItem() : Item(KIND_LIB_ITEM) {}

void LibItem::CopyFrom(const Data& source) {
    Item::CopyFrom(source);
    const auto* other = dynamic_cast<const LibItem*>(&source);
    // A source of another class still gets its base fields copied, and the file fields stay as
    // they were.
    if (!other)
        return;
    fileType_ = other->fileType_;
    filePath_ = other->filePath_;
    fileName_ = other->fileName_;
    source_ = other->source_;
}
