#include "storage/AuthManager.h"

#include "storage/AuthInfo.h"
#include "storage/DBRequest.h"

AuthManager& AuthManager::GetInstance() {
    static AuthManager manager;
    return manager;
}

void AuthManager::SetOperationRunner(OperationRunner runner) {
    std::lock_guard guard(lock_);
    runner_ = std::move(runner);
}

bool AuthManager::Run(int32_t opCode, uint32_t target) {
    OperationRunner runner;
    {
        std::lock_guard guard(lock_);
        runner = runner_;
    }
    return runner && runner(opCode, KIND_AUTHINFO, target);
}

bool AuthManager::LoadAuth(uint32_t handle) {
    return Run(DBOP_LOAD_AUTH, handle);
}

bool AuthManager::LoadAuth(const std::u16string& tag, int32_t type, std::u16string& userName,
                           std::u16string& password) {
    AuthInfo auth; // registered in the pool, so the database worker finds it by handle
    auth.SetType(type);
    auth.SetTag(tag);
    if (!LoadAuth(auth.GetHandle()))
        return false;
    userName = auth.GetUserName();
    password = auth.GetPassword();
    return true;
}

bool AuthManager::SaveAuth(const std::u16string& tag, const std::u16string& userName,
                           const std::u16string& password, int32_t type) {
    AuthInfo auth;
    auth.SetType(type);
    auth.SetTag(tag);
    // Bytes the cipher did not produce are never stored.
    if (!auth.SetUserName(userName) || !auth.SetPassword(password))
        return false;
    return Run(DBOP_SAVE_AUTH, auth.GetHandle());
}

bool AuthManager::DeleteAuth(const std::u16string& tag, int32_t type) {
    AuthInfo auth;
    auth.SetType(type);
    auth.SetTag(tag);
    return Run(DBOP_DELETE_AUTH, auth.GetHandle());
}
