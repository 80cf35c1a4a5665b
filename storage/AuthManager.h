// The one entry point for stored feed-site credentials: load, save and delete, each run as a
// credential operation on the database worker while the caller waits. The caller must not be
// the database worker.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class AuthManager {
public:
    static AuthManager& GetInstance();

    AuthManager(const AuthManager&) = delete;
    AuthManager& operator=(const AuthManager&) = delete;

    // DBOP_LOAD_AUTH on the AuthInfo under the handle (its tag and type, or its record id, set).
    bool LoadAuth(uint32_t handle);
    // The stored user name and password of the tag and type; false when there are none.
    bool LoadAuth(const std::u16string& tag, int32_t type, std::u16string& userName,
                  std::u16string& password);
    // Encrypts and stores the pair; the row of the same tag and type is updated. False, with
    // nothing stored, when the cipher fails.
    bool SaveAuth(const std::u16string& tag, const std::u16string& userName, const std::u16string& password,
                  int32_t type);
    bool DeleteAuth(const std::u16string& tag, int32_t type);

    // The task engine sits above the stores: it installs the function that submits one database
    // operation (code, category mask, target handle) at normal priority and waits for it without
    // a time limit; true when it ended done. Without a runner every operation fails.
    using OperationRunner = std::function<bool(int32_t opCode, uint32_t mask, uint32_t target)>;
    void SetOperationRunner(OperationRunner runner);

private:
    AuthManager() = default;
    bool Run(int32_t opCode, uint32_t target);

    OperationRunner runner_;
    // Installed at start-up, read from the refresh workers and the UI thread.
    mutable std::mutex lock_;
};
