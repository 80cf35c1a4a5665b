// Test tasks and helpers for the task engine tests.
#pragma once

#include "runtime/SyncMessages.h"
#include "runtime/TaskAgent.h"
#include "runtime/TaskItem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tasktest {

using namespace std::chrono_literals;

// Generous: the machine may be loaded.
constexpr auto kLongWait = 60s;

// Polls until the condition holds or the time-out passes.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kLongWait) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class Latch {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout = kLongWait) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return open_; });
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// What a test task saw; outlives the task.
struct Probe {
    Latch started;
    Latch cancelRequested;
    std::atomic<bool> executed{false};
    std::atomic<bool> destroyed{false};
    std::atomic<int> finalState{0};
};

// Shared by the tasks of one test: run order and concurrency.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> order;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> finished{0};

    void Enter(const std::string& name) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(name);
        }
        const int now = ++running;
        int seen = maxRunning.load();
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
        }
    }
    void Leave() {
        --running;
        ++finished;
    }
    std::vector<std::string> Order() {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
};

struct TaskSpec {
    int category = TASK_CAT_GENERAL;
    int priority = TASK_PRIORITY_NORMAL;
    DWORD key = 0;
    int group = TASK_GROUP_NONE;
    std::string name = {};
    Latch* gate = nullptr;        // Execute waits for it
    bool cancelOpensGate = false; // a cancel lets Execute go on
    bool throws = false;
};

class ProbeTask : public CTaskItem {
public:
    ProbeTask(TaskSpec spec, std::shared_ptr<Probe> probe = std::make_shared<Probe>(),
              Journal* journal = nullptr)
        : spec_(std::move(spec)), probe_(std::move(probe)), journal_(journal) {
        SetCategory(spec_.category);
        SetPriority(spec_.priority);
        SetGroup(spec_.group);
    }
    ~ProbeTask() override {
        probe_->finalState = GetState();
        probe_->destroyed = true;
    }
    int Execute() override {
        probe_->executed = true;
        if (journal_)
            journal_->Enter(spec_.name);
        probe_->started.Open();
        if (spec_.gate)
            spec_.gate->Wait();
        if (journal_)
            journal_->Leave();
        if (spec_.throws)
            throw std::runtime_error("task failure");
        return CTaskItem::Execute();
    }
    void Cancel() override {
        CTaskItem::Cancel();
        probe_->cancelRequested.Open();
        if (spec_.cancelOpensGate && spec_.gate)
            spec_.gate->Open();
    }
    DWORD GetCancelKey() const override { return spec_.key; }
    const std::shared_ptr<Probe>& GetProbe() const { return probe_; }

private:
    TaskSpec spec_;
    std::shared_ptr<Probe> probe_;
    Journal* journal_;
};

// Stands in for the sync manager's gate and records what it was told.
class RecordingGate : public ISyncCommandGate {
public:
    LONG EnableCommands(LONG flag) override {
        calls.push_back(flag);
        return 1;
    }
    UINT GetLastCommand() override { return last; }
    std::vector<LONG> calls;
    UINT last = WM_SYNC_END;
};

// Submits a new probe task and lets go of it; returns its probe.
inline std::shared_ptr<Probe> SubmitProbe(TaskSpec spec, Journal* journal = nullptr) {
    auto probe = std::make_shared<Probe>();
    auto task = std::make_unique<ProbeTask>(std::move(spec), probe, journal);
    task.release()->Submit(); // the scheduler owns it from here on
    return probe;
}

inline LONG CountTasks(int category) {
    QueryValue query;
    query.category = category;
    const LONG r = SendAgentCommand(WM_TASK_COUNT, reinterpret_cast<WPARAM>(&query));
    return r == 0 ? query.value : -1000 + r;
}

// Runs one scheduler tick now.
inline LONG Tick() {
    return SendAgentCommand(WM_TIMER, 0);
}

} // namespace tasktest
