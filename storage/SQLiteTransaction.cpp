/*
 * Begins on construction and keeps active_ true only after a successful BEGIN; a failed commit or
 * the destructor rolls back, and each end clears active_, so ROLLBACK runs at most once.
 */
#include "storage/SQLiteTransaction.h"

CSQLiteTransaction::CSQLiteTransaction(CSQLiteDatabase& db)
    : db_(db), beginResult_(db.Execute(u"BEGIN;")), active_(IsSqliteOk(beginResult_)) {}

CSQLiteTransaction::~CSQLiteTransaction() {
    Rollback();
}

bool CSQLiteTransaction::Commit() {
    if (!active_)
        return false;
    if (!IsSqliteOk(db_.Execute(u"COMMIT;"))) {
        // A commit that failed leaves the transaction open.
        Rollback();
        return false;
    }
    active_ = false;
    return true;
}

void CSQLiteTransaction::Rollback() {
    if (!active_)
        return;
    db_.Execute(u"ROLLBACK;");
    active_ = false;
}
