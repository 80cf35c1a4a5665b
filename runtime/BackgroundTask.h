// The base of the long-running tasks (refresh, download, file write, sync import): low priority,
// the object handle as cancel key, one-second pauses between steps, and two ways to tell the UI.
#pragma once

#include "runtime/Operation.h"

class BackgroundTask : public Operation {
public:
    BackgroundTask();

    DWORD GetCancelKey() const override { return GetTarget(); }

    // Notifies and waits until the UI thread has handled the notification.
    void SendNotify(int kind, DWORD handle);
    // Notifies and goes on at once.
    void PostNotify(int kind, DWORD handle);
    // One second on the worker thread, between steps.
    virtual void Pause();

protected:
    // Sets a channel's data state under its service's list lock, so the UI never reads a state
    // half-way and the channel cannot go away meanwhile. False when the handle names no channel.
    bool StoreChannelState(DWORD handle, int state);
};
