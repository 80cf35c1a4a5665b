// The list state of one service's screen: its channels sorted by title, the entries of the open
// channel, the current channel and entry, and whether channels or entries are shown.
//
// The UI thread reads it while refresh, sync and download workers change it, so every operation
// takes the manager's lock. A caller that needs several reads or changes to agree holds the lock
// around them (CSingleLock on GetLock()); the lock is recursive, and nobody may hold it across a
// wait for a task or a send to the UI thread.
#pragma once

#include "platform/kernel/Kernel.h"
#include "storage/Data.h"

#include <cstdint>

constexpr uint32_t LIST_LEVEL_NONE = 0;

class ListHandleManager {
public:
    ListHandleManager() = default;
    virtual ~ListHandleManager() = default;
    ListHandleManager(const ListHandleManager&) = delete;
    ListHandleManager& operator=(const ListHandleManager&) = delete;

    // Releases the handles listed so far, then lists a copy of the given ones sorted by title;
    // the first becomes the current channel (none for an empty list).
    void SetChannels(const HandleList& handles);
    // Append and re-sort; the current channel stays.
    void AddChannel(uint32_t handle);
    void AddChannels(const HandleList& handles);
    // Unlists the current channel; the field becomes 0 only when the list is then empty.
    void RemoveCurrentChannel();

    // Shows the entries: level KIND_ITEM, then ReplaceItems.
    void OpenItems(const HandleList& handles);
    // The previous current entry stays current when the new list holds it, else the first entry
    // becomes current (published); none for an empty list.
    void ReplaceItems(const HandleList& handles);
    void ClearItems();
    void ReturnToChannels();
    // Empties both lists without releasing anything; level KIND_CHANNEL.
    void Clear();
    // Unlists the current entry and clears it (unpublished).
    void RemoveCurrentItem();
    // Publishes the new entry and unpublishes the previous one; 0 clears.
    void SetCurrentItem(uint32_t handle);

    // Moves the current channel or entry by the offset when the target index is inside the list.
    bool MoveCurrentChannel(int offset);
    bool MoveCurrentItem(int offset);

    int GetChannelCount();
    int GetItemCount();
    // Index of the current handle; 0 when it is not listed.
    int GetCurrentChannelIndex();
    int GetCurrentItemIndex();
    // Append copies of the handles to the caller's list.
    void GetChannelHandles(HandleList& out);
    void GetItemHandles(HandleList& out);
    bool IsChannelLevel();

    // The UI sets the current channel directly when the user selects a channel row.
    uint32_t GetCurrentChannel();
    void SetCurrentChannel(uint32_t handle);
    uint32_t GetCurrentItem();
    uint32_t GetLevel();
    uint32_t GetServiceId() const { return serviceId_; }
    void SetServiceId(uint32_t id) { serviceId_ = id; }

    CCriticalSection& GetLock() { return lock_; }

    // Orders the handles by their objects' titles, compared without regard to case.
    static void SortByTitle(HandleList& handles);

private:
    void SetCurrentItemLocked(uint32_t handle);

    CCriticalSection lock_;
    HandleList channels_;
    HandleList items_;
    uint32_t currentChannel_ = 0;
    uint32_t currentItem_ = 0;
    uint32_t level_ = LIST_LEVEL_NONE;
    uint32_t serviceId_ = 0;
};
