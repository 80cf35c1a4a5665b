// A request to a content service (counts), run on the general worker.
#pragma once

#include "runtime/Operation.h"

enum ServiceTaskCode : int {
    SERVICE_TASK_COUNT_CHANNELS = 1,
    SERVICE_TASK_COUNT_ITEMS = 2,
    SERVICE_TASK_COUNT_PRELOADED = 3,
};

class ServiceTask;

// The service registry installs itself here; it finds the service by the task's service id.
class IServiceLookup {
public:
    virtual ~IServiceLookup() = default;
    // Hands the task to the service with its service id; false when no service has it.
    virtual bool HandleServiceTask(ServiceTask& task) = 0;
};

class ServiceTask : public Operation {
public:
    ServiceTask();
    ServiceTask(int request, DWORD serviceId, DWORD target = 0);

    // The service stores its answer in the result field; no service, no answer.
    int Execute() override;

    // Submits a count request for the service, waits for it without a time-out and releases it;
    // the count, or 0 when no service answered.
    static LONG Count(DWORD serviceId, int request);

    int GetRequest() const { return request_; }
    void SetRequest(int request) { request_ = request; }

    // The lookup must stay installed while service tasks can run; nullptr removes it. Returns the
    // lookup it replaced, so that a caller can put it back.
    static IServiceLookup* SetLookup(IServiceLookup* lookup);

private:
    int request_ = 0;
};
