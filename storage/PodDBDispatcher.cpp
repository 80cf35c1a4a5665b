/*
 * Sends the podcast category's purge listing and enclosure count to the podcast store; every other
 * operation goes to the shared channel routing.
 */
#include "storage/PodDBDispatcher.h"

bool PodDBDispatcher::ChannelOps(DBRequest& request, Channel& channel) {
    if (request.opCode != DBOP_LIST_PURGEABLE_ITEMS)
        return ChannelDBDispatcher::ChannelOps(request, channel);
    PodDB* store = GetPodDB();
    // When GetDB yields no PodDB the request fails here.
    return store && store->LoadOldItems(channel, request.arg1, request.arg2, request.result, request.handles);
}

bool PodDBDispatcher::ItemOps(DBRequest& request, Item& item) {
    if (request.opCode != DBOP_COUNT_ITEMS_BY_ENCLOSURE)
        return ChannelDBDispatcher::ItemOps(request, item);
    PodDB* store = GetPodDB();
    return store && store->CountByEnclosure(item, request.result);
}
