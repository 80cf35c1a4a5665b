#include "runtime/BackgroundTask.h"

#include "platform/kernel/Time.h"
#include "runtime/ShellNotify.h"

#include <memory>

BackgroundTask::BackgroundTask() {
    SetPriority(TASK_PRIORITY_LOW);
}

void BackgroundTask::SendNotify(int kind, DWORD handle) {
    auto notification = std::make_unique<ShellNotify>(kind, GetServiceId(), handle);
    notification->SubmitAndWait(INFINITE);
    // From Release on the scheduler deletes it.
    notification.release()->Release();
}

void BackgroundTask::PostNotify(int kind, DWORD handle) {
    auto notification = std::make_unique<ShellNotify>(kind, GetServiceId(), handle);
    notification.release()->Submit(); // the scheduler owns it from here on
}

void BackgroundTask::Pause() {
    Sleep(1000);
}
