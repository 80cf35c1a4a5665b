// The five content services in a fixed order (news, podcast, watch, playlist, library), and the
// one whose lists the main view shows. The list never changes after construction, so workers
// may look services up without a lock.
#pragma once

#include "runtime/Service.h"
#include "runtime/ServiceTask.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Data;

class ServiceAgent : public IServiceLookup {
public:
    static ServiceAgent& GetInstance();
    ~ServiceAgent() override;
    ServiceAgent(const ServiceAgent&) = delete;
    ServiceAgent& operator=(const ServiceAgent&) = delete;

    // The first service with the id; null when none has it.
    Service* GetService(uint32_t id);
    // An unknown id leaves the current service as it is.
    void SetCurrent(uint32_t id);
    Service* GetCurrent();
    void Next();
    void Previous();
    // LoadChannels of every service, in list order.
    void LoadAllChannels();
    // Runs `change` on the pool's object under the lists lock of the service with `serviceId`, the
    // lock through which the UI reads it, looked up inside that lock so that it cannot go away
    // meanwhile: the way every writer of a listed object's state stores it. False when the pool
    // does not hold the object or `change` says so. `change` must neither wait for a task nor
    // send to the UI thread.
    bool ChangeListedData(uint32_t serviceId, uint32_t handle, const std::function<bool(Data&)>& change);

    // ServiceTask's way to its service.
    bool HandleServiceTask(ServiceTask& task) override;

private:
    ServiceAgent();

    std::vector<std::unique_ptr<Service>> services_;
    std::atomic<int> current_{0};
};

// Holds the lists lock of the service with `serviceId` (nothing when there is no such service):
// the lock under which workers change listed objects and the UI reads them.
class ServiceListsLock {
public:
    explicit ServiceListsLock(uint32_t serviceId) {
        if (Service* service = ServiceAgent::GetInstance().GetService(serviceId))
            lock_.emplace(service->GetListHandleManager().GetLock());
    }

private:
    std::optional<CSingleLock> lock_;
};
