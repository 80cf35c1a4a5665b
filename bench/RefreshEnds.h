// Counts the channels whose refresh reached an end state, for the programs that time a refresh
// from outside the user interface (the refresh benchmark, tools/RefreshRun).
#pragma once

#include "runtime/IShell.h"
#include "runtime/ShellNotify.h"
#include "storage/Data.h"
#include "storage/ResourcePool.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

// Counts the refreshes that reached an end state; listens on the shell listener list.
class EndCounter : public IShell {
public:
    void Notify(ShellNotify& n) override {
        if (n.GetKind() != NOTIFY_OBJECT_STATE)
            return;
        Data* data = ResourcePool::GetInstance().GetDataByHandle(n.GetTarget());
        if (!data || data->GetStateField() < DATA_STATE_FINISHED_MIN)
            return;
        std::lock_guard lock(mutex_);
        if (ended_.insert(n.GetTarget()).second) {
            failed_ += data->GetStateField() == DATA_STATE_FAILED ? 1 : 0;
            changed_.notify_all();
        }
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        ended_.clear();
        failed_ = 0;
    }
    int Failed() {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    bool WaitFor(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(10), [&] { return ended_.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<uint32_t> ended_;
    int failed_ = 0;
};
