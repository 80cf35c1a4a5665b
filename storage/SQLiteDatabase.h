// One SQLite connection on a database file of the device, and the one statement entry point of
// the stores.
#pragma once

#include "platform/kernel/OleAuto.h"
#include "storage/SQLiteRecordSet.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A statement that meets a busy or locked database is run again after a pause while fewer than
// this many milliseconds have passed since the call began.
constexpr DWORD BUSY_RETRY_WINDOW_MS = 3000;

// 0 (ok), 100 (row) and 101 (done) are success; every other result code is failure.
bool IsSqliteOk(int result);

// A value bound to one ? parameter: a whole number or a text.
using SqlValue = std::variant<int64_t, std::u16string>;
// The same without a copy: a whole number or a view of a text that its owner keeps unchanged
// until the statement has run.
using SqlArg = std::variant<int64_t, std::u16string_view>;

// A blob parameter holding a copy of the bytes.
CVariant MakeBlobVariant(size_t length, const BYTE* bytes);

class CSQLiteDatabase {
public:
    CSQLiteDatabase() = default;
    CSQLiteDatabase(const CSQLiteDatabase&) = delete;
    CSQLiteDatabase& operator=(const CSQLiteDatabase&) = delete;
    // Closes a connection its owner left open.
    ~CSQLiteDatabase();

    // Opens (and creates) the database file at the device path. A file that is not a database
    // is deleted and gives false, so that a repair can recreate it. An open connection is closed
    // first. Commits go to a write-ahead log that is synced at every commit: one sync per commit
    // instead of the rollback journal's several, and a committed change survives a power cut.
    bool Open(std::u16string_view path);
    // Closes the connection; a second close, or a close without an open, is harmless.
    void Close();

    // The stores made at start-up. While a creation runs (on the database worker; nothing else
    // writes meanwhile), a file that was empty when a connection opened it is written without any
    // sync, by every connection of the creation: its schema is all it holds. EndCreation then
    // makes each such file durable with one sync, before anything else can commit to it, and the
    // connections still open on one sync every commit from then on. Not nested.
    static void BeginCreation();
    static void EndCreation();
    // Begin and end of a creation for one scope.
    struct CreationScope {
        CreationScope() { BeginCreation(); }
        ~CreationScope() { EndCreation(); }
        CreationScope(const CreationScope&) = delete;
        CreationScope& operator=(const CreationScope&) = delete;
    };
    bool IsOpen() const { return db_ != nullptr; }
    const std::u16string& GetPath() const { return path_; }

    int64_t GetLastInsertRowId() const;
    // True while a transaction is open on the connection (also false when a statement's error
    // rolled it back).
    bool IsInTransaction() const;
    static bool FileExists(std::u16string_view path);
    // Deletes a database file with the write-ahead log and its index beside it: a log left
    // behind would be read into a new file of the same name. False when the file stays.
    static bool DeleteFiles(std::u16string_view path);

    // Runs one statement and returns its SQLite result code. The first word picks the call:
    // INSERT and UPDATE run prepared with the parameters bound (byte arrays as blobs, NULL as
    // NULL, anything else as text), SELECT fills the record set (which is cleared first), "BEGIN;"
    // runs as "BEGIN IMMEDIATE;", and anything else runs as plain SQL text without parameters.
    // A busy or locked result is retried after 200 ms plus a pseudo-random 0-32767 ms while fewer
    // than BUSY_RETRY_WINDOW_MS have passed. On a closed connection the result is SQLITE_MISUSE.
    int Execute(std::u16string_view statement, CSQLiteRecordSet* records = nullptr, int paramCount = 0,
                const VARIANT* params = nullptr);
    // Runs one statement with `values` bound to its ? parameters in order (numbers as integers,
    // texts as texts), retried like Execute; its rows, if any, fill `records` (cleared first). The
    // statement is prepared once per connection and kept for the next call with the same text, so
    // row writes and look-ups in a loop neither re-parse SQL nor carry their values through it.
    int ExecuteBound(std::u16string_view statement, std::span<const SqlValue> values,
                     CSQLiteRecordSet* records = nullptr);
    // The same with views of the values: a row write binds the texts where they are.
    int ExecuteBound(std::u16string_view statement, std::span<const SqlArg> values,
                     CSQLiteRecordSet* records = nullptr);

private:
    // Runs `run` again after a pause while it meets a busy or locked database (see Execute).
    template <class Run> int RetryWhileBusy(Run run);
    int RunOnce(std::u16string_view statement, CSQLiteRecordSet* records, int paramCount,
                const VARIANT* params);
    int RunWithParams(std::u16string_view statement, int paramCount, const VARIANT* params);
    int RunQuery(std::u16string_view statement, CSQLiteRecordSet* records, int paramCount,
                 const VARIANT* params);
    int RunText(const std::string& sql);
    // Prepares the statement and binds the parameters; `keep` holds the converted texts until
    // the statement is finalized.
    int Prepare(std::u16string_view statement, int paramCount, const VARIANT* params, sqlite3_stmt** stmt,
                std::vector<CVariant>& keep);

    sqlite3_stmt* CachedStatement(std::u16string_view statement, int& result);
    int RunBound(std::u16string_view statement, std::span<const SqlArg> values, CSQLiteRecordSet* records);
    // Binds text parameter `at` (from 1; utf8_ holds a buffer for it), as UTF-8 where that stores
    // the same bytes.
    int BindText(sqlite3_stmt* stmt, int at, std::u16string_view text);
    // Steps the statement to its end, filling `out` with its rows; the last step's result.
    static int ReadRows(sqlite3_stmt* stmt, CSQLiteRecordSet& out);
    void FinalizeCached();

    sqlite3* db_ = nullptr;
    // Looked up by the caller's text as it stands, without a copy of it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
    };
    std::unordered_map<std::u16string, sqlite3_stmt*, TextHash, std::equal_to<>> cached_;
    // The UTF-8 forms of the texts bound last, one buffer per parameter, reused from run to run.
    std::vector<std::string> utf8_;
    std::u16string path_;
    DWORD startTick_ = 0;
};
