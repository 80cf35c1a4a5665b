// The SQLite access layer: statement classification, value round trips, the row list, closing,
// files that are not databases, transactions and the busy retry.
#include "storage/SQLiteDatabase.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "storage/SQLiteTransaction.h"

#include "SyncRecorder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SQLiteDatabaseTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(nztest::DeviceRoot() / "sqlite");
        host_ = nztest::DeviceRoot() / "sqlite" / (name + ".db");
        fs::remove(host_);
        path_ = u"\\sqlite\\" + std::u16string(name.begin(), name.end()) + u".db";
        ASSERT_TRUE(db_.Open(path_));
    }

    // A second connection of our own, without any retry, to hold or test locks.
    sqlite3* OpenOther() {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(host_.c_str(), &other), SQLITE_OK);
        return other;
    }

    // Whether another connection can take the write lock right now.
    bool OtherCanWrite() {
        sqlite3* other = OpenOther();
        const int result = sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        return result == SQLITE_OK;
    }

    int Count(const char16_t* table) {
        CSQLiteRecordSet rs;
        EXPECT_EQ(db_.Execute(FormatW(u"SELECT COUNT(*) FROM %s", table), &rs), SQLITE_DONE);
        return static_cast<int>(WideToLong(VariantToText(*rs.GetFieldValue(u"COUNT(*)"))));
    }

    fs::path host_;
    std::u16string path_;
    CSQLiteDatabase db_;
};

TEST_F(SQLiteDatabaseTest, StatementsAreClassifiedByTheirFirstWord) {
    ASSERT_EQ(db_.Execute(u"CREATE TABLE t(a TEXT)"), SQLITE_OK);
    const struct {
        const char16_t* statement;
        int result;
        int rows; // rows in the record set afterwards
    } cases[] = {
        {u"select 7 AS n", SQLITE_DONE, 1},
        {u"   SELECT 7 AS n", SQLITE_DONE, 1},
        {u"\n\tSELECT\n7 AS n", SQLITE_DONE, 1},
        {u"SELECT a FROM t WHERE 0", SQLITE_DONE, 0},
        {u"insert into t VALUES('x')", SQLITE_DONE, 0},
        {u"   ", SQLITE_OK, 0}, // blanks only: plain SQL text
        {u"", SQLITE_OK, 0},
        {u"DELETE FROM t", SQLITE_OK, 0},
        {u"SELEC 1", SQLITE_ERROR, 0},
        {u"SELECT * FROM missing", SQLITE_ERROR, 0},
    };
    for (const auto& c : cases) {
        CSQLiteRecordSet rs;
        EXPECT_EQ(db_.Execute(c.statement, &rs), c.result) << WideToUtf8(c.statement);
        EXPECT_EQ(rs.GetRowCount(), c.rows) << WideToUtf8(c.statement);
    }
}

TEST_F(SQLiteDatabaseTest, BeginWithSemicolonTakesTheWriteLockAtOnce) {
    const struct {
        const char16_t* statement;
        bool locks;
    } cases[] = {
        {u"begin;", true},
        {u"BEGIN;", true},
        {u"  BEGIN; ", true},
        {u"BEGIN", false}, // runs unchanged: a deferred transaction takes no lock yet
        {u"BEGIN TRANSACTION;", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(db_.Execute(c.statement), SQLITE_OK) << WideToUtf8(c.statement);
        EXPECT_EQ(OtherCanWrite(), !c.locks) << WideToUtf8(c.statement);
        EXPECT_EQ(db_.Execute(u"rollback;"), SQLITE_OK);
    }
}

TEST_F(SQLiteDatabaseTest, ValuesRoundTrip) {
    ASSERT_EQ(db_.Execute(u"CREATE TABLE v(id INTEGER PRIMARY KEY, name TEXT, big INTEGER, data BLOB, "
                          u"d DATE, other VARCHAR(10))"),
              SQLITE_OK);
    const std::u16string name = u"it's \"quoted\"\nline, \u65E5\u672C and \U0001F600";
    const BYTE bytes[] = {0, 1, 0, 255};
    CVariant big;
    big.vt = VT_I8;
    big.llVal = (1LL << 32) + 5;
    CVariant params[] = {CVariant(name), big, MakeBlobVariant(sizeof bytes, bytes), CVariant(u"2007-01-02"),
                         CVariant(3)};
    ASSERT_EQ(
        db_.Execute(u"INSERT INTO v(name, big, data, d, other) VALUES(?, ?, ?, ?, ?)", nullptr, 5, params),
        SQLITE_DONE);
    EXPECT_EQ(db_.GetLastInsertRowId(), 1);

    // NULLs, and an empty blob that must stay a blob.
    CVariant nulls[] = {CVariant(), CVariant(), MakeBlobVariant(0, nullptr)};
    nulls[0].vt = VT_NULL;
    nulls[1].vt = VT_NULL;
    ASSERT_EQ(db_.Execute(u"INSERT INTO v(name, big, data) VALUES(?, ?, ?)", nullptr, 3, nulls), SQLITE_DONE);
    EXPECT_EQ(db_.GetLastInsertRowId(), 2);

    CSQLiteRecordSet rs;
    ASSERT_EQ(db_.Execute(u"SELECT * FROM v ORDER BY id", &rs), SQLITE_DONE);
    ASSERT_EQ(rs.GetRowCount(), 2);
    EXPECT_EQ(rs.GetColumnCount(), 6);
    EXPECT_EQ(rs.GetColumnTypes(), (std::vector<std::u16string>{u"integer", u"text", u"integer", u"blob",
                                                                u"date", u"varchar(10)"}));
    VARIANT v;
    ASSERT_TRUE(rs.GetField(u"name", v));
    EXPECT_EQ(VariantToText(v), name);
    ASSERT_TRUE(rs.GetField(u"big", v));
    EXPECT_EQ(v.vt, VT_EMPTY); // integers come in the 32-bit field only: 2^32 + 5 reads 5
    EXPECT_EQ(v.lVal, 5);
    ASSERT_TRUE(rs.GetField(u"data", v));
    EXPECT_EQ(VariantToBytes(v), (std::vector<BYTE>{0, 1, 0, 255}));
    ASSERT_TRUE(rs.GetField(u"d", v));
    EXPECT_EQ(VariantToText(v), u"2007-01-02");
    ASSERT_TRUE(rs.GetField(u"other", v));
    EXPECT_EQ(VariantToText(v), u"3");
    EXPECT_FALSE(rs.GetField(u"Name", v)); // names match exactly
    EXPECT_EQ(v.vt, VT_EMPTY);

    ASSERT_TRUE(rs.MoveNext());
    ASSERT_TRUE(rs.GetField(u"name", v));
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(VariantToText(v), u"");
    ASSERT_TRUE(rs.GetField(u"big", v));
    EXPECT_EQ(v.lVal, 0);
    ASSERT_TRUE(rs.GetField(u"data", v));
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    EXPECT_TRUE(VariantToBytes(v).empty());
    CSQLiteRecordSet typed;
    ASSERT_EQ(db_.Execute(u"SELECT typeof(data) AS t FROM v WHERE id=2", &typed), SQLITE_DONE);
    EXPECT_EQ(VariantToText(*typed.GetFieldValue(u"t")), u"blob");

    // Counts come as text; text with quotes also survives the plain SQL path.
    ASSERT_EQ(db_.Execute(u"UPDATE v SET name='a''b' WHERE id=2"), SQLITE_DONE);
    ASSERT_EQ(db_.Execute(u"DELETE FROM v WHERE name='a''b'"), SQLITE_OK);
    EXPECT_EQ(Count(u"v"), 1);
}

TEST_F(SQLiteDatabaseTest, MovingThroughRowsKeepsEveryRowIntact) {
    ASSERT_EQ(db_.Execute(u"CREATE TABLE r(n INTEGER, s TEXT, b BLOB)"), SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        const BYTE byte = static_cast<BYTE>(i);
        CVariant params[] = {CVariant(i), CVariant(FormatW(u"row %d", i)), MakeBlobVariant(1, &byte)};
        ASSERT_EQ(db_.Execute(u"INSERT INTO r VALUES(?, ?, ?)", nullptr, 3, params), SQLITE_DONE);
    }
    CSQLiteRecordSet rs;
    ASSERT_EQ(db_.Execute(u"SELECT * FROM r ORDER BY n", &rs), SQLITE_DONE);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(rs.MoveFirst());
        for (int i = 0; i < rs.GetRowCount(); ++i) {
            VARIANT v;
            ASSERT_TRUE(rs.GetField(u"s", v));
            EXPECT_EQ(VariantToText(v), FormatW(u"row %d", i));
            ASSERT_TRUE(rs.GetField(u"b", v));
            EXPECT_EQ(VariantToBytes(v), std::vector<BYTE>{static_cast<BYTE>(i)});
            EXPECT_TRUE(rs.MoveNext()); // also when it moves past the last row
        }
        VARIANT v;
        EXPECT_FALSE(rs.GetField(u"s", v));
        EXPECT_FALSE(rs.MoveNext());
    }
    rs.Clear();
    EXPECT_EQ(rs.GetRowCount(), 0);
    EXPECT_FALSE(rs.MoveFirst());

    // The record copies are independent owners.
    ASSERT_EQ(db_.Execute(u"SELECT s FROM r", &rs), SQLITE_DONE);
    CSQLiteRecord copy;
    copy.Assign(*rs.GetCurrentRecord());
    rs.Clear();
    VARIANT v;
    ASSERT_TRUE(copy.GetAt(0, v));
    EXPECT_EQ(VariantToText(v), u"row 0");
    EXPECT_FALSE(copy.GetAt(1, v));
}

// A store's file is for its owner only, new or made by an older version with the umask's mode, and
// so are the journals that take its mode.
TEST_F(SQLiteDatabaseTest, DatabaseFilesAreForTheirOwnerOnly) {
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    };
    const mode_t savedMask = ::umask(022);
    EXPECT_EQ(mode(host_), 0600u); // made by the fixture's Open
    const fs::path old = nztest::DeviceRoot() / "sqlite" / "older.db";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(old.c_str(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    EXPECT_EQ(mode(old), 0644u);
    CSQLiteDatabase older;
    ASSERT_TRUE(older.Open(u"\\sqlite\\older.db"));
    EXPECT_EQ(mode(old), 0600u);
    // Inside a write transaction the journal (or write-ahead log) stands beside the file.
    older.Execute(u"BEGIN;");
    older.Execute(u"INSERT INTO t VALUES (2);");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(old.parent_path())) {
        if (entry.path().filename().string().rfind("older.db", 0) == 0) {
            ++files;
            EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
        }
    }
    EXPECT_GE(files, 2);
    older.Execute(u"COMMIT;");
    ::umask(savedMask);
}

TEST_F(SQLiteDatabaseTest, ClosedConnectionsFailCleanly) {
    ASSERT_EQ(db_.Execute(u"CREATE TABLE c(a)"), SQLITE_OK);
    db_.Close();
    EXPECT_FALSE(db_.IsOpen());
    db_.Close(); // harmless
    CSQLiteRecordSet rs;
    const int result = db_.Execute(u"SELECT * FROM c", &rs);
    EXPECT_FALSE(IsSqliteOk(result));
    EXPECT_EQ(result, SQLITE_MISUSE);
    EXPECT_FALSE(IsSqliteOk(db_.Execute(u"INSERT INTO c VALUES(1)")));
    EXPECT_EQ(db_.GetLastInsertRowId(), 0);

    ASSERT_TRUE(db_.Open(path_)); // and it opens again
    EXPECT_EQ(db_.Execute(u"INSERT INTO c VALUES(1)"), SQLITE_DONE);
}

TEST_F(SQLiteDatabaseTest, AFileThatIsNotADatabaseIsDeletedAtOpen) {
    db_.Close();
    {
        std::ofstream out(host_, std::ios::binary | std::ios::trunc);
        out << std::string(4096, 'x');
    }
    EXPECT_TRUE(CSQLiteDatabase::FileExists(path_));
    EXPECT_FALSE(db_.Open(path_));
    EXPECT_FALSE(db_.IsOpen());
    EXPECT_FALSE(fs::exists(host_));
    EXPECT_FALSE(CSQLiteDatabase::FileExists(path_));

    // An empty file is a new database; a missing folder cannot be opened.
    std::ofstream(host_).close();
    EXPECT_TRUE(db_.Open(path_));
    EXPECT_FALSE(db_.Open(u"\\sqlite\\no such folder\\x.db"));
}

TEST(SQLiteResultTest, SuccessCodes) {
    for (int code : {0, 100, 101})
        EXPECT_TRUE(IsSqliteOk(code)) << code;
    for (int code : {1, 5, 6, 19, 21, 26})
        EXPECT_FALSE(IsSqliteOk(code)) << code;
}

TEST_F(SQLiteDatabaseTest, FailedBatchesRollBackAndReportFailure) {
    ASSERT_EQ(db_.Execute(u"PRAGMA foreign_keys=ON"), SQLITE_OK);
    ASSERT_EQ(db_.Execute(u"CREATE TABLE p(id INTEGER PRIMARY KEY)"), SQLITE_OK);
    ASSERT_EQ(db_.Execute(u"CREATE TABLE k(pid INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)"),
              SQLITE_OK);

    { // a step fails: the batch is never committed and leaves nothing
        CSQLiteTransaction batch(db_);
        ASSERT_TRUE(batch.IsActive());
        EXPECT_EQ(db_.Execute(u"INSERT INTO p VALUES(1)"), SQLITE_DONE);
        EXPECT_FALSE(IsSqliteOk(db_.Execute(u"INSERT INTO p VALUES(1)")));
    }
    EXPECT_EQ(Count(u"p"), 0);

    { // the COMMIT itself fails (a deferred constraint): reported, and rolled back
        CSQLiteTransaction batch(db_);
        EXPECT_EQ(db_.Execute(u"INSERT INTO p VALUES(2)"), SQLITE_DONE);
        EXPECT_EQ(db_.Execute(u"INSERT INTO k VALUES(5)"), SQLITE_DONE);
        EXPECT_FALSE(batch.Commit());
        EXPECT_FALSE(batch.IsActive());
    }
    EXPECT_EQ(Count(u"p"), 0);
    EXPECT_EQ(Count(u"k"), 0);
    EXPECT_TRUE(OtherCanWrite()); // no transaction was left open

    { // the BEGIN fails: nothing may be reported as committed
        ASSERT_EQ(db_.Execute(u"BEGIN;"), SQLITE_OK);
        CSQLiteTransaction nested(db_);
        EXPECT_FALSE(nested.IsActive());
        EXPECT_EQ(nested.GetBeginResult(), SQLITE_ERROR);
        EXPECT_FALSE(nested.Commit());
        ASSERT_EQ(db_.Execute(u"ROLLBACK;"), SQLITE_OK);
    }

    CSQLiteTransaction good(db_);
    EXPECT_EQ(db_.Execute(u"INSERT INTO p VALUES(3)"), SQLITE_DONE);
    EXPECT_TRUE(good.Commit());
    EXPECT_FALSE(good.Commit());
    EXPECT_EQ(Count(u"p"), 1);
}

// A test clock that records every pause and can act in it, as another writer would.
class PauseClock : public ManualTestClock {
public:
    explicit PauseClock(DWORD tick = 1000) : ManualTestClock(1'200'000'000, tick) { SetTestClock(this); }
    ~PauseClock() override { SetTestClock(nullptr); }
    void Advance(DWORD ms) override {
        pauses.push_back(ms);
        if (onPause)
            onPause();
        ManualTestClock::Advance(ms);
    }
    std::vector<DWORD> pauses;
    std::function<void()> onPause;
};

TEST_F(SQLiteDatabaseTest, BusyStatementsAreRetriedWithinTheWindow) {
    ASSERT_EQ(db_.Execute(u"CREATE TABLE t(a INTEGER)"), SQLITE_OK);
    sqlite3* other = OpenOther();
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        PauseClock clock;
        EXPECT_EQ(db_.Execute(u"INSERT INTO t VALUES(1)"), SQLITE_BUSY);
        // Every pause is 200 ms plus 0-32767 ms, and the statement was given up after the first
        // pause that ended 3000 ms or more after the call began.
        ASSERT_FALSE(clock.pauses.empty());
        for (DWORD pause : clock.pauses) {
            EXPECT_GE(pause, 200u);
            EXPECT_LE(pause, 200u + 32767u);
        }
        const DWORD total = std::accumulate(clock.pauses.begin(), clock.pauses.end(), 0u);
        EXPECT_GE(total, BUSY_RETRY_WINDOW_MS);
        EXPECT_LT(total - clock.pauses.back(), BUSY_RETRY_WINDOW_MS);
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Count(u"t"), 0);
}

// A tick count whose seeded first pause ends well inside the window, so that a retry follows.
DWORD ShortPauseTick() {
    for (DWORD tick = 1000;; ++tick) {
        Srand15(tick);
        if (Rand15() < 2000)
            return tick;
    }
}

// Every commit goes to the write-ahead log and is synced there (it survives a power cut), and
// a reader in another connection no longer keeps a writer from committing.
TEST_F(SQLiteDatabaseTest, CommitsAreLoggedAheadAndSyncedAndReadersDoNotBlockThem) {
    CSQLiteRecordSet rs;
    ASSERT_EQ(db_.Execute(u"SELECT journal_mode FROM pragma_journal_mode()", &rs), SQLITE_DONE);
    EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"journal_mode")), u"wal");
    ASSERT_EQ(db_.Execute(u"SELECT synchronous FROM pragma_synchronous()", &rs), SQLITE_DONE);
    EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"synchronous")), u"2"); // FULL

    ASSERT_EQ(db_.Execute(u"CREATE TABLE t(a INTEGER)"), SQLITE_OK);
    sqlite3* reader = OpenOther();
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
    ManualTestClock clock; // a busy retry would not wait
    SetTestClock(&clock);
    CSQLiteTransaction batch(db_);
    EXPECT_EQ(db_.Execute(u"INSERT INTO t VALUES(1)"), SQLITE_DONE);
    EXPECT_TRUE(batch.Commit());
    SetTestClock(nullptr);
    sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(Count(u"t"), 1);
    EXPECT_TRUE(fs::exists(host_.string() + "-wal"));

    // Deleting the file takes a log left behind (a process that died) with it, so a new file of
    // that name does not read it.
    db_.Close();
    std::ofstream(host_.string() + "-wal") << "left behind";
    std::ofstream(host_.string() + "-shm") << "left behind";
    EXPECT_TRUE(CSQLiteDatabase::DeleteFiles(path_));
    EXPECT_FALSE(fs::exists(host_));
    EXPECT_FALSE(fs::exists(host_.string() + "-wal"));
    EXPECT_FALSE(fs::exists(host_.string() + "-shm"));
}

// A new file is switched to the write-ahead log without a rollback journal (it holds nothing to
// guard) and its first page is synced before the first commit; every commit is then synced in
// full, and a file that holds data already is opened as before.
TEST_F(SQLiteDatabaseTest, ANewFileIsSyncedOnceBeforeItsFirstCommit) {
    db_.Close();
    fs::remove(host_);
    {
        SyncRecorder recorder;
        ASSERT_TRUE(db_.Open(path_));
        EXPECT_EQ(recorder.syncs, std::vector<std::string>{"main"});
        recorder.syncs.clear();
        ASSERT_EQ(db_.Execute(u"CREATE TABLE t(a INTEGER)"), SQLITE_OK);
        ASSERT_EQ(db_.Execute(u"INSERT INTO t VALUES(1)"), SQLITE_DONE);
        // Each commit syncs the log (the first one its header too), nothing else.
        EXPECT_EQ(std::count(recorder.syncs.begin(), recorder.syncs.end(), "wal"), 3);
        EXPECT_EQ(recorder.syncs.size(), 3u);
        db_.Close();
    }
    EXPECT_GE(fs::file_size(host_), 4096u); // the header, written before the log
    std::ifstream in(host_, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 15), "SQLite format 3");
    EXPECT_EQ(header[18], 2); // read and written through the log
    EXPECT_EQ(header[19], 2);

    SyncRecorder recorder;
    ASSERT_TRUE(db_.Open(path_));
    EXPECT_TRUE(recorder.syncs.empty()); // nothing written for a file that exists
    EXPECT_EQ(Count(u"t"), 1);
    CSQLiteRecordSet rs;
    ASSERT_EQ(db_.Execute(u"SELECT synchronous FROM pragma_synchronous()", &rs), SQLITE_DONE);
    EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"synchronous")), u"2"); // FULL
    ASSERT_EQ(db_.Execute(u"INSERT INTO t VALUES(2)"), SQLITE_DONE);
    EXPECT_EQ(recorder.syncs, (std::vector<std::string>{"wal", "wal"})); // a new log: header and commit
    db_.Close();
}

// Within a creation a new file is written without syncs, by however many connections and commits,
// and synced once at its end with all of it in the file itself; a file that held data before
// syncs its commits as always, and a connection still open on a new file syncs every commit after
// the creation.
TEST_F(SQLiteDatabaseTest, ACreationSyncsEachNewFileOnceAtItsEnd) {
    ASSERT_EQ(db_.Execute(u"CREATE TABLE t(a INTEGER)"), SQLITE_OK); // a file with data
    const std::u16string fresh = path_ + u".new";
    const fs::path freshHost = host_.string() + ".new";
    CSQLiteDatabase::DeleteFiles(fresh);
    SyncRecorder recorder;
    CSQLiteDatabase made, existing;
    ASSERT_TRUE(existing.Open(path_)); // through the recorder
    {
        const CSQLiteDatabase::CreationScope creation;
        ASSERT_TRUE(made.Open(fresh));
        ASSERT_EQ(made.Execute(u"CREATE TABLE u(a INTEGER)"), SQLITE_OK);
        CSQLiteDatabase other;
        ASSERT_TRUE(other.Open(fresh));
        ASSERT_EQ(other.Execute(u"CREATE TABLE v(a INTEGER)"), SQLITE_OK);
        other.Close();
        EXPECT_TRUE(recorder.syncs.empty());
        ASSERT_EQ(existing.Execute(u"INSERT INTO t VALUES(1)"), SQLITE_DONE);
        EXPECT_FALSE(recorder.syncs.empty());
        recorder.syncs.clear();
    }
    EXPECT_EQ(recorder.syncs, std::vector<std::string>{"main"});
    EXPECT_EQ(fs::exists(freshHost.string() + "-wal") ? fs::file_size(freshHost.string() + "-wal") : 0u, 0u);
    recorder.syncs.clear();
    ASSERT_EQ(made.Execute(u"INSERT INTO u VALUES(1)"), SQLITE_DONE);
    EXPECT_EQ(recorder.syncs, (std::vector<std::string>{"wal", "wal"})); // a new log: header and commit
    CSQLiteRecordSet rs;
    ASSERT_EQ(made.Execute(u"SELECT COUNT(*) FROM v", &rs), SQLITE_DONE);
    made.Close();
    CSQLiteDatabase::DeleteFiles(fresh);
}

TEST_F(SQLiteDatabaseTest, BusyStatementsSucceedOnceTheOtherWriterIsDone) {
    // In the rollback journal's mode an exclusive lock keeps readers out too, so every kind of
    // statement meets a busy database.
    ASSERT_EQ(db_.Execute(u"PRAGMA journal_mode=DELETE"), SQLITE_OK);
    ASSERT_EQ(db_.Execute(u"CREATE TABLE t(a INTEGER)"), SQLITE_OK);
    ASSERT_EQ(db_.Execute(u"INSERT INTO t VALUES(7)"), SQLITE_DONE);
    const struct {
        const char16_t* statement;
        int result;
    } cases[] = {
        {u"INSERT INTO t VALUES(1)", SQLITE_DONE},
        {u"SELECT a FROM t", SQLITE_DONE},
        {u"BEGIN;", SQLITE_OK},
        {u"DELETE FROM t WHERE a=1", SQLITE_OK},
    };
    for (const auto& c : cases) {
        sqlite3* other = OpenOther();
        // An exclusive lock keeps readers out as well.
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        PauseClock clock(ShortPauseTick());
        clock.onPause = [&] {
            if (other) {
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                sqlite3_close(other);
                other = nullptr;
            }
        };
        CSQLiteRecordSet rs;
        EXPECT_EQ(db_.Execute(c.statement, &rs), c.result) << WideToUtf8(c.statement);
        EXPECT_EQ(clock.pauses.size(), 1u) << WideToUtf8(c.statement);
        if (std::u16string_view(c.statement) == u"BEGIN;") {
            EXPECT_EQ(db_.Execute(u"ROLLBACK;"), SQLITE_OK);
        }
        if (rs.GetRowCount() > 0) {
            EXPECT_EQ(rs.GetRowCount(), 2); // read once, not once per attempt
        }
    }
    EXPECT_EQ(Count(u"t"), 1);
}

} // namespace

// Bound statements are prepared once and kept: each call binds afresh, leaves no lock or value
// behind, and survives a busy database, a changed schema, more texts than are kept, and a reopen.
TEST_F(SQLiteDatabaseTest, BoundStatementsAreKeptAndReused) {
    ASSERT_EQ(db_.Execute(u"CREATE TABLE t(a INTEGER, b TEXT, c)"), SQLITE_OK);
    const std::u16string insert = u"INSERT INTO t(a, b, c) VALUES (?, ?, ?)";
    const SqlValue first[] = {int64_t{5'000'000'000}, u"it's\ta", int64_t{7}};
    const SqlValue second[] = {int64_t{-1}, u"", u"7"};
    EXPECT_EQ(db_.ExecuteBound(insert, first), SQLITE_DONE);
    EXPECT_EQ(db_.ExecuteBound(insert, second), SQLITE_DONE);
    EXPECT_NE(db_.ExecuteBound(insert, std::span(first).first(2)), SQLITE_DONE); // one value short
    EXPECT_TRUE(OtherCanWrite());

    CSQLiteRecordSet rs;
    const SqlValue minimum[] = {int64_t{-2}};
    ASSERT_EQ(db_.ExecuteBound(u"SELECT a, b, typeof(c) AS kind FROM t WHERE a>? ORDER BY a", minimum, &rs),
              SQLITE_DONE);
    ASSERT_EQ(rs.GetRowCount(), 2);
    EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"b")), u"");
    EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"kind")), u"text");
    rs.MoveNext();
    EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"b")), u"it's\ta");
    EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"kind")), u"integer"); // a number stays a number

    // A busy database: the kept statement fails, holds nothing, and works once the lock is gone.
    sqlite3* other = OpenOther();
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        PauseClock clock;
        EXPECT_EQ(db_.ExecuteBound(insert, first), SQLITE_BUSY);
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(db_.ExecuteBound(insert, first), SQLITE_DONE);

    // A changed table and many different texts.
    ASSERT_EQ(db_.Execute(u"ALTER TABLE t ADD COLUMN d TEXT"), SQLITE_OK);
    EXPECT_EQ(db_.ExecuteBound(insert, second), SQLITE_DONE);
    for (int i = 0; i < 100; ++i) {
        const SqlValue value[] = {int64_t{i}};
        ASSERT_EQ(db_.ExecuteBound(FormatW(u"INSERT INTO t(a, b) VALUES (?, '%d')", i), value), SQLITE_DONE);
    }
    EXPECT_EQ(db_.ExecuteBound(insert, second), SQLITE_DONE);
    EXPECT_EQ(Count(u"t"), 105);

    db_.Close();
    ASSERT_TRUE(db_.Open(path_));
    EXPECT_EQ(db_.ExecuteBound(insert, second), SQLITE_DONE);
    EXPECT_EQ(Count(u"t"), 106);
}

// Texts bound by view are stored as the very bytes their UTF-16 bound as it stands gives, also
// where SQLite reads UTF-16 in its own way (byte-order marks, lone surrogates), and a long text's
// buffer leaves nothing behind for the texts after it.
TEST_F(SQLiteDatabaseTest, TextsBoundByViewStoreTheBytesOfTheirUtf16) {
    ASSERT_EQ(db_.Execute(u"CREATE TABLE t(k INTEGER, b TEXT, c TEXT)"), SQLITE_OK);
    const std::u16string cases[] = {
        u"",
        u"plain ascii, it's",
        u"caf\u00e9 \u65e5\u672c \U0001F600 end",
        std::u16string(u"nul\0inside", 10),
        u"\uFEFFleading mark",
        u"\uFFFEleading reversed mark",
        u"mark \uFEFF inside",
        std::u16string(1, char16_t(0xD83D)) + u"lone high",
        u"lone high at the end" + std::u16string(1, char16_t(0xD83D)),
        u"lone low " + std::u16string(1, char16_t(0xDE00)) + u"x",
        u"reversed pair " + std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
        u"\u07ff\u0800\uffff\U00010000\U0010FFFF",
        u"abc\U0001F600defgh\u00e9ijklmnop\u0080q\u007fstuvw\U0001F600",
        u"abcdefg" + std::u16string(1, char16_t(0xD83D)) + u"hijklmnop",
        std::u16string(70000, u'\u00e9'),
        u"short after the long one",
    };
    const std::u16string viewed = u"INSERT INTO t(k, b, c) VALUES (?, ?, ?)";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::u16string other = u"second " + cases[i];
        const SqlArg args[] = {int64_t(i), std::u16string_view(cases[i]), std::u16string_view(other)};
        ASSERT_EQ(db_.ExecuteBound(viewed, args), SQLITE_DONE) << i;
        CVariant params[] = {CVariant(int(i + 100)), CVariant(cases[i]), CVariant(other)};
        ASSERT_EQ(db_.Execute(u"INSERT INTO t(k, b, c) VALUES(?, ?, ?)", nullptr, 3, params), SQLITE_DONE)
            << i;
    }
    CSQLiteRecordSet rs;
    ASSERT_EQ(db_.Execute(u"SELECT a.k AS k, hex(a.b) = hex(r.b) AS sameB, hex(a.c) = hex(r.c) AS sameC, "
                          u"typeof(a.b) AS kind FROM t a JOIN t r ON r.k = a.k + 100 ORDER BY a.k",
                          &rs),
              SQLITE_DONE);
    ASSERT_EQ(rs.GetRowCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < rs.GetRowCount(); ++i, rs.MoveNext()) {
        EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"sameB")), u"1") << "case " << i;
        EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"sameC")), u"1") << "case " << i;
        EXPECT_EQ(VariantToText(*rs.GetFieldValue(u"kind")), u"text") << "case " << i;
    }
}
