// The scheduler and its workers: dispatch order, cancellation, on-demand workers, pause,
// ownership of finished tasks, shut-down and progress reports.
#include "TaskTestSupport.h"
#include "TestSupport.h"

#include "runtime/IShell.h"
#include "runtime/ShellListenerList.h"
#include "runtime/ShellNotify.h"
#include "runtime/SyncMessages.h"
#include "runtime/TaskWorker.h"

#include <deque>
#include <future>
#include <gtest/gtest.h>

using namespace tasktest;

namespace {

constexpr UINT kManualTicks = 3'600'000; // tests drive the tick themselves

class TaskAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        CTaskAgent::SetTickPeriod(kManualTicks);
        ASSERT_NE(CTaskAgent::GetInstance(), nullptr);
    }
    void TearDown() override {
        for (Latch& gate : gates_)
            gate.Open();
        CTaskAgent::DestroyInstance();
        CTaskAgent::SetTickPeriod(AGENT_TICK_MS);
    }
    // Gates live until the scheduler is gone, so a failing test leaves no worker waiting on a
    // freed gate.
    Latch& NewGate() { return gates_.emplace_back(); }

    std::deque<Latch> gates_;
};

TEST_F(TaskAgentTest, QueuedTasksRunByPriorityOnceTheDatabaseWorkerIsFree) {
    Latch& gate = NewGate();
    auto blocker = SubmitProbe({.category = TASK_CAT_DATABASE, .gate = &gate});
    ASSERT_TRUE(blocker->started.Wait());

    Journal journal;
    const std::pair<const char*, int> submissions[] = {
        {"low", TASK_PRIORITY_LOW},   {"normal", TASK_PRIORITY_NORMAL},  {"seven", 7},
        {"high", TASK_PRIORITY_HIGH}, {"urgentA", TASK_PRIORITY_URGENT}, {"urgentB", TASK_PRIORITY_URGENT},
    };
    for (const auto& [name, priority] : submissions)
        SubmitProbe({.category = TASK_CAT_DATABASE, .priority = priority, .name = name}, &journal);

    EXPECT_EQ(CountTasks(TASK_CAT_ANY), 7);
    EXPECT_EQ(CountTasks(TASK_CAT_DATABASE), 7);
    EXPECT_EQ(CountTasks(TASK_CAT_SYNC), 0);

    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return journal.finished == 6; }));
    EXPECT_EQ(journal.Order(),
              (std::vector<std::string>{"urgentB", "urgentA", "high", "normal", "seven", "low"}));
    EXPECT_EQ(journal.maxRunning, 1);
}

// How a task ended: ran to the end, ran but was cancelled, or was skipped without running.
enum class Outcome { Done, CancelledRunning, Skipped };

struct CancelCase {
    const char* name;
    UINT message;
    LONG key;
    BYTE includeRunning;
    int category;
    Outcome runningDb, queuedDbKey5, queuedDbKey6, runningGeneral, queuedGeneralKey5;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelTest : public TaskAgentTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, CancelsQueuedAndRunningTasksAsAsked) {
    const CancelCase& c = GetParam();
    Latch& dbGate = NewGate();
    Latch& generalGate = NewGate();
    // Key 5 on a running and a queued task of two categories, key 6 on one more queued task.
    auto runningDb =
        SubmitProbe({.category = TASK_CAT_DATABASE, .key = 5, .gate = &dbGate, .cancelOpensGate = true});
    auto runningGeneral =
        SubmitProbe({.category = TASK_CAT_GENERAL, .key = 5, .gate = &generalGate, .cancelOpensGate = true});
    ASSERT_TRUE(runningDb->started.Wait());
    ASSERT_TRUE(runningGeneral->started.Wait());
    auto queuedDbKey5 = SubmitProbe({.category = TASK_CAT_DATABASE, .key = 5});
    auto queuedDbKey6 = SubmitProbe({.category = TASK_CAT_DATABASE, .key = 6});
    auto queuedGeneralKey5 = SubmitProbe({.category = TASK_CAT_GENERAL, .key = 5});

    QueryValue request;
    request.value = c.key;
    request.includeRunning = c.includeRunning;
    request.category = c.category;
    ASSERT_EQ(SendAgentCommand(c.message, reinterpret_cast<WPARAM>(&request)), 0);

    dbGate.Open();
    generalGate.Open();
    const std::pair<const char*, std::shared_ptr<Probe>> probes[] = {
        {"running db", runningDb},
        {"queued db key 5", queuedDbKey5},
        {"queued db key 6", queuedDbKey6},
        {"running general", runningGeneral},
        {"queued general key 5", queuedGeneralKey5},
    };
    const Outcome expected[] = {c.runningDb, c.queuedDbKey5, c.queuedDbKey6, c.runningGeneral,
                                c.queuedGeneralKey5};
    // Every task ends and is deleted, whether it ran or not.
    ASSERT_TRUE(WaitUntil([&] {
        Tick();
        for (const auto& [name, probe] : probes) {
            if (!probe->destroyed)
                return false;
        }
        return true;
    }));
    for (size_t i = 0; i < std::size(probes); ++i) {
        SCOPED_TRACE(probes[i].first);
        const Probe& p = *probes[i].second;
        EXPECT_EQ(p.executed.load(), expected[i] != Outcome::Skipped);
        EXPECT_EQ(p.finalState.load(), expected[i] == Outcome::Done ? TASK_STATE_DONE : TASK_STATE_CANCELLED);
    }
}

using enum Outcome;
INSTANTIATE_TEST_SUITE_P(ByKeyAndByCategory, CancelTest,
                         ::testing::Values(
                             // By key: queued tasks with the key go in every category; running ones only when
                             // asked, and only in the request's category.
                             CancelCase{"KeyQueuedOnly", WM_TASK_CANCEL_BY_KEY, 5, 0, TASK_CAT_DATABASE, Done,
                                        Skipped, Done, Done, Skipped},
                             CancelCase{"KeyAndRunning", WM_TASK_CANCEL_BY_KEY, 5, 1, TASK_CAT_DATABASE,
                                        CancelledRunning, Skipped, Done, Done, Skipped},
                             CancelCase{"KeyRunningOtherCategory", WM_TASK_CANCEL_BY_KEY, 5, 1,
                                        TASK_CAT_GENERAL, Done, Skipped, Done, CancelledRunning, Skipped},
                             // By category: every queued task of it, running ones only when asked.
                             CancelCase{"CategoryQueuedOnly", WM_TASK_CANCEL_CATEGORY, 0, 0,
                                        TASK_CAT_DATABASE, Done, Skipped, Skipped, Done, Done},
                             CancelCase{"CategoryAndRunning", WM_TASK_CANCEL_CATEGORY, 0, 1,
                                        TASK_CAT_DATABASE, CancelledRunning, Skipped, Skipped, Done, Done}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskAgentTest, OnDemandWorkersKeepTheirLimitAndComeBackAfterEnding) {
    const struct {
        int category;
        int tasks;
        int limit;
    } cases[] = {
        {TASK_CAT_REFRESH, 20, 2},
        {TASK_CAT_DOWNLOAD, 5, 2},
        {TASK_CAT_COMPACT, 3, 1},
        {TASK_CAT_SYNC, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        Latch& gate = NewGate();
        Journal journal;
        for (int i = 0; i < c.tasks; ++i)
            SubmitProbe({.category = c.category, .priority = TASK_PRIORITY_LOW, .gate = &gate}, &journal);

        ASSERT_TRUE(WaitUntil([&] { return journal.running == c.limit; }));
        EXPECT_EQ(CTaskWorker::LiveCount(c.category), c.limit);
        EXPECT_EQ(CountTasks(c.category), c.tasks);
        gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return journal.finished == c.tasks; }));
        EXPECT_EQ(journal.maxRunning, c.limit);

        // Out of work, the on-demand workers end; the next task of the category starts a new one.
        ASSERT_TRUE(WaitUntil([&] { return CTaskWorker::LiveCount(c.category) == 0; }));
        auto next = std::make_unique<ProbeTask>(TaskSpec{.category = c.category});
        EXPECT_EQ(next->SubmitAndWait(INFINITE), TASK_STATE_DONE);
        next.release()->Release(); // the scheduler deletes it
        EXPECT_TRUE(WaitUntil([&] { return CTaskWorker::LiveCount(c.category) == 0; }));
    }
}

TEST_F(TaskAgentTest, SuspendedWorkLetsOnlyHighPriorityThrough) {
    // A worker that reports ready takes queued work even while paused: let it start first.
    auto warmUp = std::make_unique<ProbeTask>(TaskSpec{});
    ASSERT_EQ(warmUp->SubmitAndWait(INFINITE), TASK_STATE_DONE);
    warmUp.release()->Release();
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_ANY) == 0; }));

    RecordingGate syncGate;
    SetSyncCommandGate(&syncGate);
    SuspendBackgroundWork();

    // Queued although the general worker is idle; the tick hands out the high queue only.
    auto normal = SubmitProbe({.priority = TASK_PRIORITY_NORMAL});
    auto high = SubmitProbe({.priority = TASK_PRIORITY_HIGH});
    EXPECT_EQ(CountTasks(TASK_CAT_GENERAL), 2);
    EXPECT_TRUE(IsBackgroundBusy());
    // Only the normal task is left once the worker has reported its high task done.
    auto onlyNormalLeft = [] { return WaitUntil([] { return CountTasks(TASK_CAT_GENERAL) == 1; }); };
    ASSERT_EQ(Tick(), 0);
    ASSERT_TRUE(high->started.Wait());
    ASSERT_TRUE(onlyNormalLeft());
    // A later high task runs after anything the tick might have handed to the same worker.
    auto sentinel = SubmitProbe({.priority = TASK_PRIORITY_HIGH});
    ASSERT_EQ(Tick(), 0);
    ASSERT_TRUE(sentinel->started.Wait());
    ASSERT_TRUE(onlyNormalLeft());
    EXPECT_FALSE(normal->executed);

    ResumeBackgroundWork();
    ASSERT_EQ(Tick(), 0);
    EXPECT_TRUE(normal->started.Wait());
    EXPECT_EQ(syncGate.calls, (std::vector<LONG>{0, 1}));

    // Idle engine: busy only while a sync session is open.
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_ANY) == 0; }));
    const std::pair<UINT, bool> lastCommands[] = {
        {WM_SYNC_END, false}, {WM_SYNC_CANCEL, false}, {0x465, true}};
    for (const auto& [last, busy] : lastCommands) {
        syncGate.last = last;
        EXPECT_EQ(IsBackgroundBusy(), busy) << last;
    }
    SetSyncCommandGate(nullptr);
}

TEST_F(TaskAgentTest, FinishedTaskLivesUntilItsCreatorReleasesIt) {
    auto task = std::make_unique<ProbeTask>(TaskSpec{});
    auto probe = task->GetProbe();
    ASSERT_EQ(task->SubmitAndWait(INFINITE), TASK_STATE_DONE);
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_ANY) == 0; })); // the worker reported done

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Tick(), 0);
    EXPECT_FALSE(probe->destroyed);
    EXPECT_EQ(task->GetState(), TASK_STATE_DONE);

    task.release()->Release();
    EXPECT_FALSE(probe->destroyed);
    ASSERT_EQ(Tick(), 0);
    EXPECT_TRUE(probe->destroyed);
}

TEST_F(TaskAgentTest, ATaskItsCreatorDestroysIsNotTouchedAfterItCompletes) {
    // Not kept by the scheduler: the creator frees it as soon as the wait returns, before the
    // worker's done report reaches the scheduler (the sanitizer run shows any later use).
    for (int i = 0; i < 20; ++i) {
        auto task = std::make_unique<ProbeTask>(TaskSpec{.key = 3, .group = TASK_GROUP_REFRESH});
        task->SetDeleteWhenDone(false);
        ASSERT_EQ(task->SubmitAndWait(INFINITE), TASK_STATE_DONE);
        task.reset();
    }
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_ANY) == 0; }));
    EXPECT_EQ(SendAgentCommand(WM_TASK_PROGRESS, 1), 0);
    EXPECT_EQ(Tick(), 0);
}

TEST_F(TaskAgentTest, TheThreadTimerTicksByItself) {
    CTaskAgent::DestroyInstance();
    CTaskAgent::SetTickPeriod(10);
    ASSERT_EQ(SendAgentCommand(WM_TASK_PAUSE, 0), 0);
    auto high = SubmitProbe({.priority = TASK_PRIORITY_HIGH});
    EXPECT_TRUE(high->destroyed.load() || high->started.Wait());
    ASSERT_EQ(SendAgentCommand(WM_TASK_RESUME, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return high->destroyed.load(); })); // reaped by a later tick
}

// A task that will never run ends as cancelled and releases its waiter; it stays valid until the
// waiter releases it, and is freed after that.
enum class Discard { ByKey, ClearAll, Preempted, ShutDown };

class DiscardTest : public TaskAgentTest, public ::testing::WithParamInterface<Discard> {};

TEST_P(DiscardTest, WaiterOfADiscardedTaskIsReleasedAndFreesIt) {
    const Discard how = GetParam();
    const int category = how == Discard::Preempted ? TASK_CAT_PREEMPTIVE : TASK_CAT_DATABASE;
    Latch& gate = NewGate();
    // A preemptive submission cancels the running task; here it has to run on regardless.
    auto busy =
        SubmitProbe({.category = category, .gate = &gate, .cancelOpensGate = how != Discard::Preempted});
    ASSERT_TRUE(busy->started.Wait());

    auto waited = std::make_unique<ProbeTask>(TaskSpec{.category = category, .key = 42});
    auto probe = waited->GetProbe();
    ProbeTask* raw = waited.release(); // from here on the waiter thread holds it
    Latch returned;
    Latch mayRelease;
    std::atomic<int> state{0};
    nztest::JoiningThread waiter("waiter of the discarded task", [&] {
        state = raw->SubmitAndWait(INFINITE);
        state = raw->GetState(); // still valid after the wait
        returned.Open();
        mayRelease.Wait();
        raw->Release();
    });
    ASSERT_TRUE(WaitUntil([&] { return CountTasks(category) == 2; }));

    std::shared_ptr<Probe> newer;
    switch (how) {
    case Discard::ByKey: {
        QueryValue request;
        request.value = 42;
        ASSERT_EQ(SendAgentCommand(WM_TASK_CANCEL_BY_KEY, reinterpret_cast<WPARAM>(&request)), 0);
        break;
    }
    case Discard::ClearAll:
        ASSERT_EQ(SendAgentCommand(WM_TASK_CLEAR_ALL, 0), 0);
        break;
    case Discard::Preempted:
        // The newer task cancels the running one; only the newest queued one runs after it.
        newer = SubmitProbe({.category = TASK_CAT_PREEMPTIVE});
        EXPECT_TRUE(busy->cancelRequested.IsOpen());
        gate.Open();
        break;
    case Discard::ShutDown:
        ASSERT_EQ(SendAgentCommand(WM_TASK_SHUTDOWN, 0), 0);
        break;
    }

    ASSERT_TRUE(returned.Wait());
    EXPECT_EQ(state.load(), TASK_STATE_CANCELLED);
    EXPECT_FALSE(probe->executed);
    if (how != Discard::ShutDown) {
        ASSERT_EQ(Tick(), 0);
        ASSERT_EQ(Tick(), 0);
    }
    EXPECT_FALSE(probe->destroyed);
    mayRelease.Open();
    waiter.Join();
    EXPECT_TRUE(WaitUntil([&] {
        if (how != Discard::ShutDown)
            Tick();
        return probe->destroyed.load();
    }));
    if (newer) {
        EXPECT_TRUE(newer->started.Wait());
    }
}

std::string DiscardName(const ::testing::TestParamInfo<Discard>& info) {
    static const char* const names[] = {"ByKey", "ClearAll", "Preempted", "ShutDown"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllWays, DiscardTest,
                         ::testing::Values(Discard::ByKey, Discard::ClearAll, Discard::Preempted,
                                           Discard::ShutDown),
                         DiscardName);

TEST_F(TaskAgentTest, ShutDownGivesUpOnATaskThatIgnoresCancel) {
    Latch& stubbornGate = NewGate();
    auto stubborn = std::make_unique<ProbeTask>(TaskSpec{.gate = &stubbornGate});
    auto stubbornProbe = stubborn->GetProbe();
    ProbeTask* stubbornRaw = stubborn.release();
    std::atomic<int> stubbornState{0};
    nztest::JoiningThread stubbornWaiter("waiter of the stubborn task", [&] {
        stubbornState = stubbornRaw->SubmitAndWait(INFINITE);
        stubbornRaw->Release();
    });
    ASSERT_TRUE(stubbornProbe->started.Wait());

    auto queued = std::make_unique<ProbeTask>(TaskSpec{});
    auto queuedProbe = queued->GetProbe();
    ProbeTask* queuedRaw = queued.release();
    std::atomic<int> queuedState{0};
    nztest::JoiningThread queuedWaiter("waiter of the queued task", [&] {
        queuedState = queuedRaw->SubmitAndWait(INFINITE);
        queuedRaw->Release();
    });
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_GENERAL) == 2; }));

    auto shutdown = std::async(std::launch::async, [] { return SendAgentCommand(WM_TASK_SHUTDOWN, 0); });
    ASSERT_TRUE(stubbornProbe->cancelRequested.Wait());
    // The scheduler now waits for the stubborn worker; a command sent meanwhile fails instead of
    // blocking its sender.
    auto lateCount = std::async(std::launch::async, [] { return CountTasks(TASK_CAT_ANY); });
    ASSERT_EQ(lateCount.wait_for(kLongWait), std::future_status::ready);
    EXPECT_LT(lateCount.get(), 0);
    // Tasks handed over meanwhile end unrun: the waiter goes on, nothing is left behind.
    auto latePosted = SubmitProbe({});
    auto lateWaited = std::async(std::launch::async, [] {
        auto task = std::make_unique<ProbeTask>(TaskSpec{});
        auto probe = task->GetProbe();
        const int state = task->SubmitAndWait(INFINITE);
        task.release()->Release();
        return std::pair{state, probe};
    });
    ASSERT_EQ(lateWaited.wait_for(kLongWait), std::future_status::ready);
    const auto [lateState, lateProbe] = lateWaited.get();
    EXPECT_EQ(lateState, TASK_STATE_CANCELLED);
    EXPECT_FALSE(lateProbe->executed);
    EXPECT_TRUE(WaitUntil([&] { return lateProbe->destroyed && latePosted->destroyed; }));
    EXPECT_FALSE(latePosted->executed);

    ASSERT_EQ(shutdown.wait_for(kLongWait), std::future_status::ready);
    EXPECT_EQ(shutdown.get(), 0);
    queuedWaiter.Join();
    EXPECT_EQ(queuedState.load(), TASK_STATE_CANCELLED);
    EXPECT_FALSE(queuedProbe->executed);
    EXPECT_TRUE(queuedProbe->destroyed);

    // The stubborn task outlived the scheduler; its waiter still reads it, then frees it. The
    // program's end knows that its worker still runs, and then that it ended.
    EXPECT_FALSE(stubbornProbe->destroyed);
    EXPECT_FALSE(CTaskAgent::WaitForStoppedWorkers(0));
    stubbornGate.Open();
    EXPECT_TRUE(CTaskAgent::WaitForStoppedWorkers(static_cast<DWORD>(kLongWait.count() * 1000)));
    stubbornWaiter.Join();
    EXPECT_EQ(stubbornState.load(), TASK_STATE_CANCELLED);
    EXPECT_TRUE(WaitUntil([&] { return stubbornProbe->destroyed.load(); }));
    EXPECT_TRUE(WaitUntil([] { return CTaskWorker::LiveCount(TASK_CAT_GENERAL) == 0; }));
}

// A task whose cancellation at shut-down makes it hand over one more task and wait for it (as a
// download stopped by the exit sends its last notification) ends within the stop: the hand-over is
// refused at once, and the stop does not wait out its time for the worker before the task can go
// on. The task takes a moment after the hand-over, as the download's last steps do.
TEST_F(TaskAgentTest, ShutDownRefusesTheLastHandOverOfACancelledTaskAtOnce) {
    struct Seen {
        Latch started;
        Latch cancelled;
        std::atomic<int> handOver{-1};
        std::atomic<bool> ended{false};
    };
    class Notifying : public CTaskItem {
    public:
        explicit Notifying(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
        int Execute() override {
            seen_->started.Open();
            seen_->cancelled.Wait();
            auto note = std::make_unique<ProbeTask>(TaskSpec{});
            seen_->handOver = note->SubmitAndWait(INFINITE);
            note.release()->Release();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            seen_->ended = true;
            return TASK_STATE_CANCELLED;
        }
        void Cancel() override {
            CTaskItem::Cancel();
            seen_->cancelled.Open();
        }

    private:
        std::shared_ptr<Seen> seen_;
    };
    auto seen = std::make_shared<Seen>();
    auto task = std::make_unique<Notifying>(seen);
    task.release()->Submit(); // the scheduler owns it from here on
    ASSERT_TRUE(seen->started.Wait());

    ASSERT_EQ(SendAgentCommand(WM_TASK_SHUTDOWN, 0), 0);
    EXPECT_EQ(seen->handOver.load(), TASK_STATE_CANCELLED);
    EXPECT_TRUE(seen->ended) << "the stop answered before the cancelled task ended";
    EXPECT_TRUE(WaitUntil([] { return CTaskWorker::LiveCount(TASK_CAT_GENERAL) == 0; }));
}

TEST_F(TaskAgentTest, CommandsToAStoppedSchedulerFailAtOnce) {
    ASSERT_EQ(SendAgentCommand(WM_TASK_SHUTDOWN, 0), 0);
    CTaskAgent::WaitForExit();

    EXPECT_NE(SendAgentCommand(WM_TASK_PAUSE, 0), 0);
    EXPECT_LT(CountTasks(TASK_CAT_ANY), 0);
    EXPECT_NE(Tick(), 0);

    // A submission that is not taken does not leak its task.
    auto submitted = SubmitProbe({});
    EXPECT_TRUE(submitted->destroyed);
    EXPECT_FALSE(submitted->executed);

    auto waited = std::make_unique<ProbeTask>(TaskSpec{});
    auto probe = waited->GetProbe();
    EXPECT_EQ(waited->SubmitAndWait(INFINITE), TASK_STATE_CANCELLED);
    EXPECT_FALSE(probe->destroyed);
    waited.release()->Release();
    EXPECT_TRUE(probe->destroyed);
}

TEST_F(TaskAgentTest, ATaskThatThrowsEndsFailedAndReleasesItsWaiter) {
    auto task = std::make_unique<ProbeTask>(TaskSpec{.throws = true});
    EXPECT_EQ(task->SubmitAndWait(INFINITE), TASK_STATE_FAILED);
    task.release()->Release();
    // The worker goes on with the next task.
    auto next = std::make_unique<ProbeTask>(TaskSpec{});
    EXPECT_EQ(next->SubmitAndWait(INFINITE), TASK_STATE_DONE);
    next.release()->Release();
}

// ---- progress reports ----

struct Seen {
    int kind;
    TaskProgress progress;
};

class RecordingShell : public IShell {
public:
    void Notify(ShellNotify& n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({n.GetKind(), n.GetPayload() ? n.GetPayload()->Copy() : TaskProgress{}});
        if (n.GetPayload())
            seen_.back().progress.unfinishedGroups = n.GetPayload()->unfinishedGroups;
        cv_.notify_all();
    }
    // Waits for the marker notification and returns what came before it, forgetting it all.
    std::vector<Seen> UntilMarker() {
        std::make_unique<ShellNotify>(NOTIFY_CHANNELS_RELOADED).release()->Submit();
        std::unique_lock<std::mutex> lock(mutex_);
        const bool got = cv_.wait_for(
            lock, kLongWait, [&] { return !seen_.empty() && seen_.back().kind == NOTIFY_CHANNELS_RELOADED; });
        EXPECT_TRUE(got);
        std::vector<Seen> before(seen_.begin(), seen_.end() - (got ? 1 : 0));
        seen_.clear();
        return before;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
};

class ProgressTest : public TaskAgentTest {
protected:
    void SetUp() override {
        TaskAgentTest::SetUp();
        ShellListenerList::GetInstance().AddListener(&shell_);
    }
    void TearDown() override {
        TaskAgentTest::TearDown();
        ShellListenerList::GetInstance().RemoveListener(&shell_);
    }
    // A progress pass now, then a tick that hands its notifications to the notification worker.
    std::vector<Seen> Report(int detail) {
        EXPECT_EQ(SendAgentCommand(WM_TASK_PROGRESS, detail), 0);
        EXPECT_EQ(Tick(), 0);
        return shell_.UntilMarker();
    }

    RecordingShell shell_;
};

TEST_F(ProgressTest, SummaryFollowsTheGroupsUntilOneFinalReport) {
    Latch& refresh1 = NewGate();
    Latch& refresh2 = NewGate();
    Latch& download = NewGate();
    auto r1 = SubmitProbe(
        {.category = TASK_CAT_REFRESH, .key = 101, .group = TASK_GROUP_REFRESH, .gate = &refresh1});
    auto r2 = SubmitProbe(
        {.category = TASK_CAT_REFRESH, .key = 102, .group = TASK_GROUP_REFRESH, .gate = &refresh2});
    auto d1 = SubmitProbe(
        {.category = TASK_CAT_DOWNLOAD, .key = 201, .group = TASK_GROUP_DOWNLOAD, .gate = &download});
    for (auto* p : {&r1, &r2, &d1})
        ASSERT_TRUE((*p)->started.Wait());

    auto expectSummary = [](const std::vector<Seen>& seen, LONG total, LONG finished,
                            std::vector<LONG> unfinished) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, NOTIFY_TASK_SUMMARY);
        EXPECT_EQ(seen[0].progress.group, -1);
        EXPECT_EQ(seen[0].progress.total, total);
        EXPECT_EQ(seen[0].progress.finished, finished);
        EXPECT_EQ(seen[0].progress.unfinishedGroups, unfinished);
    };
    expectSummary(Report(0), 3, 0, {TASK_GROUP_REFRESH, TASK_GROUP_DOWNLOAD});

    refresh1.Open();
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_REFRESH) == 1; }));
    expectSummary(Report(0), 3, 1, {TASK_GROUP_REFRESH, TASK_GROUP_DOWNLOAD});

    refresh2.Open();
    download.Open();
    ASSERT_TRUE(WaitUntil([] { return CountTasks(TASK_CAT_ANY) == 0; }));
    // Each group's end is reported as it comes, without a tick; the last report is the final one.
    const std::vector<Seen> ends = shell_.UntilMarker();
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().kind, NOTIFY_TASK_SUMMARY);
    EXPECT_EQ(ends.back().progress.total, ends.back().progress.finished);
    EXPECT_TRUE(ends.back().progress.unfinishedGroups.empty());
    // The records start again from zero: nothing more to report.
    EXPECT_TRUE(Report(0).empty());
}

// A download stopped while it waited was the only work shown: a closing summary takes the strip
// down at once, and nothing more follows.
TEST_F(ProgressTest, WorkThatGoesAwayUnrunEndsTheSummaryAtOnce) {
    // The one worker of its category is busy, so the download waits in the queue.
    Latch& gate = NewGate();
    auto blocker = SubmitProbe({.category = TASK_CAT_DATABASE, .gate = &gate});
    ASSERT_TRUE(blocker->started.Wait());
    auto waiting = SubmitProbe({.category = TASK_CAT_DATABASE, .key = 9, .group = TASK_GROUP_DOWNLOAD});
    const auto shown = Report(0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].progress.total, 1);
    EXPECT_EQ(shown[0].progress.finished, 0);

    QueryValue stop;
    stop.value = 9;
    stop.category = TASK_CAT_DATABASE;
    ASSERT_EQ(SendAgentCommand(WM_TASK_CANCEL_BY_KEY, reinterpret_cast<WPARAM>(&stop)), 0);
    const auto closing = shell_.UntilMarker();
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(closing[0].kind, NOTIFY_TASK_SUMMARY);
    EXPECT_EQ(closing[0].progress.total, closing[0].progress.finished);
    EXPECT_TRUE(closing[0].progress.unfinishedGroups.empty());
    gate.Open();
    EXPECT_TRUE(Report(0).empty());
}

TEST_F(ProgressTest, GroupProgressGoesOutOnlyWhileDetailIsOn) {
    Latch& gate = NewGate();
    auto refresh =
        SubmitProbe({.category = TASK_CAT_REFRESH, .key = 7, .group = TASK_GROUP_REFRESH, .gate = &gate});
    ASSERT_TRUE(refresh->started.Wait());

    const auto detailed = Report(1);
    ASSERT_EQ(detailed.size(), 2u);
    EXPECT_EQ(detailed[0].kind, NOTIFY_TASK_PROGRESS);
    EXPECT_EQ(detailed[0].progress.group, TASK_GROUP_REFRESH);
    EXPECT_EQ(detailed[0].progress.total, 1);
    EXPECT_EQ(detailed[0].progress.runningKeys, (std::vector<DWORD>{7}));
    EXPECT_EQ(detailed[1].kind, NOTIFY_TASK_SUMMARY);

    // A group that was empty at a detailed pass is reported once it gets work.
    Latch& downloadGate = NewGate();
    auto download = SubmitProbe(
        {.category = TASK_CAT_DOWNLOAD, .key = 8, .group = TASK_GROUP_DOWNLOAD, .gate = &downloadGate});
    ASSERT_TRUE(download->started.Wait());
    const auto both = Report(1);
    ASSERT_EQ(both.size(), 3u);
    EXPECT_EQ(both[0].progress.group, TASK_GROUP_REFRESH);
    EXPECT_EQ(both[1].kind, NOTIFY_TASK_PROGRESS);
    EXPECT_EQ(both[1].progress.group, TASK_GROUP_DOWNLOAD);
    EXPECT_EQ(both[1].progress.runningKeys, (std::vector<DWORD>{8}));

    const auto plain = Report(0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].kind, NOTIFY_TASK_SUMMARY);
    EXPECT_EQ(plain[0].progress.total, 2);
}

} // namespace
