#include "runtime/ServiceTask.h"

#include <atomic>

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
    if (IServiceLookup* lookup = g_lookup.load())
        lookup->HandleServiceTask(*this);
    return CTaskItem::Execute();
}

IServiceLookup* ServiceTask::SetLookup(IServiceLookup* lookup) {
    return g_lookup.exchange(lookup);
}
