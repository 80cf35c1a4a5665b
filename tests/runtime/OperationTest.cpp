// The operation kinds run through the engine: database operations through the installed
// processor, service requests through the installed lookup.
#include "runtime/TaskAgent.h"

#include "runtime/AccessDB.h"
#include "runtime/ServiceTask.h"

#include <gtest/gtest.h>

namespace {

class OperationTest : public ::testing::Test {
protected:
    // The process's own processor and lookup (the service agent's) are put back afterwards: the
    // tests that run after these in the same process rely on them.
    void SetUp() override {
        // An hour-long tick period (3,600,000 ms) means no periodic agent tick is expected to fire
        // during these short tests; TearDown puts AGENT_TICK_MS back.
        CTaskAgent::SetTickPeriod(3'600'000);
        // SetProcessor and SetLookup return whatever was installed before, so each test starts
        // with neither installed and TearDown can reinstall the saved ones.
        savedProcessor_ = AccessDB::SetProcessor(nullptr);
        savedLookup_ = ServiceTask::SetLookup(nullptr);
    }
    void TearDown() override {
        AccessDB::SetProcessor(savedProcessor_);
        ServiceTask::SetLookup(savedLookup_);
        // Destroying the agent here means the next test does not start with this test's agent and
        // its tick period.
        CTaskAgent::DestroyInstance();
        CTaskAgent::SetTickPeriod(AGENT_TICK_MS);
    }

private:
    IDBProcessor* savedProcessor_ = nullptr;
    IServiceLookup* savedLookup_ = nullptr;
};

// NoProcessor installs no processor at all; the other three choose what FakeProcessor::Process
// returns, or whether it throws.
enum class Verdict { NoProcessor, Succeeds, Fails, Throws };

class FakeProcessor : public IDBProcessor {
public:
    explicit FakeProcessor(Verdict verdict) : verdict_(verdict) {}
    // Outputs are written before the verdict is acted on, so they are set even when Process
    // returns false or throws. With args 2 and 3 the result is 5, and the handles become {target,
    // 9}, that is {77, 9}.
    bool Process(AccessDB& op) override {
        thread = GetCurrentThreadId();
        op.SetResult(op.GetArg1() + op.GetArg2());
        op.GetHandles().assign({op.GetTarget(), 9});
        if (verdict_ == Verdict::Throws)
            throw std::u16string(u"DB ERROR");
        return verdict_ == Verdict::Succeeds;
    }
    DWORD thread = 0;

private:
    Verdict verdict_;
};

TEST_F(OperationTest, DatabaseOperationEndsByTheProcessorsVerdict) {
    // Only a processor that returns true ends the operation DONE; a missing, failing or throwing
    // one each end it FAILED, and the throw never reaches the test.
    const std::pair<Verdict, int> cases[] = {
        {Verdict::NoProcessor, TASK_STATE_FAILED},
        {Verdict::Succeeds, TASK_STATE_DONE},
        {Verdict::Fails, TASK_STATE_FAILED},
        {Verdict::Throws, TASK_STATE_FAILED},
    };
    DWORD databaseThread = 0;
    for (const auto& [verdict, state] : cases) {
        SCOPED_TRACE(static_cast<int>(verdict));
        FakeProcessor processor(verdict);
        AccessDB::SetProcessor(verdict == Verdict::NoProcessor ? nullptr : &processor);
        auto op = std::make_unique<AccessDB>(104, 0x01, 77, 2, 3);
        op->SetPriority(TASK_PRIORITY_URGENT);
        EXPECT_EQ(op->GetCategory(), TASK_CAT_DATABASE);
        EXPECT_EQ(op->SubmitAndWait(INFINITE), state);
        if (verdict != Verdict::NoProcessor) {
            // The creator reads the outputs after the wait.
            EXPECT_EQ(op->GetResult(), 5);
            EXPECT_EQ(op->GetHandles(), (Operation::HandleList{77, 9}));
            EXPECT_NE(processor.thread, GetCurrentThreadId());
            // Every database operation runs on the one database worker.
            if (databaseThread == 0)
                databaseThread = processor.thread;
            EXPECT_EQ(processor.thread, databaseThread);
        }
        // release() gives up the unique_ptr's ownership, so the operation is freed through its own
        // Release() instead of being deleted directly.
        op.release()->Release();
        AccessDB::SetProcessor(nullptr);
    }
}

class FakeServices : public IServiceLookup {
public:
    bool HandleServiceTask(ServiceTask& task) override {
        // Any service id other than 0x04 gets no answer, so the task's result stays 0.
        if (task.GetServiceId() != 0x04)
            return false;
        task.SetResult(task.GetRequest() == SERVICE_TASK_COUNT_CHANNELS ? 12 : 34);
        return true;
    }
};

TEST_F(OperationTest, ServiceRequestIsAnsweredByTheServiceWithItsId) {
    FakeServices services;
    struct Case {
        IServiceLookup* lookup;
        int request;
        DWORD serviceId;
        LONG result;
    };
    const Case cases[] = {
        {&services, SERVICE_TASK_COUNT_CHANNELS, 0x04, 12},
        {&services, SERVICE_TASK_COUNT_ITEMS, 0x04, 34},
        {&services, SERVICE_TASK_COUNT_ITEMS, 0x20, 0}, // no such service: no answer, still done
        {nullptr, SERVICE_TASK_COUNT_CHANNELS, 0x04, 0},
    };
    for (const Case& c : cases) {
        ServiceTask::SetLookup(c.lookup);
        auto task = std::make_unique<ServiceTask>(c.request, c.serviceId);
        EXPECT_EQ(task->GetCategory(), TASK_CAT_GENERAL);
        // Unlike a database operation with no processor, a service request ends DONE even with no
        // lookup installed or no service answering.
        EXPECT_EQ(task->SubmitAndWait(INFINITE), TASK_STATE_DONE);
        EXPECT_EQ(task->GetResult(), c.result) << c.request << " " << c.serviceId;
        task.release()->Release();
    }
}

} // namespace
