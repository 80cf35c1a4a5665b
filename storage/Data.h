// Root of every content object: channels, entries, playlists, library documents, credentials.
//
// Objects never travel between threads as pointers: each registers itself in ResourcePool when
// it is constructed and is named everywhere else by its pool handle.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Kind codes: the low byte is a feature bit, the second byte the class group.
constexpr uint32_t KIND_RSS = 0x01;
constexpr uint32_t KIND_WATCH = 0x02;
constexpr uint32_t KIND_PODCAST = 0x04;
constexpr uint32_t KIND_PLAYLIST = 0x08;
constexpr uint32_t KIND_LIBRARY = 0x10;
constexpr uint32_t KIND_CHANNEL = 0x100;
constexpr uint32_t KIND_ITEM = 0x200;
constexpr uint32_t KIND_GROUP_MASK = 0xff00;
constexpr uint32_t KIND_AUTHINFO = 0x10000;

constexpr uint32_t KIND_RSS_CHANNEL = KIND_CHANNEL | KIND_RSS;       // 0x101
constexpr uint32_t KIND_WATCH_CHANNEL = KIND_CHANNEL | KIND_WATCH;   // 0x102
constexpr uint32_t KIND_POD_CHANNEL = KIND_CHANNEL | KIND_PODCAST;   // 0x104
constexpr uint32_t KIND_PLAY_CHANNEL = KIND_CHANNEL | KIND_PLAYLIST; // 0x108
constexpr uint32_t KIND_LIB_CHANNEL = KIND_CHANNEL | KIND_LIBRARY;   // 0x110
constexpr uint32_t KIND_RSS_ITEM = KIND_ITEM | KIND_RSS;             // 0x201
constexpr uint32_t KIND_WATCH_ITEM = KIND_ITEM | KIND_WATCH;         // 0x202
constexpr uint32_t KIND_POD_ITEM = KIND_ITEM | KIND_PODCAST;         // 0x204
constexpr uint32_t KIND_PLAY_ITEM = KIND_ITEM | KIND_PLAYLIST;       // 0x208
constexpr uint32_t KIND_LIB_ITEM = KIND_ITEM | KIND_LIBRARY;         // 0x210

constexpr bool IsChannelKind(uint32_t kind) {
    return (kind & KIND_GROUP_MASK) == KIND_CHANNEL;
}
constexpr bool IsItemKind(uint32_t kind) {
    return (kind & KIND_GROUP_MASK) == KIND_ITEM;
}

// Data states (the state field).
constexpr int32_t DATA_STATE_IDLE = 0;
constexpr int32_t DATA_STATE_QUEUED = 1;
constexpr int32_t DATA_STATE_STEP_FIRST = 2;
constexpr int32_t DATA_STATE_STEP_LAST = 6;
constexpr int32_t DATA_STATE_DONE = 7;
constexpr int32_t DATA_STATE_FAILED = 8;
constexpr int32_t DATA_STATE_SYNCED = 9;
constexpr int32_t DATA_STATE_DONE_NEW = 10;
constexpr int32_t DATA_STATE_FINISHED_MIN = 7; // states from here on are end states

// Pool handles; 0 names no object.
using HandleList = std::vector<uint32_t>;

class ResourcePool;

class Data {
public:
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    virtual ~Data();

    // A new object of the same class with this object's fields, a new handle, no parent, state 0
    // and zero counts; the caller owns it.
    virtual std::unique_ptr<Data> Clone() const = 0;
    // Copies the fields of another object of the same class (only the Data part otherwise).
    // Never copies the handle, parent handle, state, publish and lock counts.
    virtual void CopyFrom(const Data& source);

    // The reported state; channels and entries refine it.
    virtual int32_t GetState() const { return state_; }
    virtual void SetState(int32_t state) { state_ = state; }
    // End states (7 and above) return to idle; queued and running states stay.
    void ResetState();

    const std::u16string& GetTitle() const { return title_; }
    void SetTitle(std::u16string title) { title_ = std::move(title); }
    int32_t GetId() const { return id_; }
    void SetId(int32_t id) { id_ = id; }
    int32_t GetParentId() const { return parentId_; }
    void SetParentId(int32_t id) { parentId_ = id; }
    uint32_t GetKind() const { return kind_; }
    uint32_t GetHandle() const { return handle_; }
    uint32_t GetParentHandle() const { return parentHandle_; }
    void SetParentHandle(uint32_t handle) { parentHandle_ = handle; }
    // The raw state field, as stored by SetState (GetState may report a derived value).
    int32_t GetStateField() const { return state_; }

    // kind in the high 32 bits, database id in the low 32 bits.
    uint64_t GetKey() const { return (static_cast<uint64_t>(kind_) << 32) | static_cast<uint32_t>(id_); }
    bool IsKind(uint32_t mask) const { return (kind_ & mask) != 0; }
    bool IsLocked() const { return lockCount_ > 0; }
    int32_t GetPublishCount() const { return publishCount_; }
    int32_t GetLockCount() const { return lockCount_; }

protected:
    // Registers the new object in the pool, which gives it its handle.
    explicit Data(uint32_t kind = 0);
    void SetKind(uint32_t kind) { kind_ = kind; }
    // Copies the state field directly, for subclasses' derived-state rules.
    void SetStateField(int32_t state) { state_ = state; }

private:
    friend class ResourcePool;
    // Counts change only under the pool's lock.
    void AddPublishRef() { ++publishCount_; }
    void ReleasePublishRef() {
        if (publishCount_ > 0)
            --publishCount_;
    }
    void AddLockRef() { ++lockCount_; }
    void ReleaseLockRef() {
        if (lockCount_ > 0)
            --lockCount_;
    }

    int32_t id_ = 0;
    int32_t parentId_ = 0;
    std::u16string title_;
    uint32_t kind_ = 0;
    uint32_t handle_ = 0;
    uint32_t parentHandle_ = 0;
    int32_t state_ = DATA_STATE_IDLE;
    int32_t publishCount_ = 0;
    int32_t lockCount_ = 0;
    // The key under which the pool published this object; its id may change after publishing.
    uint64_t publishedKey_ = 0;
};

// Creates a new object of class T filled from source: the common body of every Clone.
template <class T> std::unique_ptr<Data> CloneAs(const T& source) {
    auto copy = std::make_unique<T>();
    copy->CopyFrom(source);
    return copy;
}
