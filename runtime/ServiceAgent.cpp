/*
 * Owns one instance of each content service, created in a fixed order, and installs itself as
 * ServiceTask's lookup so that tasks run on workers reach their service through HandleServiceTask.
 * The current service is an index into that list, held atomically: Next and Previous wrap it
 * around, and GetCurrent checks its range. ChangeListedData lets workers change a pooled object
 * under the lists lock that the UI reads it through.
 */
#include "runtime/ServiceAgent.h"

#include "runtime/LibService.h"
#include "runtime/PlayService.h"
#include "runtime/PodService.h"
#include "runtime/RssService.h"
#include "runtime/WatchService.h"
#include "storage/ResourcePool.h"

ServiceAgent& ServiceAgent::GetInstance() {
    static ServiceAgent agent;
    return agent;
}

ServiceAgent::ServiceAgent() {
    services_.push_back(std::make_unique<RssService>());
    services_.push_back(std::make_unique<PodService>());
    services_.push_back(std::make_unique<WatchService>());
    services_.push_back(std::make_unique<PlayService>());
    services_.push_back(std::make_unique<LibService>());
    // Installed only after every service exists, so a task coming through the lookup sees the full
    // list.
    ServiceTask::SetLookup(this);
}

ServiceAgent::~ServiceAgent() {
    // Removed before services_ is destroyed, so no task reaches a destroyed service.
    ServiceTask::SetLookup(nullptr);
}

Service* ServiceAgent::GetService(uint32_t id) {
    for (auto& service : services_) {
        if (service->GetId() == id)
            return service.get();
    }
    return nullptr;
}

void ServiceAgent::SetCurrent(uint32_t id) {
    for (size_t i = 0; i < services_.size(); ++i) {
        if (services_[i]->GetId() == id) {
            current_ = static_cast<int>(i);
            return;
        }
    }
}

Service* ServiceAgent::GetCurrent() {
    const int i = current_.load();
    return i >= 0 && i < static_cast<int>(services_.size()) ? services_[static_cast<size_t>(i)].get()
                                                            : nullptr;
}

void ServiceAgent::Next() {
    const int n = static_cast<int>(services_.size());
    if (n > 0)
        current_ = (current_.load() + 1) % n;
}

void ServiceAgent::Previous() {
    const int n = static_cast<int>(services_.size());
    // Adding n keeps the operand non-negative: with five services, Previous from index 0 gives (0
    // + 5 - 1) % 5 = 4.
    if (n > 0)
        current_ = (current_.load() + n - 1) % n;
}

void ServiceAgent::LoadAllChannels() {
    for (auto& service : services_)
        service->LoadChannels();
}

bool ServiceAgent::ChangeListedData(uint32_t serviceId, uint32_t handle,
                                    const std::function<bool(Data&)>& change) {
    const ServiceListsLock lists(serviceId);
    Data* object = ResourcePool::GetInstance().GetDataByHandle(handle);
    return object && change(*object);
}

bool ServiceAgent::HandleServiceTask(ServiceTask& task) {
    Service* service = GetService(task.GetServiceId());
    return service && service->HandleTask(&task);
}
