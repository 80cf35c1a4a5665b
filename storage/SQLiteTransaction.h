// A write transaction on one connection whose every step reports its result: a batch that
// cannot begin, or whose commit fails, knows it and is rolled back.
#pragma once

#include "storage/SQLiteDatabase.h"

class CSQLiteTransaction {
public:
    // Runs "BEGIN;" (a write transaction at once).
    explicit CSQLiteTransaction(CSQLiteDatabase& db);
    CSQLiteTransaction(const CSQLiteTransaction&) = delete;
    CSQLiteTransaction& operator=(const CSQLiteTransaction&) = delete;
    // Rolls back what was neither committed nor rolled back.
    ~CSQLiteTransaction();

    // True while the transaction began and has not ended.
    bool IsActive() const { return active_; }
    int GetBeginResult() const { return beginResult_; }
    // True when the commit succeeded. A failed commit is rolled back; without an active
    // transaction the result is false.
    bool Commit();
    void Rollback();

private:
    CSQLiteDatabase& db_;
    int beginResult_;
    bool active_;
};
