// The stored feed-site credentials: one row per (tag, type) in "RSSAuthInfo" of "RSS.db", holding
// only the ciphertext that AuthInfo made. Runs on the database worker only.
#pragma once

#include "storage/Data.h"
#include "storage/DataDB.h"

class AuthInfo;

class AuthDB : public DataDB {
public:
    AuthDB() = default;

    // DBSTATUS_NO_FILE without "RSS.db", DBSTATUS_BAD_AUTH_TABLE when the table cannot be read.
    bool Check() override;
    // Creates the table and its indexes after either failure of the check.
    bool Create() override;
    void BuildPath() override;

    // Each gives false (FindAuthId: 0) when its statement fails; nothing escapes.
    // A new row; the object's record id becomes its row id. Refused without usable ciphertext.
    bool InsertAuth(AuthInfo& auth);
    // The row of the object's record id. Refused without usable ciphertext.
    bool UpdateAuth(AuthInfo& auth);
    // By record id when it is 1 or more, else by (tag, type); true also when no row matched.
    bool DeleteAuth(AuthInfo& auth);
    // The row id stored for the object's (tag, type); 0 when none.
    int32_t FindAuthId(AuthInfo& auth);
    // Fills the object from the row of its record id (1 or more) or (tag, type). False when there
    // is no row, and when the row's ciphertext is missing or does not decrypt: no credential.
    bool LoadAuth(AuthInfo& auth);
    // LoadAuth of every tag of the type at once: one new object per tag with a credential, put
    // into the pool and its handle appended. False when the statement fails.
    bool LoadAuths(int32_t type, HandleList& handles);

    bool CreateAuthTable(CSQLiteDatabase& db);
    const std::u16string& GetTableName() const { return tableName_; }

private:
    // "auth_tag='...' AND auth_type=..." of the object.
    std::u16string KeyCondition(const AuthInfo& auth) const;
    // By record id when it is 1 or more, else KeyCondition.
    std::u16string RowCondition(const AuthInfo& auth) const;
    // Runs an INSERT or UPDATE with the two ciphertexts bound in order.
    void RunWithCiphertext(const std::u16string& statement, const AuthInfo& auth);

    std::u16string tableName_ = u"RSSAuthInfo";
};
