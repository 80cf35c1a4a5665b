// The credential category: load, save and delete of feed credentials only.
#pragma once

#include "storage/DBDispatcher.h"

class AuthDBDispatcher : public DBDispatcher {
public:
    AuthDBDispatcher() : DBDispatcher(KIND_AUTHINFO) {}

    // Codes other than 301-303 are refused; without a store every code is.
    bool Execute(DBRequest& request) override;
    bool ExecuteBatch(DBRequest&) override { return false; }
    // No store in this build yet.
    DataDB* GetDB() override { return nullptr; }
};
