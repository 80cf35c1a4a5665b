// The store framework: one database file (or two) with its own connection, the check-and-repair
// loop every store is opened through, the schema upgrade driver and the statement helpers that
// every store shares.
#pragma once

#include "storage/SQLiteDatabase.h"
#include "storage/SQLiteTransaction.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Result of a store's last check.
enum DBStatus : int32_t {
    DBSTATUS_OK = 0,
    DBSTATUS_NO_FILE = 2,
    DBSTATUS_NO_SECOND_FILE = 3,
    DBSTATUS_BAD_VERSION_TABLE = 4,
    DBSTATUS_BAD_FOLDER_TABLE = 5,
    DBSTATUS_BAD_CHANNEL_TABLE = 6,
    DBSTATUS_BAD_ITEM_TABLE = 7,
    DBSTATUS_BAD_FILE_TABLE = 8,
    DBSTATUS_BAD_AUTH_TABLE = 9,
    DBSTATUS_UNCHECKED = 255,
};

// How many check-and-create passes the repair loop makes before it gives up.
constexpr int DB_REPAIR_PASSES = 11;

// A failure inside a store operation, carrying the system's own text ("DB ERROR" and the like).
// Store operations and the agent catch it close to where it is raised.
class DBException : public std::runtime_error {
public:
    explicit DBException(std::u16string text);
    const std::u16string& GetText() const { return text_; }

private:
    std::u16string text_;
};

inline constexpr std::u16string_view DB_ERROR_TEXT = u"DB ERROR";

// The data folders a store file can live in. The settings own the paths and sit above the stores,
// so the runtime installs a provider at start-up.
enum class DataFolder { Rss, Podcast, Scrapbook };
using DataFolderProvider = std::function<std::u16string(DataFolder)>;
void SetDataFolderProvider(DataFolderProvider provider);
// The folder (with its final backslash) or empty when no provider is installed.
std::u16string GetDataFolder(DataFolder folder);
// "%s\%s" of the folder and the file name with every doubled backslash made single.
std::u16string JoinDataPath(std::u16string_view folder, std::u16string_view fileName);

// Every "'" doubled.
std::u16string EscapeSqlQuotes(std::u16string_view text);
// The one normalisation of the short text values of the stores (titles, links, guids, names):
// tab characters removed. Insert, update and every look-up apply it, so a value is found again
// exactly as it was stored.
std::u16string NormalizeSqlText(std::u16string_view text);

// Row values by column name. Text columns give their text; integer columns the low 32 bits
// (also when the declared type made the value text); times those 32 bits with a zero high word;
// flags are true only for 1.
std::u16string RowText(const CSQLiteRecordSet& records, std::u16string_view column);
int32_t RowInt(const CSQLiteRecordSet& records, std::u16string_view column);
int64_t RowTime(const CSQLiteRecordSet& records, std::u16string_view column);
bool RowFlag(const CSQLiteRecordSet& records, std::u16string_view column);

class DataDB {
public:
    DataDB() = default;
    DataDB(const DataDB&) = delete;
    DataDB& operator=(const DataDB&) = delete;
    virtual ~DataDB() = default;

    // Opens the store's connection on the file path.
    virtual bool Open();
    // Closes the connection; true.
    virtual bool Close();
    // Deletes the database file(s); false when a deletion failed.
    virtual bool DeleteFiles();
    // Sets the status; true with DBSTATUS_OK. Never throws.
    virtual bool Check() = 0;
    // Creates the missing piece that the status names.
    virtual bool Create() = 0;
    // Sets the folder and file path(s).
    virtual void BuildPath() = 0;
    // Schema step from version 1 to 2. Steps must succeed when run again on an upgraded file.
    virtual bool UpgradeFrom1() { return true; }

    // Transactions on the store's connection. Each reports its result: a batch whose BEGIN or
    // COMMIT fails is not stored. A failed commit is rolled back. A transaction begun inside
    // another joins it.
    bool BeginTransaction();
    bool CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const { return transaction_.has_value() && transaction_->IsActive(); }

    // The first column of the current row read as a number (COUNT(*) results).
    static int32_t ReadCount(const CSQLiteRecordSet& records);

    int32_t GetStatus() const { return status_; }
    const std::u16string& GetFolder() const { return folder_; }
    const std::u16string& GetFilePath() const { return filePath_; }
    CSQLiteDatabase& GetConnection() { return connection_; }

    // Runs a statement on the store's connection; DBException "DB ERROR" when it fails.
    void Run(std::u16string_view statement, CSQLiteRecordSet* records = nullptr);
    // The same with values bound to the statement's ? parameters (CSQLiteDatabase::ExecuteBound).
    void RunBound(std::u16string_view statement, std::span<const SqlValue> values,
                  CSQLiteRecordSet* records = nullptr);
    void RunBound(std::u16string_view statement, std::span<const SqlArg> values,
                  CSQLiteRecordSet* records = nullptr);
    // Runs a COUNT(*) statement and gives the count.
    int32_t RunCount(std::u16string_view statement);

    // Adds a column to a table unless it is there already, so an upgrade step that ran before
    // (a half-done upgrade, or a rerun) succeeds again without change.
    bool AddColumnIfMissing(std::u16string_view table, std::u16string_view column,
                            std::u16string_view declaration);

protected:
    void SetStatus(int32_t status) { status_ = status; }
    // Sets the status and gives false: the failing end of a check.
    bool FailCheck(int32_t status, std::u16string_view message);
    void SetPaths(std::u16string folder, std::u16string filePath);

private:
    std::u16string folder_;
    std::u16string filePath_;
    CSQLiteDatabase connection_;
    int32_t status_ = DBSTATUS_UNCHECKED;
    std::optional<CSQLiteTransaction> transaction_;
    int transactionDepth_ = 0; // begins not yet committed
};

// Whether a statement succeeds on the connection (a check's probe of one table).
bool ProbeStatement(CSQLiteDatabase& db, std::u16string_view statement);

// The one way the agent opens a store: check, and create what the check found missing, up to
// DB_REPAIR_PASSES times; then open. False when the store cannot be repaired or opened.
bool ConnectOrRepair(DataDB& store);

// Runs the store's steps from `from` up to `to` inside one transaction on its open connection.
// False, with nothing run, when from >= to or from < 1.
bool UpgradeSchema(DataDB& store, int32_t from, int32_t to);
