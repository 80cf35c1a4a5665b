// The handle registry: handles, publication, release, locks and the counter's wrap.
#include "storage/ResourcePool.h"
#include "storage/Channel.h"
#include "storage/Item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

ResourcePool& Pool() {
    return ResourcePool::GetInstance();
}

bool Alive(uint32_t handle) {
    return Pool().GetDataByHandle(handle) != nullptr;
}

// A pool-owned entry with a database id, so that it has a key.
Item* NewItem(int32_t id) {
    auto* item = new Item();
    item->SetId(id);
    return item;
}

TEST(ResourcePoolTest, HandleZeroNamesNothing) {
    EXPECT_EQ(Pool().GetDataByHandle(0), nullptr);
    EXPECT_EQ(Pool().RegisterData(nullptr), 0u);
    EXPECT_FALSE(Pool().IsDataLocked(0));
    Pool().ReleaseHandle(0);
    Pool().PublishData(nullptr);
    Pool().UnpublishData(nullptr);
    Pool().ReleaseData(nullptr);
}

TEST(ResourcePoolTest, PublishAndRelease) {
    Item* a = NewItem(11);
    const uint32_t h = a->GetHandle();

    // A published object survives a release; once unpublished the same release deletes it.
    Pool().PublishData(a);
    EXPECT_EQ(Pool().GetHandleByKey(a->GetKey()), h);
    Pool().ReleaseHandle(h);
    EXPECT_TRUE(Alive(h));

    // Published twice: two unpublications before the key goes.
    Pool().PublishData(a);
    Pool().UnpublishData(a);
    EXPECT_EQ(Pool().GetHandleByKey(a->GetKey()), h);
    Pool().ReleaseData(a);
    EXPECT_TRUE(Alive(h));
    Pool().UnpublishData(a);
    EXPECT_EQ(Pool().GetHandleByKey(a->GetKey()), 0u);
    Pool().UnpublishData(a); // not below 0
    EXPECT_EQ(a->GetPublishCount(), 0);
    Pool().ReleaseHandle(h);
    EXPECT_FALSE(Alive(h));
}

TEST(ResourcePoolTest, SecondObjectOfOneKey) {
    Item* first = NewItem(12);
    Item* second = NewItem(12);
    const uint64_t key = first->GetKey();
    const uint32_t h1 = first->GetHandle(), h2 = second->GetHandle();
    Pool().PublishData(first);
    Pool().PublishData(second);
    EXPECT_EQ(Pool().GetHandleByKey(key), h2);

    // The first one's unpublication must not take the key from the second.
    Pool().UnpublishData(first);
    EXPECT_EQ(Pool().GetHandleByKey(key), h2);

    // The superseded object is deleted by a release, the key's entry is not.
    Pool().ReleaseHandle(h1);
    EXPECT_FALSE(Alive(h1));
    Pool().ReleaseHandle(h2);
    EXPECT_TRUE(Alive(h2));

    Pool().UnpublishData(second);
    EXPECT_EQ(Pool().GetHandleByKey(key), 0u);
    Pool().ReleaseHandle(h2);
    EXPECT_FALSE(Alive(h2));
}

TEST(ResourcePoolTest, DestroyingThePublishedObjectRemovesItsKey) {
    auto item = std::make_unique<Item>();
    item->SetId(13);
    const uint64_t key = item->GetKey();
    Pool().PublishData(item.get());
    item.reset();
    EXPECT_EQ(Pool().GetHandleByKey(key), 0u);

    // Also when its database id changed after it was published: no entry may keep naming it.
    item = std::make_unique<Item>();
    item->SetId(14);
    const uint64_t oldKey = item->GetKey();
    Pool().PublishData(item.get());
    item->SetId(15);
    Pool().ReleaseHandle(item->GetHandle());
    EXPECT_NE(Pool().GetDataByHandle(item->GetHandle()), nullptr);
    item.reset();
    EXPECT_EQ(Pool().GetHandleByKey(oldKey), 0u);
}

TEST(ResourcePoolTest, ReleaseHandlesSkipsZeroAndDeadHandles) {
    Item* a = NewItem(0);
    Item* b = NewItem(0);
    const uint32_t ha = a->GetHandle(), hb = b->GetHandle();
    const uint32_t dead = NewItem(0)->GetHandle();
    Pool().ReleaseHandle(dead);

    HandleList list{0, ha, dead, hb, 0};
    std::vector<Data*> objects;
    Pool().GetDataList(list, objects);
    EXPECT_EQ(objects, (std::vector<Data*>{a, b}));

    Pool().ReleaseHandles(list);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(Alive(ha));
    EXPECT_FALSE(Alive(hb));
}

TEST(ResourcePoolTest, LocksReachEveryAncestor) {
    Channel folder;
    auto* channel = new Channel();
    folder.AddChild(channel);
    auto* entry = new Item();
    channel->AddItem(entry);

    Pool().LockData(entry->GetHandle());
    EXPECT_TRUE(Pool().IsDataLocked(entry->GetHandle()));
    EXPECT_TRUE(channel->IsLocked());
    EXPECT_TRUE(folder.IsLocked());
    Pool().LockData(channel->GetHandle());
    EXPECT_EQ(folder.GetLockCount(), 2);
    EXPECT_EQ(entry->GetLockCount(), 1);

    Pool().UnlockData(entry->GetHandle());
    Pool().UnlockData(entry->GetHandle()); // not below 0
    EXPECT_EQ(entry->GetLockCount(), 0);
    EXPECT_EQ(channel->GetLockCount(), 0);
    EXPECT_EQ(folder.GetLockCount(), 0);

    // A parent cycle ends the walk instead of looping.
    Channel loop;
    loop.SetParentHandle(loop.GetHandle());
    Pool().LockData(loop.GetHandle());
    EXPECT_EQ(loop.GetLockCount(), 1);
}

TEST(ResourcePoolTest, WrappedCounterSkipsHandlesInUse) {
    // Handle 1 is held by a live object when the counter wraps.
    Pool().SetHandleCounter(1);
    auto holder = std::make_unique<Item>();
    ASSERT_EQ(holder->GetHandle(), 1u);

    Pool().SetHandleCounter(HANDLE_MODULUS - 1);
    auto last = std::make_unique<Item>();
    EXPECT_EQ(last->GetHandle(), HANDLE_MODULUS - 1);
    auto wrapped = std::make_unique<Item>();
    EXPECT_NE(wrapped->GetHandle(), 0u);
    EXPECT_NE(wrapped->GetHandle(), 1u);
    EXPECT_EQ(Pool().GetDataByHandle(1), holder.get());

    // A handle given back is used again.
    holder.reset();
    Pool().SetHandleCounter(1);
    auto reuse = std::make_unique<Item>();
    EXPECT_EQ(reuse->GetHandle(), 1u);
    Pool().SetHandleCounter(1000);
}

TEST(ResourcePoolTest, ThreadsShareThePool) {
    const size_t before = Pool().GetCount();
    std::vector<std::thread> threads;
    std::atomic<int> duplicates{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&duplicates, t] {
            for (int i = 0; i < 500; ++i) {
                auto* channel = new Channel();
                channel->SetId(t * 1000 + i + 1);
                auto* item = new Item();
                channel->AddItem(item);
                Pool().PublishData(channel);
                Pool().LockData(item->GetHandle());
                if (item->GetHandle() == channel->GetHandle())
                    ++duplicates;
                Pool().UnlockData(item->GetHandle());
                Pool().UnpublishData(channel);
                Pool().ReleaseData(channel); // releases its entry too
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(Pool().GetCount(), before);
}

} // namespace
