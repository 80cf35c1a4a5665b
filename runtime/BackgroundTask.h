// The base of the long-running tasks (refresh, download, file write, sync import): low priority,
// the object handle as cancel key, one-second pauses between steps, and two ways to tell the UI.
#pragma once

#include "runtime/Operation.h"

#include <functional>

class Data;

class BackgroundTask : public Operation {
public:
    BackgroundTask();

    DWORD GetCancelKey() const override { return GetTarget(); }

    // Notifies and waits until the UI thread has handled the notification.
    void SendNotify(int kind, DWORD handle);
    // Notifies and goes on at once; object states fold into one still waiting to be delivered.
    void PostNotify(int kind, DWORD handle);
    // Sets a channel's state as StoreChannelState does and posts it, for work that outlives its
    // task; false, with nothing posted, when the handle names no channel.
    static bool PostChannelState(DWORD serviceId, DWORD handle, int state);
    // One second on the worker thread, between steps.
    virtual void Pause();

protected:
    // Runs `change` on the target object under the lock through which the UI reads it (the lists
    // lock of the task's service), looked up inside that lock so that it cannot go away meanwhile.
    // False when the target is gone or `change` says so. `change` must neither wait for a task
    // nor send to the UI thread.
    bool ChangeTarget(const std::function<bool(Data&)>& change);
    // Sets a channel's data state under its service's list lock, so the UI never reads a state
    // half-way and the channel cannot go away meanwhile. False when the handle names no channel.
    bool StoreChannelState(DWORD handle, int state);

private:
    static bool StoreChannelStateOf(DWORD serviceId, DWORD handle, int state);
};
