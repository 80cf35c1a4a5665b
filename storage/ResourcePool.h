// The process-wide registry of live content objects.
//
// Every Data object registers itself at construction and receives a handle; threads, tasks and
// notifications pass handles, not pointers. Per key (kind, database id) the pool also keeps the
// one published object that the lists show, which a release never deletes; lock counts mark an
// object and its ancestors as in use. One critical section guards the maps, the counter and every
// publish and lock count; it is never held while an object is deleted.
#pragma once

#include "platform/kernel/Kernel.h"
#include "storage/Data.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// Handles run from 1 to HANDLE_MODULUS - 1 and then start again from 1.
constexpr uint32_t HANDLE_MODULUS = 0xF00000;

class ResourcePool {
public:
    static ResourcePool& GetInstance();

    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    // Gives the object the next free handle (null gets 0). Handles still in use are skipped, so
    // a wrapped counter never takes a handle that other holders still name.
    uint32_t RegisterData(Data* data);
    // Null for 0 or a handle that names no object.
    Data* GetDataByHandle(uint32_t handle);
    // Appends, in list order, the object of every handle that names one.
    void GetDataList(const HandleList& handles, std::vector<Data*>& out);
    // Handle of the object published under the key; 0 when none.
    uint32_t GetHandleByKey(uint64_t key);

    // The first publication makes the object its key's entry (even over another object of the
    // same key); every publication counts.
    void PublishData(Data* data);
    // When the count reaches 0 the key is removed, but only while this object is its entry.
    void UnpublishData(Data* data);

    // Deletes the object unless it is the published object of its key.
    void ReleaseHandle(uint32_t handle);
    void ReleaseData(Data* data);
    // Releases every non-zero handle in order, then empties the list.
    void ReleaseHandles(HandleList& handles);

    // Raise or lower (not below 0) the lock count of the object and of every ancestor.
    void LockData(uint32_t handle);
    void UnlockData(uint32_t handle);
    bool IsDataLocked(uint32_t handle);

    // Deletes every registered object (at exit).
    void Clear();

    // Number of live registered objects.
    size_t GetCount();
    // Sets the handle counter, so that tests can reach the wrap without 15 million objects.
    void SetHandleCounter(uint32_t counter);

private:
    friend class Data;
    ResourcePool() = default;
    ~ResourcePool() = default;

    // From the Data destructor: drops the handle and, for the key's published object, the key.
    void UnregisterData(Data* data);
    // Under the lock: whether the object is the entry of the key it was published under.
    bool IsKeyEntryLocked(const Data* data) const;
    void WalkLocks(uint32_t handle, bool lock);

    CCriticalSection lock_;
    uint32_t counter_ = 1;
    std::unordered_map<uint32_t, Data*> handles_;
    std::unordered_map<uint64_t, Data*> keys_;
};
