// The registry of the five services and the front of the listener list.
#include "runtime/ServiceAgent.h"

#include "runtime/IPreloadService.h"
#include "runtime/ShellAgent.h"
#include "runtime/ShellNotify.h"

#include <gtest/gtest.h>

namespace {

// The agent is a single process-wide instance, so its current service outlives the test, and the
// last step sets it to KIND_RSS. Of the three services probed, RSS and watch cast to
// IPreloadService and podcast does not.
TEST(ServiceAgentTest, FindsServicesByIdAndCyclesTheCurrentOne) {
    ServiceAgent& agent = ServiceAgent::GetInstance();
    ASSERT_NE(agent.GetService(KIND_PODCAST), nullptr);
    EXPECT_EQ(agent.GetService(KIND_PODCAST)->GetId(), KIND_PODCAST);
    EXPECT_EQ(agent.GetService(0x20), nullptr);
    EXPECT_NE(dynamic_cast<IPreloadService*>(agent.GetService(KIND_RSS)), nullptr);
    EXPECT_NE(dynamic_cast<IPreloadService*>(agent.GetService(KIND_WATCH)), nullptr);
    EXPECT_EQ(dynamic_cast<IPreloadService*>(agent.GetService(KIND_PODCAST)), nullptr);

    agent.SetCurrent(KIND_LIBRARY);
    EXPECT_EQ(agent.GetCurrent()->GetId(), KIND_LIBRARY);
    // From KIND_LIBRARY, Next lands on KIND_RSS and Previous returns to KIND_LIBRARY, which fixes
    // the two as neighbours in the cycle.
    agent.Next();
    EXPECT_EQ(agent.GetCurrent()->GetId(), KIND_RSS);
    agent.Previous();
    EXPECT_EQ(agent.GetCurrent()->GetId(), KIND_LIBRARY);
    agent.SetCurrent(0x20); // unknown: unchanged
    EXPECT_EQ(agent.GetCurrent()->GetId(), KIND_LIBRARY);
    agent.SetCurrent(KIND_RSS);
}

// Counts deliveries, so a listener registered twice would show up as 2.
class CountingShell : public IShell {
public:
    void Notify(ShellNotify&) override { ++calls; }
    int calls = 0;
};

TEST(ShellAgentTest, OneRegistrationPerListenerAndNoneAfterRemoval) {
    ShellAgent& agent = ShellAgent::GetInstance();
    ShellNotify note(NOTIFY_ITEMS_CHANGED);
    agent.NotifyAll(note); // nobody listens

    CountingShell shell;
    agent.AddListener(&shell);
    // The same pointer added twice must still be reached only once, as the count of 1 below shows.
    agent.AddListener(&shell);
    ShellNotify delivered(NOTIFY_ITEMS_CHANGED);
    // Running the note hands it straight to the registered listeners, without going through
    // NotifyAll.
    delivered.Run(); // as the notification worker runs it
    EXPECT_EQ(shell.calls, 1);
    agent.RemoveListener(&shell);
    agent.NotifyAll(note);
    EXPECT_EQ(shell.calls, 1);
}

} // namespace
