// Decides which entries of a freshly parsed feed are new to the stored channel, and removes the
// others from the parsed channel.
#pragma once

#include <cstdint>

enum RefreshFilterResult : int {
    REFRESH_FILTER_NEW = 0,
    REFRESH_FILTER_NEW_UNDATED = 1, // the feed has no pubDate while the channel has a last-entry time
    REFRESH_FILTER_NOTHING_NEW = 2,
    REFRESH_FILTER_NOT_UPDATED = 3, // the feed's pubDate is not later than the stored, set one
    REFRESH_FILTER_MISSING = 4,     // a handle names no channel
};

class RefreshFilter {
public:
    RefreshFilter(uint32_t parsed, uint32_t stored) : parsed_(parsed), stored_(stored) {}
    virtual ~RefreshFilter() = default;

    // Leaves only the entries created after the stored channel's last-entry time in the parsed
    // channel and raises the parsed channel's last-entry time to the newest of them.
    int Apply();

private:
    uint32_t parsed_;
    uint32_t stored_;
};
