// Content objects: kinds and keys, data states, containers, copies and clones.
#include "storage/AuthInfo.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/LibChannel.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"

#include <gtest/gtest.h>

namespace {

// The process-wide pool in which each object made here is found by its handle; tests below read
// its lookups and counts.
ResourcePool& Pool() {
    return ResourcePool::GetInstance();
}

// A new entry owned by the pool (and through AddChild by the channel).
template <class T = Item> T* NewChild(Channel& channel, const char16_t* title) {
    auto* item = new T();
    item->SetTitle(title);
    // AddChild also sets the entry's parent handle to the channel's, as checked later on.
    channel.AddChild(item);
    return item;
}

// Each class reports its kind: 0x100 plus a class bit for channels, 0x200 plus one for entries,
// 0x10000 for credentials. It is found in the pool by a nonzero handle right after construction,
// and IsChannelKind agrees with IsKind(KIND_CHANNEL).
TEST(DataTest, KindsAndKeys) {
    struct Case {
        std::unique_ptr<Data> object;
        uint32_t kind;
    };
    Case cases[] = {
        {std::make_unique<Channel>(), 0x101},    {std::make_unique<WatchChannel>(), 0x102},
        {std::make_unique<PodChannel>(), 0x104}, {std::make_unique<PlayChannel>(), 0x108},
        {std::make_unique<LibChannel>(), 0x110}, {std::make_unique<Item>(), 0x201},
        {std::make_unique<WatchItem>(), 0x202},  {std::make_unique<PodItem>(), 0x204},
        {std::make_unique<PlayItem>(), 0x208},   {std::make_unique<LibItem>(), 0x210},
        {std::make_unique<AuthInfo>(), 0x10000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.object->GetKind(), c.kind);
        EXPECT_NE(c.object->GetHandle(), 0u);
        EXPECT_EQ(Pool().GetDataByHandle(c.object->GetHandle()), c.object.get());
        EXPECT_EQ(IsChannelKind(c.kind), c.object->IsKind(KIND_CHANNEL)) << std::hex << c.kind;
        // The clone is of the same class with a handle of its own.
        auto clone = c.object->Clone();
        EXPECT_EQ(typeid(*clone), typeid(*c.object));
        EXPECT_EQ(clone->GetKind(), c.kind);
        EXPECT_NE(clone->GetHandle(), c.object->GetHandle());
    }

    Channel channel;
    channel.SetId(5);
    // GetKey puts the kind in the upper 32 bits and the id in the lower: kind 0x101 and id 5 give
    // 0x0000010100000005.
    EXPECT_EQ(channel.GetKey() >> 32, 0x101u);
    EXPECT_EQ(channel.GetKey() & 0xFFFFFFFFu, 5u);
    EXPECT_EQ(channel.GetParentId(), 1); // the root folder
    EXPECT_EQ(PodChannel().GetChannelKind(), 1);
    EXPECT_EQ(PlayChannel().GetSortOrder(), -1);
    // A new credential has record id -1 and type 65535 until they are set.
    EXPECT_EQ(AuthInfo().GetRecordId(), -1);
    EXPECT_EQ(AuthInfo().GetType(), 65535);
}

// The reported state after a sequence of SetState calls (-1 stands for ResetState).
TEST(DataTest, ChannelStickyDoneState) {
    struct Case {
        std::vector<int32_t> steps;
        int32_t reported;
    };
    // Once 7 is set, the later 10, 9 or 8 is still reported as 7; 1 clears that. For example, {7,
    // 10, 1, 3} reports 3, because after 1 the flag is gone and 3 is shown as set.
    const Case cases[] = {
        {{7, 10}, 7},       // a refresh with new entries after a done one still shows done
        {{7, 9}, 7},        // as does a sync
        {{7, 8}, 7},        // and a failure
        {{7, 10, 1}, 1},    // queuing again clears the sticky flag
        {{7, 10, 1, 3}, 3}, //
        {{7, 10, -1}, 0},   // reset reports idle
        {{7, 0}, 0},        // idle is always idle
        {{8}, 8},           // failed with the flag clear
        {{2, 5}, 5},        //
        {{10}, 10},         //
    };
    for (const auto& c : cases) {
        Channel channel;
        for (int32_t s : c.steps) {
            // The -1 step selects ResetState instead of SetState.
            if (s < 0)
                channel.ResetState();
            else
                channel.SetState(s);
        }
        EXPECT_EQ(channel.GetState(), c.reported) << "after " << testing::PrintToString(c.steps);
    }
}

// For every state from idle to DONE_NEW, ResetState sets only those at or above
// DATA_STATE_FINISHED_MIN back to 0 and leaves lower, queued or running states as they were.
TEST(DataTest, ResetLeavesQueuedAndRunningStates) {
    for (int32_t state = DATA_STATE_IDLE; state <= DATA_STATE_DONE_NEW; ++state) {
        Item item;
        item.SetState(state);
        item.ResetState();
        EXPECT_EQ(item.GetState(), state >= DATA_STATE_FINISHED_MIN ? 0 : state) << state;
    }
}

// Before SetPreloaded, FAILED reads back as FAILED. After it, GetState always says DONE, while
// GetStateField still returns the raw value that was set.
TEST(DataTest, PreloadedEntriesReportDone) {
    Item item;
    item.SetState(DATA_STATE_FAILED);
    EXPECT_EQ(item.GetState(), DATA_STATE_FAILED);
    item.SetPreloaded(true);
    for (int32_t state : {0, 1, 4, 8}) {
        item.SetState(state);
        EXPECT_EQ(item.GetState(), DATA_STATE_DONE);
        EXPECT_EQ(item.GetStateField(), state);
    }
    EXPECT_EQ(PlayItem().GetState(), DATA_STATE_DONE); // playlist entries are always preloaded
}

TEST(DataTest, ContainerChildList) {
    Channel channel;
    Item* a = NewChild(channel, u"a");
    Item* b = NewChild(channel, u"b");
    const uint32_t ha = a->GetHandle(), hb = b->GetHandle();
    EXPECT_EQ(a->GetParentHandle(), channel.GetHandle());
    // GetItemAt counts from 0, so index 1 is the second child, index 2 is past the end and gives
    // null, and so does -1 for GetChildAt.
    EXPECT_EQ(channel.GetItemAt(1), b);
    EXPECT_EQ(channel.GetItemAt(2), nullptr);
    EXPECT_EQ(channel.GetChildAt(-1), nullptr);

    // A handle that occurs twice: only the later occurrence goes. Publishing keeps the object alive.
    Pool().PublishData(a);
    // Inserting ha again makes it occur twice; index 99 is past the count of two, so it lands at
    // the end.
    channel.InsertChildAt(99, ha); // beyond the count: appends
    // A handle released right after creation names no object, so inserting it at index 0 leaves
    // the list unchanged.
    const uint32_t dead = (new Item())->GetHandle();
    Pool().ReleaseHandle(dead);
    channel.InsertChildAt(0, dead); // names no object: nothing changes
    HandleList handles;
    channel.GetChildHandles(handles);
    EXPECT_EQ(handles, (HandleList{ha, hb, ha}));
    // Only the later copy of ha goes, leaving {ha, hb}. Because a was published, the pool still
    // finds it afterwards.
    channel.RemoveChild(ha);
    handles.clear();
    channel.GetChildHandles(handles);
    EXPECT_EQ(handles, (HandleList{ha, hb}));
    EXPECT_EQ(Pool().GetDataByHandle(ha), a);
    Pool().UnpublishData(a);

    // Removing releases: the entry is gone from the pool.
    channel.RemoveChildAt(1);
    EXPECT_EQ(Pool().GetDataByHandle(hb), nullptr);
    channel.RemoveChild(hb); // absent: nothing
    // After removing b, only a is left.
    EXPECT_EQ(channel.GetChildCount(), 1);

    // Replacing: the old child is released, the new one takes its place; itself changes nothing.
    auto* c = new Item();
    // Replacing a releases it, so ha no longer resolves, and makes the channel c's parent.
    channel.ReplaceItemAt(0, c->GetHandle());
    EXPECT_EQ(Pool().GetDataByHandle(ha), nullptr);
    EXPECT_EQ(channel.GetItemAt(0), c);
    EXPECT_EQ(c->GetParentHandle(), channel.GetHandle());
    channel.ReplaceItemAt(0, c->GetHandle());
    EXPECT_EQ(channel.GetItemAt(0), c);
    channel.ReplaceItemAt(1, c->GetHandle()); // out of range
    EXPECT_EQ(channel.GetChildCount(), 1);
}

// The pool count grows by three, the channel and its two entries, and all three go when only the
// channel is destroyed.
TEST(DataTest, DestroyingAContainerReleasesItsChildren) {
    const size_t before = Pool().GetCount();
    auto channel = std::make_unique<Channel>();
    NewChild(*channel, u"a");
    NewChild(*channel, u"b");
    EXPECT_EQ(Pool().GetCount(), before + 3);
    channel.reset();
    EXPECT_EQ(Pool().GetCount(), before);
}

// CopyFrom across classes copies the fields the two share and keeps the target's own. The state is
// never copied, Item keeps its link, PodChannel keeps its file path, and PlayItem takes the
// enclosure link from a PodItem while keeping its folder path.
TEST(DataTest, CopyFromAnotherClassCopiesOnlyTheCommonPart) {
    Channel channel;
    channel.SetId(4);
    channel.SetTitle(u"News");
    channel.SetXmlUrl(u"http://feed");
    channel.SetState(DATA_STATE_DONE);

    Item item;
    item.SetLink(u"http://keep");
    item.CopyFrom(channel);
    EXPECT_EQ(item.GetTitle(), u"News");
    EXPECT_EQ(item.GetId(), 4);
    EXPECT_EQ(item.GetLink(), u"http://keep");
    EXPECT_EQ(item.GetState(), 0); // never copied

    PodChannel pod;
    pod.SetFilePath(u"Show");
    pod.CopyFrom(channel); // the channel part is copied, the podcast part stays
    EXPECT_EQ(pod.GetXmlUrl(), u"http://feed");
    EXPECT_EQ(pod.GetFilePath(), u"Show");

    PodItem episode;
    episode.SetEnclosureLink(u"http://h/a.mp3");
    episode.SetTitle(u"Episode");
    PlayItem entry;
    entry.SetFolderPath(u"Music");
    entry.CopyFrom(episode);
    EXPECT_EQ(entry.GetTitle(), u"Episode");
    EXPECT_EQ(entry.GetEnclosureLink(), u"http://h/a.mp3");
    EXPECT_EQ(entry.GetFolderPath(), u"Music");
}

// Cloning copies title, update time and total count, but not state, publish count, lock count or
// parent handle. Each entry is cloned under a new handle with the clone as parent, while the
// originals stay under the source. This is checked for a plain and a library channel.
TEST(DataTest, CloneOfAChannelHoldsClonesOfItsEntries) {
    std::vector<std::unique_ptr<Channel>> channels;
    channels.push_back(std::make_unique<Channel>());
    channels.push_back(std::make_unique<LibChannel>());
    for (auto& channel : channels) {
        channel->SetTitle(u"Folder");
        channel->SetLastUpdateTime(1234);
        channel->SetTotalCount(2);
        channel->SetState(DATA_STATE_DONE);
        // The source is published and locked so that the clone's zero counts show those counts are
        // not carried over.
        Pool().PublishData(channel.get());
        Pool().LockData(channel->GetHandle());
        Item* a = NewChild(*channel, u"a");
        NewChild(*channel, u"b");

        std::unique_ptr<Data> copy = channel->Clone();
        auto* clone = dynamic_cast<Channel*>(copy.get());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(typeid(*clone), typeid(*channel));
        EXPECT_EQ(clone->GetTitle(), u"Folder");
        EXPECT_EQ(clone->GetLastUpdateTime(), 1234);
        EXPECT_EQ(clone->GetTotalCount(), 2);
        EXPECT_EQ(clone->GetState(), 0);
        EXPECT_EQ(clone->GetPublishCount(), 0);
        EXPECT_EQ(clone->GetLockCount(), 0);
        EXPECT_EQ(clone->GetParentHandle(), 0u);
        ASSERT_EQ(clone->GetChildCount(), 2);
        for (int i = 0; i < 2; ++i) {
            Item* copied = clone->GetItemAt(i);
            ASSERT_NE(copied, nullptr);
            EXPECT_EQ(copied->GetTitle(), channel->GetItemAt(i)->GetTitle());
            EXPECT_NE(copied->GetHandle(), channel->GetItemAt(i)->GetHandle());
            EXPECT_EQ(copied->GetParentHandle(), clone->GetHandle());
        }
        EXPECT_EQ(a->GetParentHandle(), channel->GetHandle());

        // A copy from itself appends clones of the children it had, once.
        clone->CopyFrom(*clone);
        // The two children present when the call began are cloned and appended, 2 + 2 = 4, and
        // clones added during the call are not copied again.
        EXPECT_EQ(clone->GetChildCount(), 4);

        // Unlocking and unpublishing balance the earlier publish and lock, so the pool keeps no
        // extra references to the channel.
        Pool().UnlockData(channel->GetHandle());
        Pool().UnpublishData(channel.get());
    }
}

// Clone of each subclass must carry that subclass's own fields, not just the common ones.
TEST(DataTest, CopyRulesOfEachClass) {
    PodItem episode;
    episode.SetFavorite(1);
    episode.SetDuration(300);
    episode.SetEnclosureType(u"audio/mpeg");
    episode.SetEnclosureLength(99);
    episode.SetRead(true);
    auto episodeCopy = episode.Clone();
    const auto& e = dynamic_cast<const PodItem&>(*episodeCopy);
    EXPECT_EQ(e.GetFavorite(), 1);
    EXPECT_EQ(e.GetDuration(), 300);
    EXPECT_EQ(e.GetEnclosureType(), u"audio/mpeg");
    EXPECT_EQ(e.GetEnclosureLength(), 99);
    EXPECT_TRUE(e.IsRead());

    PlayItem entry;
    entry.SetFolderPath(u"Music\\Jazz");
    entry.SetSortOrder(3);
    auto entryCopy = entry.Clone();
    EXPECT_EQ(dynamic_cast<const PlayItem&>(*entryCopy).GetFolderPath(), u"Music\\Jazz");
    EXPECT_EQ(dynamic_cast<const PlayItem&>(*entryCopy).GetSortOrder(), 3);

    WatchItem watched;
    watched.SetSourceChannelId(8);
    watched.SetSourceChannelTitle(u"Source");
    auto watchedCopy = watched.Clone();
    EXPECT_EQ(dynamic_cast<const WatchItem&>(*watchedCopy).GetSourceChannelId(), 8);
    EXPECT_EQ(dynamic_cast<const WatchItem&>(*watchedCopy).GetSourceChannelTitle(), u"Source");

    LibItem doc;
    doc.SetFileType(u"pdf");
    doc.SetSource(u"desk");
    auto docCopy = doc.Clone();
    EXPECT_EQ(dynamic_cast<const LibItem&>(*docCopy).GetFileType(), u"pdf");
    EXPECT_EQ(dynamic_cast<const LibItem&>(*docCopy).GetSource(), u"desk");

    PlayChannel playlist;
    playlist.SetIconId(2);
    playlist.SetSortOrder(5);
    auto playlistCopy = playlist.Clone();
    EXPECT_EQ(dynamic_cast<const PlayChannel&>(*playlistCopy).GetIconId(), 2);
    EXPECT_EQ(dynamic_cast<const PlayChannel&>(*playlistCopy).GetSortOrder(), 5);

    AuthInfo auth;
    auth.SetTag(u"http://feed");
    auth.SetRecordId(3);
    const BYTE bytes[] = {1, 2, 3};
    // The result is ignored. Three bytes are not a whole block, so the setter refuses them but
    // still stores the bytes, as the AuthInfo tests show, and the clone must copy them as they
    // are.
    auth.SetEncryptedPassword(bytes);
    auto authCopy = auth.Clone();
    const auto& a = dynamic_cast<const AuthInfo&>(*authCopy);
    EXPECT_EQ(a.GetTag(), u"http://feed");
    EXPECT_EQ(a.GetRecordId(), 3);
    EXPECT_EQ(a.GetEncryptedPassword(), (std::vector<BYTE>{1, 2, 3}));
}

} // namespace
