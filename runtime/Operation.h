// A task that carries data between the UI, the services and the stores.
#pragma once

#include "runtime/TaskItem.h"
#include "storage/Data.h"

class Operation : public CTaskItem {
public:
    // Pool handles; the operation owns the list's storage, not the objects named.
    using HandleList = ::HandleList;

    LONG GetResult() const { return result_; }
    void SetResult(LONG result) { result_ = result; }
    DWORD GetTarget() const { return target_; }
    void SetTarget(DWORD handle) { target_ = handle; }
    HandleList& GetHandles() { return handles_; }
    const HandleList& GetHandles() const { return handles_; }
    // AccessDB: the category mask (KIND_* feature bits) that routes it; the other kinds: the
    // service id.
    DWORD GetServiceId() const { return serviceId_; }
    void SetServiceId(DWORD id) { serviceId_ = id; }

private:
    LONG result_ = 0;
    DWORD target_ = 0;
    HandleList handles_;
    DWORD serviceId_ = 0;
};
