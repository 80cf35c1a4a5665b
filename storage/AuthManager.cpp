/*
 * AuthManager is a process-wide singleton that hands every credential operation to an installed
 * runner and waits for its answer. While CachedRun objects are alive, it also keeps one
 * tag-to-(user name, password) map per type in cache_. Each access to runner_, cachedRuns_,
 * generation_ and cache_ happens under lock_. Each save or delete goes through Changed, which
 * raises generation_; LoadAuth uses that count to tell whether a whole-type read may have missed a
 * change.
 */
#include "storage/AuthManager.h"

#include "storage/AuthInfo.h"
#include "storage/DBRequest.h"
#include "storage/ResourcePool.h"

// A function-local static is built once, on the first call, and C++ makes that first construction
// thread-safe.
AuthManager& AuthManager::GetInstance() {
    static AuthManager manager;
    return manager;
}

void AuthManager::SetOperationRunner(OperationRunner runner) {
    std::lock_guard guard(lock_);
    runner_ = std::move(runner);
}

// The runner is copied under the lock and called outside it, so a long wait on the database worker
// never holds lock_. With no handle list, an empty local list is passed, because the runner takes
// a reference; with no runner the result is false.
bool AuthManager::Run(int32_t opCode, uint32_t target, int32_t arg1, HandleList* handles) {
    OperationRunner runner;
    {
        std::lock_guard guard(lock_);
        runner = runner_;
    }
    HandleList none;
    return runner && runner(opCode, KIND_AUTHINFO, target, arg1, handles ? *handles : none);
}

AuthManager::CachedRun::CachedRun() {
    AuthManager& manager = GetInstance();
    std::lock_guard guard(manager.lock_);
    ++manager.cachedRuns_;
}

// Only the last CachedRun to end clears the cache, so overlapping runs share one cache and nothing
// read during them outlives them.
AuthManager::CachedRun::~CachedRun() {
    AuthManager& manager = GetInstance();
    std::lock_guard guard(manager.lock_);
    if (--manager.cachedRuns_ == 0)
        manager.cache_.clear();
}

// The runner fills the handle list with the AuthInfo objects of the type. try_emplace keeps the
// first pair of a repeated tag. Every handle is released, whatever its object is, and even when
// the read reported failure.
bool AuthManager::ReadAll(int32_t type, Pairs& out) {
    HandleList handles;
    const bool read = Run(DBOP_LOAD_AUTHS, 0, type, &handles);
    ResourcePool& pool = ResourcePool::GetInstance();
    for (uint32_t handle : handles) {
        if (const auto* auth = dynamic_cast<const AuthInfo*>(pool.GetDataByHandle(handle)))
            out.try_emplace(auth->GetTag(), auth->GetUserName(), auth->GetPassword());
        pool.ReleaseHandle(handle);
    }
    return read;
}

// generation_ rises on every call, even for a type that is not cached, so any whole-type read
// already under way is not stored. An unknown outcome drops the type's whole map; a null pair
// removes only the tag.
void AuthManager::Changed(const std::u16string& tag, int32_t type,
                          const std::pair<std::u16string, std::u16string>* now, bool known) {
    std::lock_guard guard(lock_);
    ++generation_;
    const auto it = cache_.find(type);
    if (it == cache_.end())
        return;
    if (!known)
        cache_.erase(it);
    else if (now)
        it->second.insert_or_assign(tag, *now);
    else
        it->second.erase(tag);
}

bool AuthManager::LoadAuth(uint32_t handle) {
    return Run(DBOP_LOAD_AUTH, handle);
}

bool AuthManager::LoadAuth(const std::u16string& tag, int32_t type, std::u16string& userName,
                           std::u16string& password) {
    // A tag missing from the type's pairs answers false without a single-row load.
    const auto answer = [&](const Pairs& pairs) {
        const auto found = pairs.find(tag);
        if (found == pairs.end())
            return false;
        userName = found->second.first;
        password = found->second.second;
        return true;
    };
    uint64_t generation = 0;
    bool cached = false;
    {
        std::lock_guard guard(lock_);
        cached = cachedRuns_ > 0;
        // The map of the type is used only while a CachedRun is alive.
        if (const auto it = cache_.find(type); cached && it != cache_.end())
            return answer(it->second);
        // Example: generation_ is 5 here, then a SaveAuth on another thread makes it 6 before
        // ReadAll ends; the read still answers this call but is not stored.
        generation = generation_;
    }
    if (cached) {
        Pairs pairs;
        if (ReadAll(type, pairs)) {
            std::lock_guard guard(lock_);
            // A change since the read began may be missing from it: keep it for this answer only.
            if (cachedRuns_ > 0 && generation == generation_)
                cache_.try_emplace(type, pairs);
            return answer(pairs);
        }
    }
    AuthInfo auth; // registered in the pool, so the database worker finds it by handle
    auth.SetType(type);
    auth.SetTag(tag);
    // This path is reached with no CachedRun alive or when the whole-type read failed.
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
    const bool saved = Run(DBOP_SAVE_AUTH, auth.GetHandle());
    const std::pair<std::u16string, std::u16string> now{userName, password};
    // A failed save leaves the store's state unknown, so the type's cached pairs are dropped
    // instead of updated.
    Changed(tag, type, &now, saved);
    return saved;
}

bool AuthManager::DeleteAuth(const std::u16string& tag, int32_t type) {
    AuthInfo auth;
    auth.SetType(type);
    auth.SetTag(tag);
    const bool deleted = Run(DBOP_DELETE_AUTH, auth.GetHandle());
    // On success only the tag leaves the cache; on failure the whole type is dropped.
    Changed(tag, type, nullptr, deleted);
    return deleted;
}
