/*
 * Keeps one screen's channel and entry handle lists with their current selections, under one
 * recursive lock that every public method takes. The current entry is the only one the manager
 * publishes: SetCurrentItemLocked publishes the new handle and unpublishes the old one, and
 * ReplaceItems does the same through the helpers, so an entry holds one publish count while it is
 * current. Unpublishing may free an entry that its parent container no longer lists. Channel
 * handles are released only in SetChannels.
 */
#include "runtime/ListHandleManager.h"

#include "platform/text/Text.h"
#include "storage/Container.h"
#include "storage/ResourcePool.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

void Publish(uint32_t handle) {
    auto& pool = ResourcePool::GetInstance();
    pool.PublishData(pool.GetDataByHandle(handle));
}

// A published entry outlives its channel's release of it. Once it is unpublished and its channel
// no longer holds it, nothing else ever would free it: it goes now.
void Unpublish(uint32_t handle) {
    auto& pool = ResourcePool::GetInstance();
    Data* data = pool.GetDataByHandle(handle);
    if (!data)
        return;
    pool.UnpublishData(data);
    // An entry still published, or one with no parent (0) to check against, is kept.
    if (data->GetPublishCount() > 0 || data->GetParentHandle() == 0)
        return;
    // siblings stays empty when the parent is missing or not a Container, so the handle is then
    // released as well.
    HandleList siblings;
    if (const auto* parent = dynamic_cast<const Container*>(pool.GetDataByHandle(data->GetParentHandle())))
        parent->GetChildHandles(siblings);
    if (std::find(siblings.begin(), siblings.end(), handle) == siblings.end())
        pool.ReleaseHandle(handle);
}

int IndexOf(const HandleList& list, uint32_t handle) {
    auto it = std::find(list.begin(), list.end(), handle);
    // The position of the first occurrence, or -1 when absent; a duplicate handle resolves to its
    // first position.
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

} // namespace

void ListHandleManager::SortByTitle(HandleList& handles) {
    // Titles are read once: the comparison must not look objects up again and again.
    std::vector<std::pair<std::u16string, uint32_t>> keyed;
    keyed.reserve(handles.size());
    auto& pool = ResourcePool::GetInstance();
    for (uint32_t h : handles) {
        const Data* data = pool.GetDataByHandle(h);
        // A handle with no data sorts as an empty title.
        keyed.emplace_back(data ? data->GetTitle() : std::u16string(), h);
    }
    // stable_sort keeps the incoming order among titles that are equal ignoring case.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return CompareNoCase(a.first, b.first) < 0; });
    for (size_t i = 0; i < keyed.size(); ++i)
        handles[i] = keyed[i].second;
}

void ListHandleManager::SetChannels(const HandleList& handles) {
    CSingleLock guard(lock_);
    // The old handles are released before Clear drops them; Clear also unpublishes the current
    // entry and resets the level.
    ResourcePool::GetInstance().ReleaseHandles(channels_);
    Clear();
    channels_ = handles;
    SortByTitle(channels_);
    currentChannel_ = channels_.empty() ? 0 : channels_.front();
}

void ListHandleManager::AddChannel(uint32_t handle) {
    AddChannels(HandleList{handle});
}

void ListHandleManager::AddChannels(const HandleList& handles) {
    CSingleLock guard(lock_);
    // Duplicates are not filtered out.
    channels_.insert(channels_.end(), handles.begin(), handles.end());
    SortByTitle(channels_);
}

void ListHandleManager::RemoveCurrentChannel() {
    CSingleLock guard(lock_);
    if (int i = IndexOf(channels_, currentChannel_); i >= 0)
        channels_.erase(channels_.begin() + i);
    // Otherwise currentChannel_ keeps the removed handle, so GetCurrentChannelIndex then reports 0
    // and MoveCurrentChannel returns false until a channel is set.
    if (channels_.empty())
        currentChannel_ = 0;
}

void ListHandleManager::OpenItems(const HandleList& handles) {
    CSingleLock guard(lock_);
    level_ = KIND_ITEM;
    // ReplaceItems takes the lock again, which the recursive lock allows.
    ReplaceItems(handles);
}

void ListHandleManager::ReplaceItems(const HandleList& handles) {
    CSingleLock guard(lock_);
    // The previous entry is unpublished first and published again when the new list holds it, so
    // it ends with one count as before. With current 7 and new list [9,7], 7 stays current; with
    // [3,4], 3 becomes current.
    const uint32_t previous = std::exchange(currentItem_, 0);
    Unpublish(previous);
    items_ = handles;
    uint32_t next = 0;
    if (previous != 0 && IndexOf(items_, previous) >= 0)
        next = previous;
    else if (!items_.empty())
        next = items_.front();
    if (next != 0)
        Publish(next);
    currentItem_ = next;
}

void ListHandleManager::ClearItems() {
    CSingleLock guard(lock_);
    items_.clear();
    SetCurrentItemLocked(0);
}

void ListHandleManager::ReturnToChannels() {
    CSingleLock guard(lock_);
    // ClearItems takes the same lock again and unpublishes the current entry.
    ClearItems();
    level_ = KIND_CHANNEL;
}

void ListHandleManager::Clear() {
    CSingleLock guard(lock_);
    channels_.clear();
    items_.clear();
    currentChannel_ = 0;
    SetCurrentItemLocked(0);
    level_ = KIND_CHANNEL;
}

void ListHandleManager::RemoveCurrentItem() {
    CSingleLock guard(lock_);
    if (int i = IndexOf(items_, currentItem_); i >= 0)
        items_.erase(items_.begin() + i);
    // Cleared at once, not only when the list runs empty: the removed entry's publication is its
    // last hold on life, and the UI selects again after its notification anyway.
    SetCurrentItemLocked(0);
}

void ListHandleManager::SetCurrentItem(uint32_t handle) {
    CSingleLock guard(lock_);
    SetCurrentItemLocked(handle);
}

void ListHandleManager::SetCurrentItemLocked(uint32_t handle) {
    // Without this, publishing and then unpublishing the same handle could free it.
    if (handle == currentItem_)
        return; // the entry keeps its one publish count
    Publish(handle);
    Unpublish(currentItem_);
    currentItem_ = handle;
}

bool ListHandleManager::MoveCurrentChannel(int offset) {
    CSingleLock guard(lock_);
    const int i = IndexOf(channels_, currentChannel_);
    // With four entries and the current one at index 3, offset +1 targets 4 and fails, while
    // offset -3 targets 0.
    if (i < 0 || i + offset < 0 || i + offset >= static_cast<int>(channels_.size()))
        return false;
    currentChannel_ = channels_[static_cast<size_t>(i + offset)];
    return true;
}

bool ListHandleManager::MoveCurrentItem(int offset) {
    CSingleLock guard(lock_);
    const int i = IndexOf(items_, currentItem_);
    if (i < 0 || i + offset < 0 || i + offset >= static_cast<int>(items_.size()))
        return false;
    SetCurrentItemLocked(items_[static_cast<size_t>(i + offset)]);
    return true;
}

int ListHandleManager::GetChannelCount() {
    CSingleLock guard(lock_);
    return static_cast<int>(channels_.size());
}

int ListHandleManager::GetItemCount() {
    CSingleLock guard(lock_);
    return static_cast<int>(items_.size());
}

int ListHandleManager::GetCurrentChannelIndex() {
    CSingleLock guard(lock_);
    // A handle that is not listed (-1) reads as 0, the same as the first row.
    return std::max(IndexOf(channels_, currentChannel_), 0);
}

int ListHandleManager::GetCurrentItemIndex() {
    CSingleLock guard(lock_);
    return std::max(IndexOf(items_, currentItem_), 0);
}

void ListHandleManager::GetChannelHandles(HandleList& out) {
    CSingleLock guard(lock_);
    // The caller's list is appended to, not emptied first.
    out.insert(out.end(), channels_.begin(), channels_.end());
}

void ListHandleManager::GetItemHandles(HandleList& out) {
    CSingleLock guard(lock_);
    out.insert(out.end(), items_.begin(), items_.end());
}

bool ListHandleManager::IsChannelLevel() {
    CSingleLock guard(lock_);
    // Only the bits under KIND_GROUP_MASK are compared.
    return (level_ & KIND_GROUP_MASK) == KIND_CHANNEL;
}

uint32_t ListHandleManager::GetCurrentChannel() {
    CSingleLock guard(lock_);
    return currentChannel_;
}

void ListHandleManager::SetCurrentChannel(uint32_t handle) {
    CSingleLock guard(lock_);
    // Nothing checks that the handle is listed.
    currentChannel_ = handle;
}

uint32_t ListHandleManager::GetCurrentItem() {
    CSingleLock guard(lock_);
    return currentItem_;
}

uint32_t ListHandleManager::GetLevel() {
    CSingleLock guard(lock_);
    return level_;
}
