// Where a task kind that lives beside the services installs how it is made. The services take it
// on the UI thread while start-up or a test may install another, hence the lock.
#pragma once

#include "runtime/Operation.h"

#include <functional>
#include <memory>
#include <mutex>

template <class... Args> class TaskMakerSlot {
public:
    using Maker = std::function<std::unique_ptr<Operation>(Args...)>;

    void Set(Maker maker) {
        std::lock_guard<std::mutex> lock(mutex_);
        maker_ = std::move(maker);
    }
    // A new task, or null while no maker is installed.
    std::unique_ptr<Operation> Make(Args... args) {
        std::lock_guard<std::mutex> lock(mutex_);
        return maker_ ? maker_(args...) : nullptr;
    }

private:
    std::mutex mutex_;
    Maker maker_;
};
