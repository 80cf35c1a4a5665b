#include "storage/SQLiteDatabase.h"

#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <set>

#include <cstring>
#include <filesystem>

namespace {

enum class StatementKind { Write, Query, Transaction, Text };

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The statement's first word, upper-cased: leading blanks are skipped and the word runs to the
// next blank.
std::u16string FirstWord(std::u16string_view statement) {
    size_t begin = 0;
    while (begin < statement.size() && IsBlank(statement[begin]))
        ++begin;
    size_t end = begin;
    while (end < statement.size() && !IsBlank(statement[end]))
        ++end;
    return MakeUpper(statement.substr(begin, end - begin));
}

StatementKind Classify(const std::u16string& word) {
    if (word == u"INSERT" || word == u"UPDATE")
        return StatementKind::Write;
    if (word == u"SELECT")
        return StatementKind::Query;
    if (word == u"BEGIN;" || word == u"COMMIT;" || word == u"ROLLBACK;")
        return StatementKind::Transaction;
    return StatementKind::Text;
}

bool IsBusy(int result) {
    return result == SQLITE_BUSY || result == SQLITE_LOCKED;
}

// Fills one row value by the column's declared type.
void ReadColumn(sqlite3_stmt* stmt, int column, const std::u16string& type, VARIANT& out) {
    VariantInit(&out);
    if (type == u"blob") {
        const int n = sqlite3_column_bytes(stmt, column);
        const void* bytes = sqlite3_column_blob(stmt, column);
        CVariant blob = MakeBlobVariant(static_cast<size_t>(n), static_cast<const BYTE*>(bytes));
        std::memcpy(static_cast<void*>(&out), static_cast<const VARIANT*>(&blob), sizeof(VARIANT));
        VariantInit(&blob);
        return;
    }
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, column));
    const size_t length =
        text ? static_cast<size_t>(sqlite3_column_bytes16(stmt, column)) / sizeof(char16_t) : 0;
    if (type == u"integer") {
        // Only the low 32 bits are kept, in the 32-bit field of an otherwise empty value.
        out.lVal = static_cast<LONG>(
            static_cast<uint32_t>(WideToInt64(std::u16string_view(text ? text : u"", length))));
        return;
    }
    out.vt = VT_BSTR;
    out.bstrVal = SysAllocStringLen(text ? text : u"", static_cast<UINT>(length));
    if (!out.bstrVal)
        throw std::bad_alloc();
}

sqlite3_file* MainFile(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return nullptr;
    return file;
}

sqlite3_int64 FileSize(sqlite3_file* file) {
    sqlite3_int64 size = -1;
    return file->pMethods->xFileSize(file, &size) == SQLITE_OK ? size : -1;
}

// The creation in progress: the files it made and the connections open on them.
struct Creation {
    std::mutex lock;
    bool running = false;
    std::set<std::string> files;
    std::set<sqlite3*> connections;
};

Creation& TheCreation() {
    static Creation creation;
    return creation;
}

// Whether the connection just opened on `host` takes part in the creation (its file was empty
// or made by it); it is then recorded.
bool JoinCreation(sqlite3* db, const std::string& host, bool empty) {
    Creation& creation = TheCreation();
    std::lock_guard guard(creation.lock);
    if (!creation.running || (!empty && !creation.files.contains(host)))
        return false;
    creation.files.insert(host);
    creation.connections.insert(db);
    return true;
}

void LeaveCreation(sqlite3* db) {
    Creation& creation = TheCreation();
    std::lock_guard guard(creation.lock);
    creation.connections.erase(db);
}

// The length of the text as UTF-8 written to the front of `out` (grown as needed, never
// shrunk here, so a kept buffer is not cleared at every row); nothing when SQLite reads its UTF-16
// otherwise than as the plain text: a lone surrogate, or a first character it takes for a
// byte-order mark. Such a text is bound as it is.
std::optional<size_t> ToBoundUtf8(std::u16string_view text, std::string& out) {
    if (!text.empty() && (text[0] == 0xFEFF || text[0] == 0xFFFE))
        return std::nullopt;
    if (out.size() < text.size() * 3)
        out.resize(text.size() * 3);
    char* to = out.data();
    const char16_t* from = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // Most of a feed's text is ASCII: four characters at a time while it lasts.
        uint64_t four = 0;
        while (n - i >= 4 &&
               (std::memcpy(&four, from + i, sizeof four), (four & 0xFF80FF80FF80FF80ULL) == 0)) {
            for (size_t k = 0; k < 4; ++k)
                to[k] = static_cast<char>(from[i + k]);
            to += 4;
            i += 4;
        }
        if (i == n)
            break;
        char32_t c = from[i++];
        if (c < 0x80) {
            *to++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *to++ = static_cast<char>(0xC0 | (c >> 6));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c >= 0xE000) {
            *to++ = static_cast<char>(0xE0 | (c >> 12));
            *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            if (c >= 0xDC00 || i == n || from[i] < 0xDC00 || from[i] >= 0xE000)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (from[i++] - 0xDC00);
            *to++ = static_cast<char>(0xF0 | (c >> 18));
            *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<size_t>(to - out.data());
}

} // namespace

bool IsSqliteOk(int result) {
    return result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE;
}

CVariant MakeBlobVariant(size_t length, const BYTE* bytes) {
    return CVariant(std::span<const BYTE>(bytes, bytes ? length : 0));
}

CSQLiteDatabase::~CSQLiteDatabase() {
    Close();
}

bool CSQLiteDatabase::Open(std::u16string_view path) {
    Close();
    const std::filesystem::path host = DevicePathToHost(path);
    if (host.empty())
        return false;
    // Stores hold feed credentials and reading history: the file (and with it SQLite's journal,
    // which takes its mode) is for its owner only.
    MakePrivateFile(host);
    sqlite3* db = nullptr;
    int result = sqlite3_open(host.c_str(), &db);
    if (result == SQLITE_OK && db) {
        // The open itself reads nothing: a first read finds a file that is not a database now.
        const int probe = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (probe == SQLITE_NOTADB)
            result = SQLITE_NOTADB;
    } else if (db) {
        result = sqlite3_errcode(db);
    }
    if (result == SQLITE_OK && db) {
        // The log mode stays with the file; a connection that cannot switch now (another one is
        // in a transaction) keeps the rollback journal, which is as safe. A new file holds
        // nothing a journal would have to guard: its first page is written without one and
        // synced once, before any commit can depend on it.
        sqlite3_file* file = MainFile(db);
        const bool empty = file && FileSize(file) == 0;
        const bool creating = JoinCreation(db, host.string(), empty);
        if (empty || creating)
            sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (!creating)
            sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        if (empty && !creating && file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) != SQLITE_OK)
            result = SQLITE_IOERR_FSYNC;
    }
    if (result == SQLITE_OK && db) {
        db_ = db;
        path_ = path;
        return true;
    }
    sqlite3_close(db);
    if (result == SQLITE_NOTADB && FileExists(path))
        DeleteFiles(path);
    return false;
}

void CSQLiteDatabase::Close() {
    if (!db_)
        return;
    FinalizeCached();
    utf8_.clear();
    LeaveCreation(db_);
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void CSQLiteDatabase::BeginCreation() {
    Creation& creation = TheCreation();
    std::lock_guard guard(creation.lock);
    creation.running = true;
}

void CSQLiteDatabase::EndCreation() {
    Creation& creation = TheCreation();
    std::lock_guard guard(creation.lock);
    creation.running = false;
    for (const std::string& host : creation.files) {
        // A connection of its own moves what the log holds into the file and syncs the file once;
        // it must not sync on its own when it closes.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(host.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr,
                         nullptr);
            if (sqlite3_file* file = MainFile(db))
                file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
        }
        sqlite3_close(db);
    }
    for (sqlite3* db : creation.connections)
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    creation.files.clear();
    creation.connections.clear();
}

int64_t CSQLiteDatabase::GetLastInsertRowId() const {
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

bool CSQLiteDatabase::IsInTransaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

bool CSQLiteDatabase::FileExists(std::u16string_view path) {
    return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool CSQLiteDatabase::DeleteFiles(std::u16string_view path) {
    for (const char16_t* suffix : {u"-wal", u"-shm", u"-journal"}) {
        const std::u16string companion = std::u16string(path) + suffix;
        if (FileExists(companion))
            DeleteFile(companion);
    }
    return !FileExists(path) || DeleteFile(path) != FALSE;
}

int CSQLiteDatabase::Execute(std::u16string_view statement, CSQLiteRecordSet* records, int paramCount,
                             const VARIANT* params) {
    return RetryWhileBusy([&] { return RunOnce(statement, records, paramCount, params); });
}

int CSQLiteDatabase::ExecuteBound(std::u16string_view statement, std::span<const SqlValue> values,
                                  CSQLiteRecordSet* records) {
    std::vector<SqlArg> args;
    args.reserve(values.size());
    for (const SqlValue& value : values) {
        if (const auto* number = std::get_if<int64_t>(&value))
            args.emplace_back(*number);
        else
            args.emplace_back(std::u16string_view(std::get<std::u16string>(value)));
    }
    return ExecuteBound(statement, args, records);
}

int CSQLiteDatabase::ExecuteBound(std::u16string_view statement, std::span<const SqlArg> values,
                                  CSQLiteRecordSet* records) {
    return RetryWhileBusy([&] { return RunBound(statement, values, records); });
}

template <class Run> int CSQLiteDatabase::RetryWhileBusy(Run run) {
    if (!db_)
        return SQLITE_MISUSE;
    startTick_ = GetTickCount();
    for (;;) {
        const int result = run();
        if (!IsBusy(result))
            return result;
        Srand15(GetTickCount());
        Sleep(static_cast<DWORD>(Rand15() * 0.002 * 500 + 200));
        if (GetTickCount() - startTick_ >= BUSY_RETRY_WINDOW_MS)
            return result;
    }
}

sqlite3_stmt* CSQLiteDatabase::CachedStatement(std::u16string_view statement, int& result) {
    // A handful of row shapes per store; a bound keeps a caller with ever-new texts from piling up.
    constexpr size_t kMaxCached = 64;
    result = SQLITE_OK;
    if (auto found = cached_.find(statement); found != cached_.end())
        return found->second;
    sqlite3_stmt* stmt = nullptr;
    result =
        sqlite3_prepare16_v3(db_, statement.data(), static_cast<int>(statement.size() * sizeof(char16_t)),
                             SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (!stmt) {
        result = SQLITE_MISUSE; // no statement in the text
        return nullptr;
    }
    if (cached_.size() >= kMaxCached)
        FinalizeCached();
    cached_.emplace(statement, stmt);
    return stmt;
}

int CSQLiteDatabase::BindText(sqlite3_stmt* stmt, int at, std::u16string_view text) {
    // The database holds UTF-8: a text given in UTF-16 is converted by SQLite into a new
    // allocation at every run. Converted here into a kept buffer it costs no allocation.
    std::string& utf8 = utf8_[static_cast<size_t>(at - 1)];
    if (const std::optional<size_t> length = ToBoundUtf8(text, utf8))
        return sqlite3_bind_text(stmt, at, utf8.data(), static_cast<int>(*length), SQLITE_STATIC);
    return sqlite3_bind_text16(stmt, at, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                               SQLITE_STATIC);
}

int CSQLiteDatabase::RunBound(std::u16string_view statement, std::span<const SqlArg> values,
                              CSQLiteRecordSet* records) {
    if (records)
        records->Clear(); // a retried query must not keep the rows of the attempt before
    int result = SQLITE_OK;
    sqlite3_stmt* stmt = CachedStatement(statement, result);
    if (!stmt)
        return result;
    if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt)) != values.size())
        return SQLITE_RANGE;
    // Every buffer before the first bind: a bound one must not move while the others are added.
    if (utf8_.size() < values.size())
        utf8_.resize(values.size());
    for (size_t i = 0; i < values.size() && result == SQLITE_OK; ++i) {
        const int at = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<int64_t>(&values[i])) {
            result = sqlite3_bind_int64(stmt, at, *number);
        } else {
            result = BindText(stmt, at, std::get<std::u16string_view>(values[i]));
        }
    }
    if (result == SQLITE_OK)
        result = records ? ReadRows(stmt, *records) : sqlite3_step(stmt);
    // The statement goes back unbound: it must hold neither a lock nor the caller's texts.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // A long article's buffer is not kept for the short texts that follow.
    constexpr size_t kKeptBuffer = 64 * 1024;
    for (std::string& utf8 : utf8_) {
        if (utf8.size() > kKeptBuffer)
            std::string().swap(utf8);
    }
    return result;
}

void CSQLiteDatabase::FinalizeCached() {
    for (auto& [text, stmt] : cached_)
        sqlite3_finalize(stmt);
    cached_.clear();
}

int CSQLiteDatabase::RunOnce(std::u16string_view statement, CSQLiteRecordSet* records, int paramCount,
                             const VARIANT* params) {
    const std::u16string word = FirstWord(statement);
    switch (Classify(word)) {
    case StatementKind::Write:
        return RunWithParams(statement, paramCount, params);
    case StatementKind::Query:
        return RunQuery(statement, records, paramCount, params);
    case StatementKind::Transaction:
        // Taking the write lock at BEGIN keeps two connections from deadlocking on an upgrade.
        return RunText(WideToAnsi(word == u"BEGIN;" ? u"BEGIN IMMEDIATE;" : word));
    case StatementKind::Text:
        break;
    }
    return RunText(WideToUtf8(statement));
}

int CSQLiteDatabase::RunText(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

int CSQLiteDatabase::Prepare(std::u16string_view statement, int paramCount, const VARIANT* params,
                             sqlite3_stmt** stmt, std::vector<CVariant>& keep) {
    *stmt = nullptr;
    int result = sqlite3_prepare16_v2(db_, statement.data(),
                                      static_cast<int>(statement.size() * sizeof(char16_t)), stmt, nullptr);
    if (result != SQLITE_OK)
        return result;
    if (!*stmt)
        return SQLITE_MISUSE; // no statement in the text
    keep.reserve(static_cast<size_t>(paramCount > 0 ? paramCount : 0));
    for (int i = 0; i < paramCount && params; ++i) {
        const VARIANT& p = params[i];
        if (p.vt == (VT_ARRAY | VT_UI1)) {
            const SAFEARRAY* array = p.parray;
            static const BYTE none = 0;
            result =
                sqlite3_bind_blob(*stmt, i + 1, array ? array->pvData : &none,
                                  array ? static_cast<int>(array->rgsabound[0].cElements) : 0, SQLITE_STATIC);
        } else if (p.vt == VT_NULL) {
            result = sqlite3_bind_null(*stmt, i + 1);
        } else {
            CVariant& text = keep.emplace_back();
            result =
                VariantChangeType(&text, &p, 0, VT_BSTR) == S_OK
                    ? sqlite3_bind_text16(*stmt, i + 1, text.bstrVal ? text.bstrVal : u"",
                                          static_cast<int>(SysStringByteLen(text.bstrVal)), SQLITE_STATIC)
                    : SQLITE_MISMATCH;
        }
        if (result != SQLITE_OK) {
            sqlite3_finalize(*stmt);
            *stmt = nullptr;
            return result;
        }
    }
    return SQLITE_OK;
}

int CSQLiteDatabase::RunWithParams(std::u16string_view statement, int paramCount, const VARIANT* params) {
    sqlite3_stmt* stmt = nullptr;
    std::vector<CVariant> keep;
    if (const int result = Prepare(statement, paramCount, params, &stmt, keep); result != SQLITE_OK)
        return result;
    const int result = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return result;
}

int CSQLiteDatabase::RunQuery(std::u16string_view statement, CSQLiteRecordSet* records, int paramCount,
                              const VARIANT* params) {
    CSQLiteRecordSet scratch;
    CSQLiteRecordSet& out = records ? *records : scratch;
    out.Clear(); // a retried query must not keep the rows of the attempt before
    sqlite3_stmt* stmt = nullptr;
    std::vector<CVariant> keep;
    if (const int result = Prepare(statement, paramCount, params, &stmt, keep); result != SQLITE_OK)
        return result;
    const int result = ReadRows(stmt, out);
    sqlite3_finalize(stmt);
    return result;
}

int CSQLiteDatabase::ReadRows(sqlite3_stmt* stmt, CSQLiteRecordSet& out) {
    int result = sqlite3_step(stmt);
    if (result == SQLITE_ROW) {
        out.columnCount_ = sqlite3_column_count(stmt);
        for (int c = 0; c < out.columnCount_; ++c) {
            const auto* name = static_cast<const char16_t*>(sqlite3_column_name16(stmt, c));
            const auto* type = static_cast<const char16_t*>(sqlite3_column_decltype16(stmt, c));
            out.names_.emplace_back(name ? name : u"");
            out.types_.push_back(MakeLower(type ? type : u""));
        }
    }
    while (result == SQLITE_ROW) {
        CSQLiteRecord& row = out.rows_.emplace_back(out.columnCount_);
        for (int c = 0; c < out.columnCount_; ++c)
            ReadColumn(stmt, c, out.types_[static_cast<size_t>(c)], *row.Get(c));
        result = sqlite3_step(stmt);
    }
    out.rowCount_ = static_cast<int>(out.rows_.size());
    if (out.rowCount_ > 0)
        out.MoveFirst();
    return result;
}
