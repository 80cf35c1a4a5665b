// The channel table of "RSS.db", which the news store and the podcast store share: news channels
// (channel_kind 0) and podcast channels (channel_kind 1) side by side, each kind matched by its
// title and feed address.
#pragma once

#include "storage/ChannelDB.h"

#include <functional>

constexpr int32_t FEED_CHANNEL_NEWS = 0;
constexpr int32_t FEED_CHANNEL_PODCAST = 1;

// True when a channel of the kind with the same title and feed address is stored; its id is then
// copied into the object.
bool FindFeedChannel(ChannelDB& store, Channel& channel, int32_t kind);
// Insert (the object gets the new row id) or update of the channel's row of the kind; `more` adds
// the columns of the kind. A channel without a title ("channel name is empty") or a feed address
// ("channel xml link is empty") writes nothing. False on any failure.
bool WriteFeedChannel(ChannelDB& store, Channel& channel, int32_t kind, bool insert,
                      const std::function<void(SqlColumnList&)>& more = {});
// One new channel per row of the kind, in title order; `fill` reads what the kind adds.
bool LoadFeedChannels(ChannelDB& store, HandleList& handles, int32_t kind,
                      const ChannelDB::ChannelFactory& make, const ChannelDB::ChannelFiller& fill = {});
bool CountFeedChannels(ChannelDB& store, int32_t& out, int32_t kind);
