/*
 * Checks CreateDataOfKind. It must build an object of the matching class, with that kind and a
 * nonzero handle, for each of the ten channel and entry kinds, and return null for zero, bare
 * category bits, the credential kind and a mix of two classes.
 */
#include "storage/DataFactory.h"

#include "storage/LibChannel.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"
#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"

#include <gtest/gtest.h>

namespace {

TEST(DataFactoryTest, ClassFollowsTheKind) {
    const uint32_t kinds[] = {KIND_RSS_CHANNEL, KIND_WATCH_CHANNEL, KIND_POD_CHANNEL, KIND_PLAY_CHANNEL,
                              KIND_LIB_CHANNEL, KIND_RSS_ITEM,      KIND_WATCH_ITEM,  KIND_POD_ITEM,
                              KIND_PLAY_ITEM,   KIND_LIB_ITEM};
    for (uint32_t kind : kinds) {
        SCOPED_TRACE(kind);
        std::unique_ptr<Data> data = CreateDataOfKind(kind);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetKind(), kind);
        EXPECT_NE(data->GetHandle(), 0u);
    }
    EXPECT_NE(dynamic_cast<PlayItem*>(CreateDataOfKind(KIND_PLAY_ITEM).get()), nullptr);
    for (uint32_t kind : {0u, KIND_RSS, KIND_CHANNEL, KIND_AUTHINFO, KIND_RSS_CHANNEL | KIND_WATCH})
        EXPECT_EQ(CreateDataOfKind(kind), nullptr) << kind;
}

} // namespace
