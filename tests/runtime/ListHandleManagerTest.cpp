// The list state of a screen: sorting, moving, the one published current entry, and a worker
// changing the lists while the UI thread reads them.
#include "runtime/ListHandleManager.h"

#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class ListHandleManagerTest : public testing::Test {
protected:
    ~ListHandleManagerTest() override { ResourcePool::GetInstance().ReleaseHandles(owned_); }

    uint32_t NewChannel(const std::u16string& title) {
        auto* c = new Channel(); // the pool owns it; the list manager or the test releases it
        c->SetTitle(title);
        return c->GetHandle();
    }
    uint32_t NewItem(int id) {
        auto* item = new Item(); // released by the fixture
        item->SetId(id);
        owned_.push_back(item->GetHandle());
        return item->GetHandle();
    }
    static std::vector<std::u16string> Titles(ListHandleManager& lists) {
        HandleList handles;
        lists.GetChannelHandles(handles);
        std::vector<std::u16string> titles;
        for (uint32_t h : handles)
            titles.push_back(ResourcePool::GetInstance().GetDataByHandle(h)->GetTitle());
        return titles;
    }
    static int Published(uint32_t h) {
        return ResourcePool::GetInstance().GetDataByHandle(h)->GetPublishCount();
    }

    HandleList owned_;
};

TEST_F(ListHandleManagerTest, ChannelsSortWithoutCaseAndMoveOnlyInsideTheList) {
    ListHandleManager lists;
    lists.SetChannels({});
    EXPECT_EQ(lists.GetCurrentChannel(), 0u);
    EXPECT_TRUE(lists.IsChannelLevel());

    lists.SetChannels({NewChannel(u"beta"), NewChannel(u"Alpha"), NewChannel(u"gamma")});
    EXPECT_EQ(Titles(lists), (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
    EXPECT_EQ(lists.GetCurrentChannelIndex(), 0);
    lists.AddChannel(NewChannel(u"Delta"));
    EXPECT_EQ(Titles(lists), (std::vector<std::u16string>{u"Alpha", u"beta", u"Delta", u"gamma"}));

    EXPECT_FALSE(lists.MoveCurrentChannel(-1));
    ASSERT_TRUE(lists.MoveCurrentChannel(3));
    EXPECT_EQ(lists.GetCurrentChannelIndex(), 3);
    EXPECT_FALSE(lists.MoveCurrentChannel(1)); // the last stays current
    EXPECT_EQ(lists.GetCurrentChannelIndex(), 3);

    // Replacing the list releases the channels it held.
    HandleList before;
    lists.GetChannelHandles(before);
    lists.SetChannels({});
    for (uint32_t h : before)
        EXPECT_EQ(ResourcePool::GetInstance().GetDataByHandle(h), nullptr);

    lists.SetChannels({NewChannel(u"only")});
    lists.RemoveCurrentChannel();
    EXPECT_EQ(lists.GetChannelCount(), 0);
    EXPECT_EQ(lists.GetCurrentChannel(), 0u);
}

TEST_F(ListHandleManagerTest, OnlyTheCurrentEntryIsPublished) {
    ListHandleManager lists;
    const HandleList items = {NewItem(1), NewItem(2), NewItem(3)};
    EXPECT_EQ(lists.GetCurrentItemIndex(), 0); // none current reads as the first row

    lists.OpenItems(items);
    EXPECT_FALSE(lists.IsChannelLevel());
    EXPECT_EQ(lists.GetCurrentItem(), items[0]);
    lists.SetCurrentItem(items[2]);
    lists.SetCurrentItem(items[2]); // again: still one count
    EXPECT_TRUE(lists.MoveCurrentItem(-1));
    EXPECT_FALSE(lists.MoveCurrentItem(-2));
    lists.ReplaceItems(items); // the current entry is still listed: it stays
    EXPECT_EQ(lists.GetCurrentItem(), items[1]);
    for (uint32_t h : items)
        EXPECT_EQ(Published(h), h == items[1] ? 1 : 0);

    lists.ReplaceItems({items[0], items[2]}); // not listed any more: the first takes over
    EXPECT_EQ(lists.GetCurrentItem(), items[0]);
    EXPECT_EQ(Published(items[1]), 0);
    EXPECT_EQ(Published(items[0]), 1);

    lists.RemoveCurrentItem();
    EXPECT_EQ(lists.GetItemCount(), 1);
    EXPECT_EQ(lists.GetCurrentItem(), 0u);
    lists.SetCurrentItem(items[2]);
    lists.ReturnToChannels();
    EXPECT_TRUE(lists.IsChannelLevel());
    EXPECT_EQ(lists.GetItemCount(), 0);
    for (uint32_t h : items)
        EXPECT_EQ(Published(h), 0);
}

// A refresh worker re-sorts the channel list and replaces the entry list while the UI thread
// reads them: every snapshot must be whole and sorted, never torn.
TEST_F(ListHandleManagerTest, ReadsDuringWorkerChangesSeeWholeLists) {
    ListHandleManager lists;
    HandleList channels;
    for (int i = 0; i < 40; ++i)
        channels.push_back(NewChannel(u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i))));
    lists.SetChannels(channels);
    const HandleList items = {NewItem(1), NewItem(2), NewItem(3), NewItem(4)};
    lists.OpenItems(items);

    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int round = 0; round < 300; ++round) {
            const uint32_t extra = NewChannel(u"zz");
            lists.AddChannel(extra);
            lists.SetCurrentChannel(extra);
            lists.RemoveCurrentChannel();
            ResourcePool::GetInstance().ReleaseHandle(extra);
            lists.ReplaceItems(round % 2 ? items : HandleList{items[3], items[2]});
        }
        stop = true;
    });
    // What a read saw wrong is kept and checked after the join: a failed assertion here would
    // leave the worker running into the end of the test.
    int reads = 0;
    std::vector<std::string> wrong;
    while ((!stop || reads == 0) && wrong.empty()) {
        CSingleLock guard(lists.GetLock());
        HandleList seen;
        lists.GetChannelHandles(seen);
        if (seen.size() < 40u || seen.size() > 41u)
            wrong.push_back("channel count " + std::to_string(seen.size()));
        if (std::count(seen.begin(), seen.end(), 0u) != 0)
            wrong.push_back("a channel handle of 0");
        HandleList rows;
        lists.GetItemHandles(rows);
        if (rows.size() != 2 && rows.size() != 4)
            wrong.push_back("item count " + std::to_string(rows.size()));
        ++reads;
    }
    worker.join();
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(lists.GetChannelCount(), 40);
    lists.SetChannels({});
}

} // namespace
