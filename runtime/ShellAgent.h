// The UI listeners that every notification is delivered to. The list itself is the task engine's
// ShellListenerList, which ShellNotify delivers through; this registry is its named front, so
// there is one list whichever name a caller uses.
#pragma once

#include "runtime/IShell.h"

class ShellAgent {
public:
    static ShellAgent& GetInstance();
    virtual ~ShellAgent() = default;

    // Drops an earlier registration of the listener, appends it; returns its position.
    int AddListener(IShell* listener);
    // Removes the last registration; returns only when no other thread is still delivering to
    // the listener, so it is never called after this returns.
    void RemoveListener(IShell* listener);
    // Every listener in list order, on the calling thread (the notification worker).
    void NotifyAll(ShellNotify& notification);

private:
    ShellAgent() = default;
};
