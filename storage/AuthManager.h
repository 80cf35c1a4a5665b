// The one entry point for stored feed-site credentials: load, save and delete, each run as a
// credential operation on the database worker while the caller waits. The caller must not be
// the database worker.
#pragma once

#include "platform/kernel/Types.h"
#include "storage/Data.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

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
    // operation (code, category mask, target handle, first argument, handle list in and out) at
    // normal priority and waits for it without a time limit; true when it ended done. Without a
    // runner every operation fails.
    using OperationRunner = std::function<bool(int32_t opCode, uint32_t mask, uint32_t target, int32_t arg1,
                                               HandleList& handles)>;
    void SetOperationRunner(OperationRunner runner);

    // While one is alive (the refresh tasks hold one each from when they are queued until they
    // are gone), the credentials of a type are read from the store once, all together, on the
    // first LoadAuth of the type, and SaveAuth and DeleteAuth keep what was read current. With
    // none alive every LoadAuth reads the store.
    class CachedRun {
    public:
        CachedRun();
        ~CachedRun();
        CachedRun(const CachedRun&) = delete;
        CachedRun& operator=(const CachedRun&) = delete;
    };

private:
    AuthManager() = default;
    bool Run(int32_t opCode, uint32_t target, int32_t arg1 = 0, HandleList* handles = nullptr);
    // The credentials of the type as one read of the store gives them; false when it failed.
    using Pairs = std::unordered_map<std::u16string, std::pair<std::u16string, std::u16string>>;
    bool ReadAll(int32_t type, Pairs& out);
    // After a save or delete of the tag: what was read of the type is brought up to date, or
    // dropped when the outcome in the store is not known.
    void Changed(const std::u16string& tag, int32_t type,
                 const std::pair<std::u16string, std::u16string>* now, bool known);

    OperationRunner runner_;
    int cachedRuns_ = 0;
    uint64_t generation_ = 0; // counts changes, so a read that a change overtook is not kept
    std::map<int32_t, Pairs> cache_;
    // Installed at start-up, read from the refresh workers and the UI thread.
    mutable std::mutex lock_;
};
