/*
 * Routes credential requests to one AuthDB. A bulk load of a type needs no target object. Any
 * other request must name an AuthInfo in the resource pool, which is then loaded, saved or deleted
 * in place.
 */
#include "storage/AuthDBDispatcher.h"

#include "storage/AuthDB.h"
#include "storage/AuthInfo.h"
#include "storage/ResourcePool.h"

DataDB* AuthDBDispatcher::GetDB() {
    return GetOrCreate<AuthDB>();
}

bool AuthDBDispatcher::Execute(DBRequest& request) {
    auto* store = dynamic_cast<AuthDB*>(GetDB());
    // This check comes before the target lookup because a bulk load carries no target. Here arg1
    // holds the type.
    if (store && request.opCode == DBOP_LOAD_AUTHS)
        return store->LoadAuths(request.arg1, request.handles);
    auto* auth = dynamic_cast<AuthInfo*>(ResourcePool::GetInstance().GetDataByHandle(request.target));
    if (!store || !auth)
        return false;
    switch (request.opCode) {
    case DBOP_LOAD_AUTH:
        return store->LoadAuth(*auth);
    case DBOP_SAVE_AUTH:
        return SaveAuth(*store, *auth);
    case DBOP_DELETE_AUTH:
        return store->DeleteAuth(*auth);
    default:
        return false;
    }
}

bool AuthDBDispatcher::SaveAuth(AuthDB& store, AuthInfo& auth) {
    // FindAuthId gives 0 both for "no row" and for a failed lookup, and either case leads to an
    // insert. A found id of 7 becomes the record id, and the update then targets auth_id=7.
    const int32_t id = store.FindAuthId(auth);
    if (id < 1)
        return store.InsertAuth(auth);
    auth.SetRecordId(id);
    return store.UpdateAuth(auth);
}
