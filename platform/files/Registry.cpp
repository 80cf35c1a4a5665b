/*
 * Keeps the platform registry in an SQLite database in the device state folder, with one table of
 * keys and one of values. Keys are matched by a lower-cased path, and values by a lower-cased name
 * within a key. Every registry call goes through WithKey: under the store's process-wide mutex it
 * resolves the handle, gets the connection (reopened after a fork or a change of device root), and
 * runs its body in one transaction that commits only on success. Open handles are heap KeyRef
 * objects owned by the store and released by RegCloseKey. The dword and string helpers at the end
 * open a key, make one query or write, and close it again.
 */
#include "platform/files/Registry.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/text/Text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Sent to the device with a fresh registry: the platform generation that the reader checks for.
constexpr std::u16string_view kDeviceAku = u".5.3.0";

// `root` is the predefined root's index (0 to 3). An empty `path` is the root key itself.
struct KeyRef {
    int root = 0;
    std::u16string path; // as created, components joined by "\"
    std::u16string fold; // lower-cased, for matching
};

std::optional<int> PredefinedRoot(HKEY key) {
    const auto value = reinterpret_cast<uintptr_t>(key);
    // Handle values 0x80000000 to 0x80000003 map to root indexes 0 to 3 and need no table entry.
    if (value >= 0x80000000u && value <= 0x80000003u)
        return static_cast<int>(value - 0x80000000u);
    return std::nullopt;
}

std::u16string JoinPath(std::u16string_view base, LPCWSTR subKey) {
    std::u16string path(base);
    // Empty components are dropped, so base "A" with sub-key "\B\\C\" gives "A\B\C", and a null
    // sub-key gives the base unchanged.
    std::u16string_view rest = subKey ? std::u16string_view(subKey) : std::u16string_view();
    while (!rest.empty()) {
        const auto sep = rest.find(u'\\');
        const auto part = rest.substr(0, sep);
        if (!part.empty()) {
            if (!path.empty())
                path += u'\\';
            path += part;
        }
        if (sep == std::u16string_view::npos)
            break;
        rest.remove_prefix(sep + 1);
    }
    return path;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    Statement& Bind(int i, int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& Bind(int i, std::u16string_view s) {
        const std::string utf8 = WideToUtf8(s);
        // SQLITE_TRANSIENT makes SQLite copy the text, because the UTF-8 buffer dies when Bind
        // returns.
        sqlite3_bind_text(stmt_, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int i, const BYTE* data, DWORD bytes) {
        // Zero bytes still bind a non-null pointer, which stores an empty blob rather than NULL in
        // the NOT NULL data column.
        sqlite3_bind_blob(stmt_, i, bytes ? data : reinterpret_cast<const BYTE*>(""), static_cast<int>(bytes),
                          SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::u16string Text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? Utf8ToWide(std::string_view(p, sqlite3_column_bytes(stmt_, col))) : std::u16string();
    }
    std::string_view Blob(int col) const {
        const void* p = sqlite3_column_blob(stmt_, col);
        const int n = sqlite3_column_bytes(stmt_, col);
        // SQLite returns null for an empty blob, which becomes an empty view.
        return p ? std::string_view(static_cast<const char*>(p), n) : std::string_view();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

LONG FromSqlite(int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    // The low byte strips extended result codes, so every busy or locked variant becomes
    // ERROR_BUSY.
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        return ERROR_BUSY;
    return ERROR_BADDB;
}

// One connection per process, used under one lock; one transaction per registry call.
class RegistryStore {
public:
    ~RegistryStore() {
        // A connection inherited over fork is left alone in the child.
        if (db_ && pid_ == ::getpid())
            sqlite3_close(db_);
    }

    std::mutex& Mutex() { return mutex_; }

    // The connection for the current device root (reopened after a fork or a change of root).
    sqlite3* Connection(LONG& error) {
        const std::string path = (GetDeviceStateFolder() / "registry.db").string();
        // The path is recomputed on every call, so a change of the device state folder switches
        // databases.
        if (db_ && (pid_ != ::getpid() || path != path_)) {
            // A connection inherited over fork must not be used or closed in the child.
            if (pid_ == ::getpid())
                sqlite3_close(db_);
            db_ = nullptr;
        }
        if (!db_) {
            sqlite3* db = nullptr;
            MakePrivateFile(path);
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
                SQLITE_OK) {
                sqlite3_close(db);
                error = ERROR_BADDB;
                return nullptr;
            }
            // Other processes holding the database lock are waited on for up to 20 seconds, and
            // WAL lets readers continue while one process writes.
            sqlite3_busy_timeout(db, 20000);
            sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                         nullptr);
            db_ = db;
            path_ = path;
            pid_ = ::getpid();
            // On a schema failure the connection is dropped again, so the next call tries afresh.
            if (LONG rc = CreateSchema(); rc != ERROR_SUCCESS) {
                sqlite3_close(db_);
                db_ = nullptr;
                error = rc;
                return nullptr;
            }
        }
        error = ERROR_SUCCESS;
        return db_;
    }

    HKEY AddHandle(KeyRef ref) {
        auto owned = std::make_unique<KeyRef>(std::move(ref));
        // The handle is the KeyRef's address; callers hold Mutex() while adding or removing.
        HKEY handle = reinterpret_cast<HKEY>(owned.get());
        handles_.emplace(handle, std::move(owned));
        return handle;
    }

    bool RemoveHandle(HKEY key) { return handles_.erase(key) > 0; }

    std::optional<KeyRef> Resolve(HKEY key) const {
        if (auto root = PredefinedRoot(key))
            return KeyRef{*root, {}, {}};
        const auto it = handles_.find(key);
        if (it == handles_.end())
            return std::nullopt;
        return *it->second;
    }

private:
    LONG CreateSchema();

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string path_;
    pid_t pid_ = 0;
    std::map<HKEY, std::unique_ptr<KeyRef>> handles_;
};

RegistryStore& Store() {
    // A function-local static, built on first use with thread-safe initialisation.
    static RegistryStore store;
    return store;
}

class Transaction {
public:
    Transaction(sqlite3* db, bool write) : db_(db) {
        // BEGIN IMMEDIATE takes the write lock at the start, so a writer does not fail midway on a
        // lock held by another writer.
        rc_ = sqlite3_exec(db_, write ? "BEGIN IMMEDIATE;" : "BEGIN;", nullptr, nullptr, nullptr);
        open_ = rc_ == SQLITE_OK;
    }
    ~Transaction() {
        // A transaction that was not committed, whether after an error or an early return, is
        // rolled back here.
        if (open_)
            sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    LONG Begun() const { return FromSqlite(rc_); }
    LONG Commit() {
        const int rc = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            open_ = false;
        return FromSqlite(rc);
    }

private:
    sqlite3* db_;
    int rc_ = SQLITE_OK;
    bool open_ = false;
};

// Key id of (root, fold), or 0 when the key does not exist. The root key always exists.
int64_t FindKey(sqlite3* db, int root, std::u16string_view fold) {
    Statement st(db, "SELECT id FROM reg_keys WHERE root=?1 AND fold=?2");
    st.Bind(1, root).Bind(2, fold);
    // 0 works as "none" because SQLite starts rowids of a new table at 1.
    return st.Step() == SQLITE_ROW ? st.Int(0) : 0;
}

bool KeyExists(sqlite3* db, const KeyRef& ref) {
    // Root keys exist even before they have a row.
    return ref.path.empty() || FindKey(db, ref.root, ref.fold) != 0;
}

// Creates the key and every key above it; returns its id (0 on failure).
int64_t EnsureKey(sqlite3* db, int root, std::u16string_view path, bool* created) {
    if (created)
        *created = false;
    int64_t id = 0;
    size_t end = 0;
    while (true) {
        // Each pass looks up one prefix, starting with the empty root key. "A\B\C" checks "", "A",
        // "A\B" and "A\B\C", inserting whichever are missing. An empty path stops after the root.
        const std::u16string_view prefix = path.substr(0, end);
        const std::u16string fold = MakeLower(prefix);
        id = FindKey(db, root, fold);
        if (id == 0) {
            Statement ins(db, "INSERT INTO reg_keys(root, path, fold) VALUES(?1, ?2, ?3)");
            ins.Bind(1, root).Bind(2, prefix).Bind(3, fold);
            if (ins.Step() != SQLITE_DONE)
                return 0;
            id = sqlite3_last_insert_rowid(db);
            // `created` reports only the last component, so opening "A\B" when just "A" was new
            // still gives REG_OPENED_EXISTING_KEY.
            if (created && end == path.size())
                *created = true;
        }
        if (end == path.size())
            return id;
        const auto sep = path.find(u'\\', end + 1);
        end = sep == std::u16string_view::npos ? path.size() : sep;
    }
}

LONG SetValue(sqlite3* db, int64_t keyId, std::u16string_view name, DWORD type, const BYTE* data,
              DWORD bytes) {
    // A value written again keeps the spelling of its first name.
    Statement st(db, "INSERT INTO reg_values(key_id, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                     "ON CONFLICT(key_id, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    st.Bind(1, keyId)
        .Bind(2, name)
        .Bind(3, MakeLower(name))
        .Bind(4, static_cast<int64_t>(type))
        .BindBlob(5, data, bytes);
    return FromSqlite(st.Step());
}

LONG RegistryStore::CreateSchema() {
    Transaction txn(db_, true);
    if (LONG rc = txn.Begun(); rc != ERROR_SUCCESS)
        return rc;
    Statement version(db_, "PRAGMA user_version");
    if (version.Step() != SQLITE_ROW)
        return ERROR_BADDB;
    if (version.Int(0) >= 1)
        return ERROR_SUCCESS;
    const char* schema =
        "CREATE TABLE IF NOT EXISTS reg_keys(id INTEGER PRIMARY KEY, root INTEGER NOT NULL, "
        "path TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(root, fold));"
        "CREATE TABLE IF NOT EXISTS reg_values(id INTEGER PRIMARY KEY, key_id INTEGER NOT NULL, "
        "name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, "
        "UNIQUE(key_id, fold));"
        "PRAGMA user_version=1;";
    if (int rc = sqlite3_exec(db_, schema, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return FromSqlite(rc);
    // The schema and the seeded value share one write transaction, so a failure leaves neither
    // behind and two processes cannot both seed.
    const int64_t versions = EnsureKey(db_, 2, u"System\\Versions", nullptr);
    std::u16string aku(kDeviceAku);
    // Root index 2 is used. The size counts the terminating zero: n characters take (n + 1) * 2
    // bytes.
    if (versions == 0 || SetValue(db_, versions, u"Aku", REG_SZ, reinterpret_cast<const BYTE*>(aku.c_str()),
                                  static_cast<DWORD>((aku.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
        return ERROR_BADDB;
    return txn.Commit();
}

// Runs `body(db, ref)` for an open key inside one transaction, under the process lock.
template <class Body> LONG WithKey(HKEY key, bool write, Body&& body) {
    RegistryStore& store = Store();
    std::lock_guard lock(store.Mutex());
    // The handle is checked before the connection is opened, so a bad handle costs no database
    // work.
    const auto ref = store.Resolve(key);
    if (!ref)
        return ERROR_INVALID_HANDLE;
    LONG rc = ERROR_SUCCESS;
    sqlite3* db = store.Connection(rc);
    if (!db)
        return rc;
    Transaction txn(db, write);
    if (rc = txn.Begun(); rc != ERROR_SUCCESS)
        return rc;
    // A body that fails returns before Commit, and the transaction's destructor rolls its changes
    // back.
    rc = body(db, *ref);
    if (rc != ERROR_SUCCESS)
        return rc;
    return txn.Commit();
}

std::u16string_view ValueName(LPCWSTR name) {
    return name ? std::u16string_view(name) : std::u16string_view();
}

// Copies `bytes` out as the query calls do: size only, too small, or the data.
LONG CopyOut(std::string_view bytes, BYTE* data, DWORD* dataBytes) {
    if (!dataBytes)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD size = static_cast<DWORD>(bytes.size());
    const DWORD room = *dataBytes;
    *dataBytes = size;
    if (!data)
        return ERROR_SUCCESS;
    // On ERROR_MORE_DATA *dataBytes already holds the size needed and nothing is copied.
    if (room < size)
        return ERROR_MORE_DATA;
    if (size)
        std::memcpy(data, bytes.data(), size);
    return ERROR_SUCCESS;
}

} // namespace

LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, void*, HKEY* result,
                    DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef opened;
    bool created = false;
    const LONG rc = WithKey(key, true, [&](sqlite3* db, const KeyRef& base) -> LONG {
        // A handle whose key was deleted by another handle reports ERROR_KEY_DELETED.
        if (!KeyExists(db, base))
            return ERROR_KEY_DELETED;
        opened.root = base.root;
        opened.path = JoinPath(base.path, subKey);
        opened.fold = MakeLower(opened.path);
        return EnsureKey(db, opened.root, opened.path, &created) ? ERROR_SUCCESS : ERROR_BADDB;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    // The handle is added only after the transaction committed, so a failed call leaves no handle
    // behind.
    std::lock_guard lock(Store().Mutex());
    *result = Store().AddHandle(std::move(opened));
    return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef opened;
    const LONG rc = WithKey(key, false, [&](sqlite3* db, const KeyRef& base) -> LONG {
        if (!KeyExists(db, base))
            return ERROR_KEY_DELETED;
        opened.root = base.root;
        opened.path = JoinPath(base.path, subKey);
        opened.fold = MakeLower(opened.path);
        // This runs in a read transaction and writes nothing; a missing key is
        // ERROR_FILE_NOT_FOUND.
        return KeyExists(db, opened) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    std::lock_guard lock(Store().Mutex());
    *result = Store().AddHandle(std::move(opened));
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (PredefinedRoot(key))
        return ERROR_SUCCESS;
    std::lock_guard lock(Store().Mutex());
    return Store().RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* dataBytes) {
    return WithKey(key, false, [&](sqlite3* db, const KeyRef& ref) -> LONG {
        Statement st(db, "SELECT v.type, v.data FROM reg_values v JOIN reg_keys k ON v.key_id = k.id "
                         "WHERE k.root=?1 AND k.fold=?2 AND v.fold=?3");
        // A null name queries the empty-named value.
        st.Bind(1, ref.root).Bind(2, ref.fold).Bind(3, MakeLower(ValueName(name)));
        if (st.Step() != SQLITE_ROW)
            return KeyExists(db, ref) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        if (type)
            *type = static_cast<DWORD>(st.Int(0));
        return CopyOut(st.Blob(1), data, dataBytes);
    });
}

LONG RegSetValueEx(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD dataBytes) {
    if (!data && dataBytes)
        return ERROR_INVALID_PARAMETER;
    return WithKey(key, true, [&](sqlite3* db, const KeyRef& ref) -> LONG {
        if (!KeyExists(db, ref))
            return ERROR_KEY_DELETED;
        // The key is known to exist, so this mostly fetches its id; for a root key that has no row
        // yet it inserts one.
        const int64_t id = EnsureKey(db, ref.root, ref.path, nullptr);
        return id ? SetValue(db, id, ValueName(name), type, data, dataBytes) : ERROR_BADDB;
    });
}

LONG RegDeleteValue(HKEY key, LPCWSTR name) {
    return WithKey(key, true, [&](sqlite3* db, const KeyRef& ref) -> LONG {
        // A root key without a row has no values, so KeyExists turns that case into
        // ERROR_FILE_NOT_FOUND.
        const int64_t id = FindKey(db, ref.root, ref.fold);
        if (id == 0)
            return KeyExists(db, ref) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        Statement st(db, "DELETE FROM reg_values WHERE key_id=?1 AND fold=?2");
        st.Bind(1, id).Bind(2, MakeLower(ValueName(name)));
        if (LONG rc = FromSqlite(st.Step()); rc != ERROR_SUCCESS)
            return rc;
        // sqlite3_changes tells whether the delete found the value.
        return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKey(HKEY key, LPCWSTR subKey) {
    return WithKey(key, true, [&](sqlite3* db, const KeyRef& base) -> LONG {
        const std::u16string path = JoinPath(base.path, subKey);
        // An empty joined path names the root key.
        if (path.empty())
            return ERROR_ACCESS_DENIED; // a root key stays
        const std::u16string fold = MakeLower(path);
        if (FindKey(db, base.root, fold) == 0)
            return ERROR_FILE_NOT_FOUND;
        // The key and everything below it: folds equal to it or starting with it and "\"
        // ("]" is the character after "\", so the range holds exactly the sub-keys).
        const char* where = "root=?1 AND (fold=?2 OR (fold>=?3 AND fold<?4))";
        const std::string values =
            std::string("DELETE FROM reg_values WHERE key_id IN (SELECT id FROM reg_keys WHERE ") + where +
            ")";
        const std::string keys = std::string("DELETE FROM reg_keys WHERE ") + where;
        for (const std::string& sql : {values, keys}) {
            Statement st(db, sql.c_str());
            // For fold "a\b" the range ["a\b\", "a\b]") takes "a\b\c" but not "a\bc", since 'c'
            // sorts above ']'. Values go first because their subquery needs the key rows that the
            // second statement removes.
            st.Bind(1, base.root).Bind(2, fold).Bind(3, fold + u"\\").Bind(4, fold + u"]");
            if (LONG rc = FromSqlite(st.Step()); rc != ERROR_SUCCESS)
                return rc;
        }
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*, DWORD* type, BYTE* data,
                  DWORD* dataBytes) {
    if (!name || !nameChars)
        return ERROR_INVALID_PARAMETER;
    return WithKey(key, false, [&](sqlite3* db, const KeyRef& ref) -> LONG {
        const int64_t id = FindKey(db, ref.root, ref.fold);
        if (id == 0)
            return KeyExists(db, ref) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
        Statement st(db,
                     "SELECT name, type, data FROM reg_values WHERE key_id=?1 ORDER BY id LIMIT 1 OFFSET ?2");
        st.Bind(1, id).Bind(2, static_cast<int64_t>(index));
        if (st.Step() != SQLITE_ROW)
            return ERROR_NO_MORE_ITEMS;
        const std::u16string found = st.Text(0);
        // The buffer must hold the terminator too. For a three-character name, *nameChars of 3
        // returns ERROR_MORE_DATA with 3, and 4 copies the name with its zero.
        if (*nameChars <= found.size()) {
            *nameChars = static_cast<DWORD>(found.size());
            return ERROR_MORE_DATA;
        }
        std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
        *nameChars = static_cast<DWORD>(found.size());
        if (type)
            *type = static_cast<DWORD>(st.Int(1));
        return CopyOut(st.Blob(2), data, dataBytes);
    });
}

namespace {

struct OpenedKey {
    // Closes the key when it goes out of scope, so every return of the helpers below releases its
    // handle.
    HKEY key = nullptr;
    OpenedKey() = default;
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey() {
        if (key)
            RegCloseKey(key);
    }
};

bool OpenForReading(HKEY root, std::u16string_view key, OpenedKey& opened) {
    return RegOpenKeyEx(root, std::u16string(key).c_str(), 0, KEY_READ, &opened.key) == ERROR_SUCCESS;
}

bool OpenForWriting(HKEY root, std::u16string_view key, OpenedKey& opened) {
    // Writing creates any missing keys of the path.
    return RegCreateKeyEx(root, std::u16string(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                          nullptr, &opened.key, nullptr) == ERROR_SUCCESS;
}

} // namespace

bool RegReadDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD& value) {
    OpenedKey opened;
    if (!OpenForReading(root, key, opened))
        return false;
    // Only up to four bytes fit, so a longer value gives ERROR_MORE_DATA and false.
    DWORD read = 0, bytes = sizeof read;
    if (RegQueryValueEx(opened.key, std::u16string(name).c_str(), nullptr, nullptr,
                        reinterpret_cast<BYTE*>(&read), &bytes) != ERROR_SUCCESS)
        return false;
    value = read;
    return true;
}

bool RegReadString(HKEY root, std::u16string_view key, std::u16string_view name, std::u16string& value,
                   DWORD maxChars) {
    OpenedKey opened;
    if (maxChars == 0 || !OpenForReading(root, key, opened))
        return false;
    // `maxChars` counts the terminator, and the zero-filled buffer ends the search below when the
    // value is shorter.
    std::vector<char16_t> buffer(maxChars, u'\0');
    DWORD bytes = maxChars * sizeof(char16_t);
    if (RegQueryValueEx(opened.key, std::u16string(name).c_str(), nullptr, nullptr,
                        reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS)
        return false;
    // `stored` marks the end of the bytes the query wrote.
    const auto stored = buffer.begin() + bytes / sizeof(char16_t);
    const auto end = std::find(buffer.begin(), stored, u'\0');
    // A text that fills the whole buffer without its terminator was cut off.
    if (end == buffer.end())
        return false;
    value.assign(buffer.begin(), end);
    return true;
}

bool RegWriteDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD value) {
    OpenedKey opened;
    return OpenForWriting(root, key, opened) &&
           RegSetValueEx(opened.key, std::u16string(name).c_str(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

bool RegWriteString(HKEY root, std::u16string_view key, std::u16string_view name, std::u16string_view value) {
    OpenedKey opened;
    const std::u16string text(value);
    // The stored size includes the terminating zero, matching what RegReadString searches for.
    return OpenForWriting(root, key, opened) &&
           RegSetValueEx(opened.key, std::u16string(name).c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}
