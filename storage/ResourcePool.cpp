/*
 * Handles come from a wrapping counter, and lookups map handles to pointers under one critical
 * section. Publishing ties a key to one object with a count, and locking raises counts up the
 * parent chain. Release and Clear take objects out of the maps first and delete them afterwards.
 */
#include "storage/ResourcePool.h"

#include <unordered_set>

ResourcePool& ResourcePool::GetInstance() {
    // The pool itself is never destroyed, so objects that die late in the exit find it still
    // there; what is left in it at exit is deleted by the clearer.
    static ResourcePool* instance = new ResourcePool();
    static struct ClearAtExit {
        ~ClearAtExit() { instance->Clear(); }
    } clearer;
    return *instance;
}

uint32_t ResourcePool::RegisterData(Data* data) {
    if (!data)
        return 0;
    CSingleLock guard(lock_);
    // With counter_ at HANDLE_MODULUS - 1, that value is handed out and the counter wraps to 0.
    // The next call skips 0 and takes 1 if it is free. HANDLE_MODULUS tries visit every value
    // once.
    for (uint32_t tries = 0; tries < HANDLE_MODULUS; ++tries) {
        const uint32_t h = counter_;
        counter_ = (counter_ + 1) % HANDLE_MODULUS;
        if (h == 0 || handles_.contains(h))
            continue;
        handles_.emplace(h, data);
        data->handle_ = h;
        return h;
    }
    return 0; // every handle is in use
}

void ResourcePool::UnregisterData(Data* data) {
    CSingleLock guard(lock_);
    // After a release the handle may already belong to a newer object, so the entry is erased only
    // if it still points at this one.
    if (auto it = handles_.find(data->handle_); it != handles_.end() && it->second == data)
        handles_.erase(it);
    // The count is reset as well, so no key is left pointing at the dying object.
    if (IsKeyEntryLocked(data)) {
        data->publishCount_ = 0;
        keys_.erase(data->publishedKey_);
    }
}

bool ResourcePool::IsKeyEntryLocked(const Data* data) const {
    auto it = keys_.find(data->publishedKey_);
    return it != keys_.end() && it->second == data;
}

Data* ResourcePool::GetDataByHandle(uint32_t handle) {
    if (handle == 0)
        return nullptr;
    CSingleLock guard(lock_);
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : it->second;
}

void ResourcePool::GetDataList(const HandleList& handles, std::vector<Data*>& out) {
    CSingleLock guard(lock_);
    for (uint32_t h : handles) {
        // Handles that name nothing are skipped, so out can grow by fewer than the list holds.
        if (auto it = handles_.find(h); h != 0 && it != handles_.end())
            out.push_back(it->second);
    }
}

uint32_t ResourcePool::GetHandleByKey(uint64_t key) {
    CSingleLock guard(lock_);
    auto it = keys_.find(key);
    return it == keys_.end() ? 0 : it->second->handle_;
}

void ResourcePool::PublishData(Data* data) {
    if (!data)
        return;
    CSingleLock guard(lock_);
    // Only the first publication records the key, so removal later uses that key even if GetKey
    // has changed since.
    if (data->publishCount_ == 0) {
        data->publishedKey_ = data->GetKey();
        keys_[data->publishedKey_] = data;
    }
    data->AddPublishRef();
}

void ResourcePool::UnpublishData(Data* data) {
    if (!data)
        return;
    CSingleLock guard(lock_);
    data->ReleasePublishRef();
    // Another object of the same key may have been published since: its entry stays.
    if (data->publishCount_ == 0 && IsKeyEntryLocked(data))
        keys_.erase(data->publishedKey_);
}

void ResourcePool::ReleaseHandle(uint32_t handle) {
    Data* victim = nullptr;
    {
        CSingleLock guard(lock_);
        auto it = handles_.find(handle);
        // For the published object the release does nothing: it stays registered and alive.
        if (handle == 0 || it == handles_.end() || IsKeyEntryLocked(it->second))
            return;
        // Taking the handle out before the delete lets only one release delete the object.
        victim = it->second;
        handles_.erase(it);
    }
    delete victim;
}

void ResourcePool::ReleaseData(Data* data) {
    if (data)
        ReleaseHandle(data->GetHandle());
}

void ResourcePool::ReleaseHandles(HandleList& handles) {
    for (uint32_t h : handles) {
        if (h != 0)
            ReleaseHandle(h);
    }
    handles.clear();
}

void ResourcePool::WalkLocks(uint32_t handle, bool lock) {
    std::unordered_set<uint32_t> seen; // a parent cycle must not loop for ever
    // For an item whose parent is a channel whose parent is a folder, one LockData raises three
    // counts. The lock is taken at each step, not across the whole walk.
    while (handle != 0 && seen.insert(handle).second) {
        CSingleLock guard(lock_);
        auto it = handles_.find(handle);
        if (it == handles_.end())
            return;
        Data* data = it->second;
        if (lock)
            data->AddLockRef();
        else
            data->ReleaseLockRef();
        // The walk ends at a parent handle of 0 or at one that is no longer registered.
        handle = data->parentHandle_;
    }
}

void ResourcePool::LockData(uint32_t handle) {
    WalkLocks(handle, true);
}

void ResourcePool::UnlockData(uint32_t handle) {
    WalkLocks(handle, false);
}

bool ResourcePool::IsDataLocked(uint32_t handle) {
    CSingleLock guard(lock_);
    auto it = handles_.find(handle);
    return handle != 0 && it != handles_.end() && it->second->lockCount_ > 0;
}

void ResourcePool::Clear() {
    std::vector<Data*> all;
    {
        CSingleLock guard(lock_);
        // Keys are cleared together with the handles, so no published entry outlives its object.
        keys_.clear();
        all.reserve(handles_.size());
        for (const auto& entry : handles_)
            all.push_back(entry.second);
        handles_.clear();
    }
    for (Data* data : all)
        delete data;
}

size_t ResourcePool::GetCount() {
    CSingleLock guard(lock_);
    return handles_.size();
}

void ResourcePool::SetHandleCounter(uint32_t counter) {
    CSingleLock guard(lock_);
    // The modulo keeps any value inside the handle range; a 0 is skipped by the next RegisterData.
    counter_ = counter % HANDLE_MODULUS;
}
