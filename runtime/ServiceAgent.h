// The five content services in a fixed order (news, podcast, watch, playlist, library), and the
// one whose lists the main view shows. The list never changes after construction, so workers
// may look services up without a lock.
#pragma once

#include "runtime/Service.h"
#include "runtime/ServiceTask.h"

#include <atomic>
#include <memory>
#include <vector>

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

    // ServiceTask's way to its service.
    bool HandleServiceTask(ServiceTask& task) override;

private:
    ServiceAgent();

    std::vector<std::unique_ptr<Service>> services_;
    std::atomic<int> current_{0};
};
