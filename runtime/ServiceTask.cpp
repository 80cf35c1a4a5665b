/*
 * Runs service requests on the general worker by handing each task to a process-wide lookup, which
 * the service registry installs; Count submits one request and waits for its result.
 */
#include "runtime/ServiceTask.h"

#include <atomic>
#include <memory>

namespace {
std::atomic<IServiceLookup*> g_lookup{nullptr};
}

ServiceTask::ServiceTask() {
    SetCategory(TASK_CAT_GENERAL);
}

ServiceTask::ServiceTask(int request, DWORD serviceId, DWORD target) : ServiceTask() {
    request_ = request;
    SetServiceId(serviceId);
    SetTarget(target);
}

int ServiceTask::Execute() {
    // With no lookup installed the task still completes, with its result left as it was.
    if (IServiceLookup* lookup = g_lookup.load())
        lookup->HandleServiceTask(*this);
    return CTaskItem::Execute();
}

LONG ServiceTask::Count(DWORD serviceId, int request) {
    auto task = std::make_unique<ServiceTask>(request, serviceId);
    task->SubmitAndWait(INFINITE);
    const LONG n = task->GetResult();
    task.release()->Release(); // the scheduler deletes it from here on
    return n;
}

IServiceLookup* ServiceTask::SetLookup(IServiceLookup* lookup) {
    return g_lookup.exchange(lookup);
}
