// The database operation codes and the record of one operation as the stores see it. The task
// that carries an operation lives above the stores; it copies its fields in and its result out.
#pragma once

#include "storage/Data.h"

#include <cstdint>
#include <string>
#include <vector>

enum DBOperationCode : int32_t {
    DBOP_LOAD_CHANNELS = 1,
    DBOP_COUNT_CHANNELS = 2,
    DBOP_COUNT_ITEMS = 3,
    DBOP_COUNT_PRELOADED_ITEMS = 4,
    DBOP_SAVE_CHANNEL = 101,
    DBOP_UPDATE_CHANNEL = 102,
    DBOP_DELETE_CHANNEL = 103,
    DBOP_LOAD_ITEMS = 104,
    DBOP_DELETE_ITEMS = 105,
    DBOP_COUNT_CHANNEL_ITEMS = 106,
    DBOP_COUNT_READ_ITEMS = 107,
    DBOP_PURGE_CHANNEL_ITEMS = 108,
    DBOP_LIST_PURGEABLE_ITEMS = 109,
    DBOP_SAVE_ITEM = 201,
    DBOP_UPDATE_ITEM = 202,
    DBOP_DELETE_ITEM = 203,
    DBOP_LOAD_ITEM_CONTENT = 204,
    DBOP_ITEM_RESERVED = 205,
    DBOP_COUNT_ITEMS_BY_ENCLOSURE = 206,
    DBOP_LOAD_AUTH = 301,
    DBOP_SAVE_AUTH = 302,
    DBOP_DELETE_AUTH = 303,
    // Every credential of the type arg1 (target 0): the handle list ends holding one new AuthInfo
    // per tag, its first row, for the caller to read and release.
    DBOP_LOAD_AUTHS = 304,
    DBOP_SINGLE_LIMIT = 400, // codes below run as one call, codes from here to 700 as a batch
    DBOP_BATCH_INSERT_ITEMS = 501,
    DBOP_BATCH_SAVE_ITEMS = 502,
    // A refreshed feed's merge in one transaction: the entries inserted as by 501, the channel
    // trimmed to its newest arg1 entries when arg1 is above 0 (result: how many went), then its
    // counts taken and its row given those counts and the merge's dates.
    DBOP_BATCH_MERGE_ITEMS = 503,
    // Many channels subscribed in one transaction (target 0): see ChannelAdd. The handle list
    // ends holding the channels that were stored, in the order they were stored.
    DBOP_BATCH_ADD_CHANNELS = 504,
    DBOP_BATCH_LIMIT = 700,
    DBOP_CHECK_REPAIR = 701,
    DBOP_UPGRADE_SCHEMA = 702,
    DBOP_CLOSE_ALL = 703,
};

// What a merge writes into its channel's row besides the entries: the dates its caller worked
// out, and the counts the store finds once the entries are in. The caller puts both into the
// channel object after the merge was committed.
struct ChannelMerge {
    int64_t pubDate = 0;
    int64_t lastUpdateTime = 0;
    int64_t lastEntryTime = 0;
    int32_t totalCount = 0; // out
    int32_t readCount = 0;  // out
};

// The channels of DBOP_BATCH_ADD_CHANNELS are stored from the last handle to the first; keys[i]
// is what makes the channel of handle i the same as another (empty: it matches none). A channel
// with a title whose key a channel stored before it in this batch has is dropped, so a feed named
// twice goes in once.
struct ChannelAdd {
    std::vector<std::u16string> keys;
};

struct DBRequest {
    explicit DBRequest(HandleList& list) : handles(list) {}

    int32_t opCode = 0;
    uint32_t categoryMask = 0;
    uint32_t target = 0; // pool handle of the channel, entry or credential
    int32_t arg1 = 0;
    int32_t arg2 = 0;
    int32_t result = 0;              // out: counts
    HandleList& handles;             // in or out
    ChannelMerge* merge = nullptr;   // DBOP_BATCH_MERGE_ITEMS only
    const ChannelAdd* add = nullptr; // DBOP_BATCH_ADD_CHANNELS only
};
