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
};
