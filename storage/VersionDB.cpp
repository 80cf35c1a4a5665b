/*
 * Keeps the schema version row in the RSS database file. Check sets a status that Create reads:
 * Create acts only on the no-file and bad-table statuses. GetVersion caches the first version of 1
 * or more it reads, and WriteLatestVersion sets that cache before writing. Each method opens its
 * own connection on GetFilePath.
 */
#include "storage/VersionDB.h"

#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "storage/RssDB.h"

std::u16string BuildRssDbPath() {
    const std::u16string folder = GetDataFolder(DataFolder::Rss);
    // An empty data folder gives an empty path rather than a bare file name.
    return folder.empty() ? std::u16string() : JoinDataPath(folder, RSS_DB_FILE);
}

void VersionDB::BuildPath() {
    SetPaths(GetDataFolder(DataFolder::Rss), BuildRssDbPath());
}

bool VersionDB::Check() {
    if (!CSQLiteDatabase::FileExists(GetFilePath()))
        return FailCheck(DBSTATUS_NO_FILE, u"db file not found~");
    CSQLiteDatabase db;
    CSQLiteRecordSet records;
    // An open failure and an unreadable table both end as DBSTATUS_BAD_VERSION_TABLE, a status
    // Create acts on.
    if (!db.Open(GetFilePath()) ||
        !IsSqliteOk(db.Execute(FormatW(u"SELECT COUNT(*) FROM %s", tableName_), &records)))
        return FailCheck(DBSTATUS_BAD_VERSION_TABLE, u"Load db version table error~");
    // A table without its row (a creation cut short) would block every start: it is repaired.
    if (ReadCount(records) == 0)
        return FailCheck(DBSTATUS_BAD_VERSION_TABLE, u"Load db version table error~");
    SetStatus(DBSTATUS_OK);
    return true;
}

bool VersionDB::Create() {
    // Create follows a Check; after any other status, such as DBSTATUS_OK, it does nothing and
    // gives false.
    if (GetStatus() != DBSTATUS_NO_FILE && GetStatus() != DBSTATUS_BAD_VERSION_TABLE)
        return false;
    // The folder is made first so the file can be opened inside it.
    CreateDirectoryTree(GetFolder());
    CSQLiteDatabase db;
    if (!db.Open(GetFilePath()))
        return false;
    // When the count query cannot be run, the table is taken as missing and is created with the
    // latest version.
    if (!ProbeStatement(db, FormatW(u"SELECT COUNT(*) FROM %s", tableName_)))
        return CreateVersionTable(db);
    // The table is there without a row: its version is unknown, so the upgrade runs from 1.
    return IsSqliteOk(db.Execute(FormatW(u"INSERT INTO %s(version) VALUES (%d)", tableName_, 1)));
}

bool VersionDB::CreateVersionTable(CSQLiteDatabase& db) {
    // Both statements go into one transaction; returning before Commit leaves neither committed.
    CSQLiteTransaction transaction(db);
    if (!transaction.IsActive())
        return false;
    if (!IsSqliteOk(db.Execute(FormatW(u"CREATE TABLE %s(version integer PRIMARY KEY)", tableName_))))
        return false;
    if (!IsSqliteOk(
            db.Execute(FormatW(u"INSERT INTO %s(version) VALUES (%d)", tableName_, DB_LATEST_VERSION))))
        return false;
    return transaction.Commit();
}

int32_t VersionDB::GetVersion() {
    // Only a read of 1 or more is cached: the start value -1 and a failed read's 0 both lead to a
    // fresh read on the next call.
    if (cachedVersion_ >= 1)
        return cachedVersion_;
    cachedVersion_ = 0;
    CSQLiteDatabase db;
    CSQLiteRecordSet records;
    if (db.Open(GetFilePath()) &&
        IsSqliteOk(db.Execute(FormatW(u"SELECT version FROM %s LIMIT 1", tableName_), &records)) &&
        records.GetRowCount() > 0)
        cachedVersion_ = RowInt(records, u"version");
    return cachedVersion_;
}

bool VersionDB::WriteLatestVersion() {
    // The cache takes the latest version whatever the write's result; the UPDATE has no WHERE, so
    // it sets every row.
    cachedVersion_ = DB_LATEST_VERSION;
    CSQLiteDatabase db;
    return db.Open(GetFilePath()) &&
           IsSqliteOk(db.Execute(FormatW(u"UPDATE %s SET version=%d", tableName_, DB_LATEST_VERSION)));
}
