#include "storage/AuthDBDispatcher.h"

bool AuthDBDispatcher::Execute(DBRequest& request) {
    if (request.opCode < DBOP_LOAD_AUTH || request.opCode > DBOP_DELETE_AUTH)
        return false;
    // The credential store arrives later; until then every operation is refused.
    return false;
}
