/*
 * Maps each of the ten channel and entry kind codes to a new object of its class, which the caller
 * owns.
 */
#include "storage/DataFactory.h"

#include "storage/LibChannel.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"
#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"

std::unique_ptr<Data> CreateDataOfKind(uint32_t kind) {
    switch (kind) {
    case KIND_RSS_CHANNEL:
        // Kind 0x101 gets the base Channel class, just as 0x201 gets Item.
        return std::make_unique<Channel>();
    case KIND_WATCH_CHANNEL:
        return std::make_unique<WatchChannel>();
    case KIND_POD_CHANNEL:
        return std::make_unique<PodChannel>();
    case KIND_PLAY_CHANNEL:
        return std::make_unique<PlayChannel>();
    case KIND_LIB_CHANNEL:
        return std::make_unique<LibChannel>();
    case KIND_RSS_ITEM:
        return std::make_unique<Item>();
    case KIND_WATCH_ITEM:
        return std::make_unique<WatchItem>();
    case KIND_POD_ITEM:
        return std::make_unique<PodItem>();
    case KIND_PLAY_ITEM:
        return std::make_unique<PlayItem>();
    case KIND_LIB_ITEM:
        return std::make_unique<LibItem>();
    default:
        // Unlisted kinds, such as KIND_AUTHINFO or a bare group code like 0x100, give null.
        return nullptr;
    }
}
