// The registered UI listeners. Listeners come and go on the UI thread while notifications are
// delivered on the notification worker, so the list is locked, and removal waits for a delivery
// to that listener in flight: no listener is called after its removal has returned.
#pragma once

#include "runtime/IShell.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class ShellListenerList {
public:
    static ShellListenerList& GetInstance();

    // Drops an earlier registration of the same listener, appends it; returns its position.
    int AddListener(IShell* listener);
    // Removes the last registration of the listener and waits until no other thread is
    // delivering to it. A listener may remove itself from inside its own Notify.
    void RemoveListener(IShell* listener);
    // Calls every listener in list order on the calling thread.
    void NotifyAll(ShellNotify& notification);
    size_t Count();

    // Called repeatedly while a removal waits, so a thread that owns windows can still handle
    // the messages that a listener in flight sends it (the main frame's listener sends to the
    // UI thread, which is the thread that removes it).
    static void SetRemovalPump(void (*pump)());

private:
    struct Delivery {
        IShell* listener;
        std::thread::id thread;
    };
    bool InFlightElsewhere(IShell* listener) const;

    std::mutex mutex_;
    std::condition_variable delivered_;
    std::vector<IShell*> listeners_;
    std::vector<Delivery> inFlight_;
};
