/*
 * Adapts the credential manager to the HTTP client's credential-store interface, and gives the
 * manager a runner that executes its requests as AccessDB operations. Install and Uninstall set
 * the two hooks in opposite orders, so the client loses the store before the store loses its
 * runner.
 */
#include "runtime/CredentialStoreAdapter.h"

#include "runtime/AccessDB.h"
#include "storage/AuthManager.h"

#include <memory>

namespace {

// The one adapter instance; Install hands out its address.
CredentialStoreAdapter g_adapter;

// One credential operation at normal priority, waited for without a time limit.
bool RunCredentialOperation(int32_t opCode, uint32_t mask, uint32_t target, int32_t arg1,
                            HandleList& handles) {
    auto operation = std::make_unique<AccessDB>(opCode, mask, target, arg1);
    // The caller's handles are moved into the operation and moved back after the wait, so the
    // handles the processor writes reach the caller through the same list.
    operation->GetHandles() = std::move(handles);
    const bool done = operation->SubmitAndWait(INFINITE) == TASK_STATE_DONE;
    // The handles come back on failure too, possibly changed.
    handles = std::move(operation->GetHandles());
    operation.release()->Release(); // the scheduler deletes it from here on
    return done;
}

} // namespace

bool CredentialStoreAdapter::LoadAuth(const std::u16string& tag, int32_t type, std::u16string& userName,
                                      std::u16string& password) {
    return AuthManager::GetInstance().LoadAuth(tag, type, userName, password);
}

bool CredentialStoreAdapter::SaveAuth(const std::u16string& tag, const std::u16string& userName,
                                      const std::u16string& password, int32_t type) {
    return AuthManager::GetInstance().SaveAuth(tag, userName, password, type);
}

void CredentialStoreAdapter::Install() {
    AuthManager::GetInstance().SetOperationRunner(RunCredentialOperation);
    SetCredentialStore(&g_adapter);
}

void CredentialStoreAdapter::Uninstall() {
    SetCredentialStore(nullptr);
    AuthManager::GetInstance().SetOperationRunner(nullptr);
}
