// The credential category: load, save and delete of feed credentials only.
#pragma once

#include "storage/DBDispatcher.h"

class AuthDB;
class AuthInfo;

class AuthDBDispatcher : public DBDispatcher {
public:
    AuthDBDispatcher() : DBDispatcher(KIND_AUTHINFO) {}

    // Codes 301-303 on an AuthInfo target and 304; everything else is refused.
    bool Execute(DBRequest& request) override;
    bool ExecuteBatch(DBRequest&) override { return false; }
    DataDB* GetDB() override;

private:
    // DBOP_SAVE_AUTH: the row of the same tag and type is updated, else a row is inserted.
    static bool SaveAuth(AuthDB& store, AuthInfo& auth);
};
