/*
 * Keeps the listener vector and a record of the deliveries in flight, each tagged with its thread,
 * under one mutex. NotifyAll copies the list, then, for each listener that is still registered,
 * records the delivery, calls the listener unlocked, erases the record and wakes the removers.
 * RemoveListener erases the listener and waits until no record for it belongs to another thread,
 * running the pump while it waits when one is set.
 */
#include "runtime/ShellListenerList.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {
std::atomic<void (*)()> g_removalPump{nullptr};
}

ShellListenerList& ShellListenerList::GetInstance() {
    static ShellListenerList list;
    return list;
}

void ShellListenerList::SetRemovalPump(void (*pump)()) {
    g_removalPump.store(pump);
}

int ShellListenerList::AddListener(IShell* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erasing first keeps one entry per listener; adding it again moves it to the end.
    std::erase(listeners_, listener);
    listeners_.push_back(listener);
    return static_cast<int>(listeners_.size()) - 1;
}

bool ShellListenerList::InFlightElsewhere(IShell* listener) const {
    const auto self = std::this_thread::get_id();
    return std::any_of(inFlight_.begin(), inFlight_.end(),
                       [&](const Delivery& d) { return d.listener == listener && d.thread != self; });
}

void ShellListenerList::RemoveListener(IShell* listener) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = std::find(listeners_.rbegin(), listeners_.rend(), listener);
    // next(it).base() turns the reverse iterator into the forward iterator of the same element.
    if (it != listeners_.rend())
        listeners_.erase(std::next(it).base());
    // Only deliveries on other threads count, so a listener that removes itself from its own
    // Notify does not wait on itself.
    while (InFlightElsewhere(listener)) {
        auto pump = g_removalPump.load();
        if (!pump) {
            delivered_.wait(lock);
            continue;
        }
        // The timed wait returns at least every 10 ms so that the pump runs; the lock is released
        // around the pump so that deliveries can finish and erase their records meanwhile.
        delivered_.wait_for(lock, std::chrono::milliseconds(10));
        lock.unlock();
        pump();
        lock.lock();
    }
}

void ShellListenerList::NotifyAll(ShellNotify& notification) {
    std::vector<IShell*> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that listeners are called without the lock and may add or remove listeners
        // from inside Notify.
        snapshot = listeners_;
    }
    const auto self = std::this_thread::get_id();
    for (IShell* listener : snapshot) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Removed since the snapshot: its removal may already have returned.
            if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
                continue;
            inFlight_.push_back({listener, self});
        }
        try {
            listener->Notify(notification);
        } catch (...) {
            // A listener's failure must not keep the others from their notification.
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const Delivery& d) {
                return d.listener == listener && d.thread == self;
            });
            if (it != inFlight_.end())
                inFlight_.erase(it);
        }
        delivered_.notify_all();
    }
}

size_t ShellListenerList::Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.size();
}
