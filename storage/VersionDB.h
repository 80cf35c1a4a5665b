// The schema version of the whole set of database files: the one row of "DBVersion" in "RSS.db".
#pragma once

#include "storage/DataDB.h"

constexpr int32_t DB_LATEST_VERSION = 2;

// The RSS folder's "RSS.db", shared by the news, podcast, credential and version stores.
std::u16string BuildRssDbPath();

class VersionDB : public DataDB {
public:
    VersionDB() = default;

    // Fails with DBSTATUS_BAD_VERSION_TABLE when the table cannot be read or holds no row.
    bool Check() override;
    // A missing table is created and filled with the latest version in one transaction; an empty
    // one gets version 1, so that the idempotent upgrade steps run again and complete.
    bool Create() override;
    void BuildPath() override;

    static int32_t GetLatestVersion() { return DB_LATEST_VERSION; }
    // The stored version; 0 when none could be read.
    int32_t GetVersion();
    bool NeedsUpgrade() { return GetVersion() < DB_LATEST_VERSION; }
    bool WriteLatestVersion();
    // CREATE and INSERT of a new table, in one transaction on the connection.
    bool CreateVersionTable(CSQLiteDatabase& db);

    const std::u16string& GetTableName() const { return tableName_; }

private:
    std::u16string tableName_ = u"DBVersion";
    int32_t cachedVersion_ = -1;
};
