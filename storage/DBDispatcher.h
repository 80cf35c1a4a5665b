// Routes the operations of one category to its store.
#pragma once

#include "storage/DBRequest.h"
#include "storage/DataDB.h"

#include <memory>

class DBDispatcher {
public:
    explicit DBDispatcher(uint32_t mask) : mask_(mask) {}
    DBDispatcher(const DBDispatcher&) = delete;
    DBDispatcher& operator=(const DBDispatcher&) = delete;
    virtual ~DBDispatcher() = default;

    // One operation (codes below 400); false when refused or failed.
    virtual bool Execute(DBRequest& request) = 0;
    // The body of a batch (codes 400-700); the agent holds the transaction around it.
    virtual bool ExecuteBatch(DBRequest& request) = 0;
    // The store, created on first use; null while the category has no store yet.
    virtual DataDB* GetDB() = 0;
    // After the agent committed or rolled back a batch: work that must wait for the outcome.
    virtual void AfterCommit() {}
    virtual void AfterRollback() {}

    uint32_t GetMask() const { return mask_; }

protected:
    // Makes the store once.
    template <class Store> DataDB* GetOrCreate() {
        if (!store_)
            store_ = std::make_unique<Store>();
        return store_.get();
    }

private:
    uint32_t mask_;
    std::unique_ptr<DataDB> store_;
};
