// Cost of the task engine's hand-overs: a SubmitAndWait round trip on the database worker and
// fire-and-forget submissions drained by an on-demand worker, against the floor of a bare
// two-thread ping-pong over a mutex and a condition variable.
#include "runtime/AccessDB.h"
#include "runtime/TaskAgent.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

void BM_PingPongFloor(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    int turn = 0; // 0: the main thread's, 1: the partner's, -1: stop
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return turn != 0; });
            if (turn < 0)
                return;
            turn = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        turn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        turn = -1;
    }
    cv.notify_all();
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PingPongFloor)->UseRealTime();

// The least any scheduled round trip can cost: the token passes creator -> scheduler -> worker ->
// creator, three threads in a ring, each waking the next over a mutex and a condition variable.
struct RingSlot {
    std::mutex mutex;
    std::condition_variable cv;
    bool token = false;
    bool stop = false;
};

void PassToken(RingSlot& slot) {
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.token = true;
    }
    slot.cv.notify_one();
}

bool TakeToken(RingSlot& slot) {
    std::unique_lock<std::mutex> lock(slot.mutex);
    slot.cv.wait(lock, [&] { return slot.token || slot.stop; });
    slot.token = false;
    return !slot.stop;
}

void BM_ThreeThreadRingFloor(benchmark::State& state) {
    RingSlot slots[3];
    std::thread second([&] {
        while (TakeToken(slots[1]))
            PassToken(slots[2]);
    });
    std::thread third([&] {
        while (TakeToken(slots[2]))
            PassToken(slots[0]);
    });
    for (auto _ : state) {
        PassToken(slots[1]);
        TakeToken(slots[0]);
    }
    for (int i : {1, 2}) {
        {
            std::lock_guard<std::mutex> lock(slots[i].mutex);
            slots[i].stop = true;
        }
        slots[i].cv.notify_one();
    }
    second.join();
    third.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreeThreadRingFloor)->UseRealTime();

class NoOpProcessor : public IDBProcessor {
public:
    bool Process(AccessDB& op) override {
        op.SetResult(1);
        return true;
    }
};

void BM_SubmitAndWaitDatabase(benchmark::State& state) {
    NoOpProcessor processor;
    AccessDB::SetProcessor(&processor);
    CTaskAgent::GetInstance();
    for (auto _ : state) {
        auto op = std::make_unique<AccessDB>(1, 0x01);
        if (op->SubmitAndWait(INFINITE) != TASK_STATE_DONE)
            state.SkipWithError("operation failed");
        op.release()->Release(); // the scheduler deletes it on a tick
    }
    CTaskAgent::DestroyInstance();
    AccessDB::SetProcessor(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmitAndWaitDatabase)->UseRealTime();

class CountingTask : public CTaskItem {
public:
    explicit CountingTask(std::atomic<int>& done) : done_(done) { SetCategory(TASK_CAT_COMPACT); }
    int Execute() override {
        done_.fetch_add(1, std::memory_order_release);
        done_.notify_all();
        return CTaskItem::Execute();
    }

private:
    std::atomic<int>& done_;
};

void BM_FireAndForgetDynamic(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    CTaskAgent::GetInstance();
    for (auto _ : state) {
        std::atomic<int> done{0};
        for (int i = 0; i < batch; ++i)
            std::make_unique<CountingTask>(done).release()->Submit(); // the scheduler owns it
        for (int seen = done.load(); seen < batch; seen = done.load())
            done.wait(seen);
    }
    CTaskAgent::DestroyInstance();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_FireAndForgetDynamic)->Arg(1000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
