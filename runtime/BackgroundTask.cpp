/*
 * Implements the helpers shared by long-running tasks: telling the UI thread either by waiting or
 * by posting, pausing between steps, and changing data under the lists lock of the task's service.
 * Every helper uses the service id and target handle kept by Operation; the constructor only
 * lowers the priority.
 */
#include "runtime/BackgroundTask.h"

#include "platform/kernel/Time.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShellNotify.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"

#include <memory>

BackgroundTask::BackgroundTask() {
    SetPriority(TASK_PRIORITY_LOW);
}

void BackgroundTask::SendNotify(int kind, DWORD handle) {
    auto notification = std::make_unique<ShellNotify>(kind, GetServiceId(), handle);
    // Blocks this worker until the UI thread has handled the notification; the unique_ptr still
    // deletes it if the submit throws.
    notification->SubmitAndWait(INFINITE);
    // From Release on the scheduler deletes it.
    notification.release()->Release();
}

void BackgroundTask::PostNotify(int kind, DWORD handle) {
    if (kind == NOTIFY_OBJECT_STATE) {
        // Object states go through the posting path that folds them, not through a new
        // notification per call.
        ShellNotify::PostObjectState(GetServiceId(), handle);
        return;
    }
    auto notification = std::make_unique<ShellNotify>(kind, GetServiceId(), handle);
    notification.release()->Submit(); // the scheduler owns it from here on
}

void BackgroundTask::Pause() {
    Sleep(1000);
}

bool BackgroundTask::ChangeTarget(const std::function<bool(Data&)>& change) {
    return ServiceAgent::GetInstance().ChangeListedData(GetServiceId(), GetTarget(), change);
}

bool BackgroundTask::StoreChannelState(DWORD handle, int state) {
    return StoreChannelStateOf(GetServiceId(), handle, state);
}

bool BackgroundTask::PostChannelState(DWORD serviceId, DWORD handle, int state) {
    if (!StoreChannelStateOf(serviceId, handle, state))
        return false;
    ShellNotify::PostObjectState(serviceId, handle);
    return true;
}

bool BackgroundTask::StoreChannelStateOf(DWORD serviceId, DWORD handle, int state) {
    // The lock is held across both the lookup and SetState, so the channel cannot be removed
    // between them.
    const ServiceListsLock lists(serviceId);
    auto* channel = dynamic_cast<Channel*>(ResourcePool::GetInstance().GetDataByHandle(handle));
    if (channel)
        channel->SetState(state);
    // Also false when the handle names an object that is not a Channel.
    return channel != nullptr;
}
