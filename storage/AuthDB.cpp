/*
 * Keeps feed credentials in an SQLite table as two ciphertext blobs per row, next to a tag and a
 * type. Check sets the status that Create needs: the file is tested first, then the table. Every
 * public operation runs its statements inside CatchDBErrors, so a DBException becomes a plain
 * false, or 0 for FindAuthId. Rows are found either by record id or by the (tag, type) key. Writes
 * bind the ciphertext that AuthInfo made, and reads hand the blobs back to AuthInfo to decrypt.
 */
#include "storage/AuthDB.h"

#include "platform/files/Files.h"
#include "platform/kernel/Debug.h"
#include "platform/text/Text.h"
#include "storage/AuthInfo.h"
#include "storage/SQLiteTransaction.h"
#include "storage/VersionDB.h"

#include <array>
#include <memory>
#include <unordered_set>

namespace {

// A blob column comes back as a SAFEARRAY of bytes, and this is that variant type.
constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

// The stored ciphertext of a column; empty for NULL and for anything that is not a byte array.
std::vector<BYTE> RowBytes(const CSQLiteRecordSet& records, std::u16string_view column) {
    const VARIANT* v = records.GetFieldValue(column);
    return v && v->vt == kByteArray ? VariantToBytes(*v) : std::vector<BYTE>();
}

// Runs a store step: a failed statement ("DB ERROR") or a missing row is caught here and gives
// `failed`.
template <class R, class Step> R CatchDBErrors(std::u16string_view operation, R failed, Step&& step) {
    // Only DBException is caught; any other exception passes through to the caller. A step that
    // throws DBException itself, as LoadAuth does for no rows, is reported the same way as a
    // failed statement.
    try {
        return step();
    } catch (const DBException& e) {
        DebugTrace(u"AuthDB::%s: %s\n", operation, e.GetText());
        return failed;
    }
}

} // namespace

void AuthDB::BuildPath() {
    SetPaths(GetDataFolder(DataFolder::Rss), BuildRssDbPath());
}

bool AuthDB::Check() {
    // Testing the file first lets a missing file and an unreadable table leave different statuses,
    // and Create accepts both.
    if (!CSQLiteDatabase::FileExists(GetFilePath()))
        return FailCheck(DBSTATUS_NO_FILE, u"db file not found~");
    CSQLiteDatabase db;
    if (!db.Open(GetFilePath()) ||
        !ProbeStatement(db, FormatW(u"SELECT auth_id FROM %s LIMIT 1", tableName_)))
        return FailCheck(DBSTATUS_BAD_AUTH_TABLE, u"Load RSSAuthInfo table error~");
    SetStatus(DBSTATUS_OK);
    return true;
}

bool AuthDB::Create() {
    // Create works only after a Check that failed. A status of DBSTATUS_OK, or one never set by
    // Check, makes it refuse.
    if (GetStatus() != DBSTATUS_NO_FILE && GetStatus() != DBSTATUS_BAD_AUTH_TABLE)
        return false;
    CreateDirectoryTree(GetFolder());
    CSQLiteDatabase db;
    if (!db.Open(GetFilePath()))
        return false;
    return CreateAuthTable(db);
}

bool AuthDB::CreateAuthTable(CSQLiteDatabase& db) {
    // One commit for the table and its indexes.
    CSQLiteTransaction transaction(db);
    // The auth_zen and auth_koulin columns are the blobs that RunWithCiphertext writes and
    // RowBytes reads. The AUTOINCREMENT key supplies the record ids.
    db.Execute(FormatW(u"CREATE TABLE %s( auth_id integer PRIMARY KEY AUTOINCREMENT, auth_type integer, "
                       u"auth_tag text NOT NULL, auth_zen blob, auth_koulin blob, auth_reserve1 integer, "
                       u"auth_reserve2 integer, auth_reserve3 text)",
                       tableName_));
    db.Execute(FormatW(u"CREATE INDEX idx_rss_authinfo_type ON %s(auth_type)", tableName_));
    const bool made =
        IsSqliteOk(db.Execute(FormatW(u"CREATE INDEX idx_rss_authinfo_tag ON %s(auth_tag)", tableName_)));
    // The answer rests on the tag index statement and the commit. When the transaction never
    // became active, nothing is committed here and the result is that statement's alone.
    return (!transaction.IsActive() || transaction.Commit()) && made;
}

std::u16string AuthDB::KeyCondition(const AuthInfo& auth) const {
    // Tags are compared exactly as stored: no trimming, no case folding.
    return FormatW(u"auth_tag='%s' AND auth_type=%d", EscapeSqlQuotes(auth.GetTag()), auth.GetType());
}

std::u16string AuthDB::RowCondition(const AuthInfo& auth) const {
    // A record id of 0 or below marks an object that has no row yet, so it is matched by tag and
    // type instead.
    return auth.GetRecordId() >= 1 ? FormatW(u"auth_id=%d", auth.GetRecordId()) : KeyCondition(auth);
}

void AuthDB::RunWithCiphertext(const std::u16string& statement, const AuthInfo& auth) {
    // A cipher that failed leaves no usable ciphertext; storing whatever is there would keep a
    // credential that can never be read back, so the save fails instead.
    if (!auth.HasCiphertext())
        throw DBException(u"no ciphertext~");
    const auto& user = auth.GetEncryptedUserName();
    const auto& password = auth.GetEncryptedPassword();
    // The order of the parameters follows the placeholders: the user name goes to auth_zen and the
    // password to auth_koulin.
    const std::array<CVariant, 2> params = {MakeBlobVariant(user.size(), user.data()),
                                            MakeBlobVariant(password.size(), password.data())};
    if (!IsSqliteOk(
            GetConnection().Execute(statement, nullptr, static_cast<int>(params.size()), params.data())))
        throw DBException(std::u16string(DB_ERROR_TEXT));
}

bool AuthDB::InsertAuth(AuthInfo& auth) {
    return CatchDBErrors(u"InsertAuth", false, [&] {
        RunWithCiphertext(
            FormatW(u"INSERT INTO %s(auth_type, auth_tag, auth_zen, auth_koulin) VALUES ( %d, '%s', ?, ?)",
                    tableName_, auth.GetType(), EscapeSqlQuotes(auth.GetTag())),
            auth);
        // The record id changes only after the insert succeeded.
        auth.SetRecordId(static_cast<int32_t>(GetConnection().GetLastInsertRowId()));
        return true;
    });
}

bool AuthDB::UpdateAuth(AuthInfo& auth) {
    return CatchDBErrors(u"UpdateAuth", false, [&] {
        RunWithCiphertext(
            FormatW(u"UPDATE %s SET auth_type=%d, auth_tag='%s', auth_zen=?, auth_koulin=? WHERE auth_id=%d",
                    tableName_, auth.GetType(), EscapeSqlQuotes(auth.GetTag()), auth.GetRecordId()),
            auth);
        return true;
    });
}

bool AuthDB::DeleteAuth(AuthInfo& auth) {
    return CatchDBErrors(u"DeleteAuth", false, [&] {
        // A statement that matched no rows still reaches this line, so it reports true.
        Run(FormatW(u"DELETE FROM %s WHERE %s", tableName_, RowCondition(auth)));
        return true;
    });
}

int32_t AuthDB::FindAuthId(AuthInfo& auth) {
    return CatchDBErrors(u"FindAuthId", 0, [&] {
        CSQLiteRecordSet records;
        // KeyCondition ignores the record id, so an object whose id is 0 still finds its stored
        // row.
        Run(FormatW(u"SELECT auth_id FROM %s WHERE %s LIMIT 1", tableName_, KeyCondition(auth)), &records);
        return records.GetRowCount() > 0 ? RowInt(records, u"auth_id") : 0;
    });
}

namespace {

// The current row into the object; false when its ciphertext is NULL, short or damaged: no
// credential.
bool ReadAuthRow(const CSQLiteRecordSet& records, AuthInfo& auth) {
    // Id, type and tag are filled before the ciphertext is checked, so a false answer still leaves
    // them set on the object.
    auth.SetRecordId(RowInt(records, u"auth_id"));
    auth.SetType(RowInt(records, u"auth_type"));
    auth.SetTag(RowText(records, u"auth_tag"));
    const bool user = auth.SetEncryptedUserName(RowBytes(records, u"auth_zen"));
    // Both fields are decrypted even when the first one fails, because each call runs in its own
    // statement.
    const bool password = auth.SetEncryptedPassword(RowBytes(records, u"auth_koulin"));
    return user && password;
}

} // namespace

bool AuthDB::LoadAuth(AuthInfo& auth) {
    return CatchDBErrors(u"LoadAuth", false, [&] {
        CSQLiteRecordSet records;
        // With rows ordered by auth_id, the row that is read is the oldest one for the tag.
        Run(FormatW(u"SELECT * FROM %s WHERE %s ORDER BY auth_id", tableName_, RowCondition(auth)), &records);
        if (records.GetRowCount() == 0)
            throw DBException(u"NO Records");
        if (!ReadAuthRow(records, auth))
            throw DBException(u"no credential~");
        return true;
    });
}

bool AuthDB::LoadAuths(int32_t type, HandleList& handles) {
    return CatchDBErrors(u"LoadAuths", false, [&] {
        CSQLiteRecordSet records;
        Run(FormatW(u"SELECT * FROM %s WHERE auth_type=%d ORDER BY auth_id", tableName_, type), &records);
        // As LoadAuth answers for a tag: from its first row only.
        std::unordered_set<std::u16string> seen;
        for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
            auto auth = std::make_unique<AuthInfo>();
            // The tag is marked as seen before its row is read. If the first row of a tag does not
            // decrypt, the later rows of that tag are skipped, just as LoadAuth would answer only
            // from that first row.
            if (seen.insert(RowText(records, u"auth_tag")).second && ReadAuthRow(records, *auth))
                handles.push_back(auth.release()->GetHandle()); // the pool holds it from here on
        }
        return true;
    });
}
