/*
 * Constructs a channel tagged with the watch channel kind.
 */
#include "storage/WatchChannel.h"

WatchChannel::WatchChannel() : Channel(KIND_WATCH_CHANNEL) {}
