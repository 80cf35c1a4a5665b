// Handles of the device layer's objects: numbers into a table rather than pointers, so a closed or
// made-up handle is refused instead of being followed. Each handle holds one reference to its
// object; a caller that got the object keeps it alive while it uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

template <class Base> class HandleTable {
public:
    // Handles run from `first` in steps of `step`.
    explicit HandleTable(uintptr_t first, uintptr_t step = 1) : next_(first), step_(step) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    uintptr_t Add(std::shared_ptr<Base> object) {
        std::lock_guard lock(mutex_);
        const uintptr_t value = next_;
        next_ += step_;
        objects_.emplace(value, std::move(object));
        return value;
    }
    // Null when the handle names no object of class T.
    template <class T = Base> std::shared_ptr<T> Get(uintptr_t handle) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }
    // Drops the handle when it names an object of class T.
    template <class T = Base> bool Close(uintptr_t handle) {
        std::shared_ptr<Base> last; // released outside the lock
        std::lock_guard lock(mutex_);
        auto it = objects_.find(handle);
        if (it == objects_.end() || !std::dynamic_pointer_cast<T>(it->second))
            return false;
        last = std::move(it->second);
        objects_.erase(it);
        return true;
    }

private:
    std::mutex mutex_;
    uintptr_t next_;
    const uintptr_t step_;
    std::unordered_map<uintptr_t, std::shared_ptr<Base>> objects_;
};
