// The listener list: registration, delivery order, and removal while a delivery is in flight.
#include "TaskTestSupport.h"

#include "runtime/ShellListenerList.h"
#include "runtime/ShellNotify.h"

#include <future>
#include <gtest/gtest.h>

using namespace tasktest;

namespace {

class Listener : public IShell {
public:
    explicit Listener(std::vector<int>* log, int id) : log_(log), id_(id) {}
    void Notify(ShellNotify&) override {
        if (onNotify)
            onNotify();
        log_->push_back(id_);
    }
    std::function<void()> onNotify;

private:
    std::vector<int>* log_;
    int id_;
};

TEST(ShellListenerListTest, DeliversInRegistrationOrderOncePerListener) {
    ShellListenerList list;
    std::vector<int> log;
    Listener a(&log, 1), b(&log, 2);
    ShellNotify n(NOTIFY_ITEMS_CHANGED);
    list.NotifyAll(n); // nobody listens: nothing happens
    EXPECT_EQ(list.AddListener(&a), 0);
    EXPECT_EQ(list.AddListener(&b), 1);
    EXPECT_EQ(list.AddListener(&a), 1); // moved to the end, not doubled
    list.NotifyAll(n);
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    list.RemoveListener(&b);
    list.RemoveListener(&b); // absent: nothing
    list.NotifyAll(n);
    EXPECT_EQ(log, (std::vector<int>{2, 1, 1}));
}

TEST(ShellListenerListTest, RemovalWaitsForTheDeliveryInFlight) {
    ShellListenerList list;
    std::vector<int> log;
    Listener slow(&log, 1);
    Latch entered, proceed;
    std::atomic<bool> finished{false};
    slow.onNotify = [&] {
        entered.Open();
        proceed.Wait();
        finished = true;
    };
    list.AddListener(&slow);
    ShellNotify n(NOTIFY_OBJECT_STATE);
    std::thread deliverer([&] { list.NotifyAll(n); });
    if (!entered.Wait()) {
        proceed.Open(); // lets the deliverer end before the test does
        deliverer.join();
        FAIL() << "the listener was never called";
    }

    auto removal = std::async(std::launch::async, [&] {
        list.RemoveListener(&slow);
        return finished.load(); // no call may still be running once removal returns
    });
    std::this_thread::sleep_for(50ms); // lets the removal reach its wait; passes either way when correct
    proceed.Open();
    EXPECT_TRUE(removal.get());
    deliverer.join();
    list.NotifyAll(n);
    EXPECT_EQ(log.size(), 1u);
}

TEST(ShellListenerListTest, ListenerMayRemoveItselfWhileNotified) {
    ShellListenerList list;
    std::vector<int> log;
    Listener self(&log, 1), other(&log, 2);
    self.onNotify = [&] { list.RemoveListener(&self); };
    list.AddListener(&self);
    list.AddListener(&other);
    ShellNotify n(NOTIFY_LIST_CHANGED);
    list.NotifyAll(n);
    list.NotifyAll(n);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 2}));
}

} // namespace
