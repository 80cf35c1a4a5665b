/*
 * Implements the store base: path, SQL text and row helpers, and a DataDB that owns one connection
 * and at most one transaction, counted by depth so nested begins join it. Failed statements throw
 * DBException, which ConnectOrRepair and UpgradeSchema catch at their edge. Opening goes
 * BuildPath, then Check and Create in turn until a check passes, then Open.
 */
#include "storage/DataDB.h"

#include "platform/files/Files.h"
#include "platform/kernel/Debug.h"
#include "platform/text/Text.h"

#include <mutex>

namespace {

std::mutex g_providerLock;
DataFolderProvider g_provider;

} // namespace

DBException::DBException(std::u16string text)
    : std::runtime_error(WideToUtf8(text)), text_(std::move(text)) {}

void SetDataFolderProvider(DataFolderProvider provider) {
    std::lock_guard lock(g_providerLock);
    g_provider = std::move(provider);
}

std::u16string GetDataFolder(DataFolder folder) {
    DataFolderProvider provider;
    {
        std::lock_guard lock(g_providerLock);
        // The provider is copied under the lock and called after the lock is released, so a
        // provider that itself calls SetDataFolderProvider or GetDataFolder does not block on the
        // mutex.
        provider = g_provider;
    }
    return provider ? provider(folder) : std::u16string();
}

std::u16string JoinDataPath(std::u16string_view folder, std::u16string_view fileName) {
    std::u16string joined = FormatW(u"%s\\%s", folder, fileName);
    std::u16string path;
    path.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        path += joined[i];
        // Each doubled backslash loses its second half, so a folder ending in a backslash still
        // gives one separator, and four backslashes in a row become two.
        if (joined[i] == u'\\' && i + 1 < joined.size() && joined[i + 1] == u'\\')
            ++i;
    }
    return path;
}

std::u16string EscapeSqlQuotes(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + 8);
    for (char16_t c : text) {
        out += c;
        // Doubling makes the quote literal inside a '...' SQL string: O'Brien becomes O''Brien.
        if (c == u'\'')
            out += u'\'';
    }
    return out;
}

std::u16string NormalizeSqlText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c != u'\t')
            out += c;
    }
    return out;
}

std::u16string RowText(const CSQLiteRecordSet& records, std::u16string_view column) {
    const VARIANT* v = records.GetFieldValue(column);
    return v ? VariantToText(*v) : std::u16string();
}

int32_t RowInt(const CSQLiteRecordSet& records, std::u16string_view column) {
    const VARIANT* v = records.GetFieldValue(column);
    if (!v)
        return 0;
    // A column whose declared type is no integer type comes back as text.
    if (v->vt == VT_BSTR)
        return static_cast<int32_t>(static_cast<uint32_t>(WideToInt64(VariantToText(*v))));
    return v->lVal;
}

int64_t RowTime(const CSQLiteRecordSet& records, std::u16string_view column) {
    // Zero-extending keeps times past 2^31 positive: a stored -1 reads as 4294967295.
    return static_cast<int64_t>(static_cast<uint32_t>(RowInt(records, column)));
}

bool RowFlag(const CSQLiteRecordSet& records, std::u16string_view column) {
    return RowInt(records, column) == 1;
}

bool DataDB::Open() {
    return connection_.Open(filePath_);
}

bool DataDB::Close() {
    // The transaction is dropped before the connection closes, since it was made on that
    // connection, and the depth is cleared so a later begin starts fresh.
    transaction_.reset();
    transactionDepth_ = 0;
    connection_.Close();
    return true;
}

bool DataDB::DeleteFiles() {
    if (filePath_.empty())
        return true;
    return CSQLiteDatabase::DeleteFiles(filePath_);
}

bool DataDB::BeginTransaction() {
    // Work that begins inside an open transaction (a purge inside a merge) joins it: it is
    // committed with it, and its rollback rolls back the whole.
    if (transaction_) {
        // Nested begins only count: a merge's begin at depth 1 plus a purge's begin gives depth 2,
        // and the purge's commit just brings it back to 1.
        ++transactionDepth_;
        return true;
    }
    transaction_.emplace(connection_);
    if (transaction_->IsActive()) {
        transactionDepth_ = 1;
        return true;
    }
    // A transaction that never became active is discarded, so InTransaction stays false.
    transaction_.reset();
    return false;
}

bool DataDB::CommitTransaction() {
    if (!transaction_)
        return false;
    // Inner commits only count down; the real COMMIT runs when the outermost one brings the depth
    // to 0.
    if (--transactionDepth_ > 0)
        return true;
    const bool committed = transaction_->Commit();
    transaction_.reset();
    return committed;
}

void DataDB::RollbackTransaction() {
    // A rollback drops the whole transaction at any depth; later CommitTransaction calls from
    // outer levels find none and give false.
    transaction_.reset();
    transactionDepth_ = 0;
}

int32_t DataDB::ReadCount(const CSQLiteRecordSet& records) {
    const CSQLiteRecord* row = records.GetCurrentRecord();
    const VARIANT* value = row ? row->Get(0) : nullptr;
    if (!value)
        return 0;
    // The value goes through its text form, so a count held as integer or text reads the same; a
    // missing row or cell gives 0.
    return static_cast<int32_t>(WideToLong(VariantToText(*value)));
}

void DataDB::Run(std::u16string_view statement, CSQLiteRecordSet* records) {
    if (!IsSqliteOk(connection_.Execute(statement, records)))
        throw DBException(std::u16string(DB_ERROR_TEXT));
}

void DataDB::RunBound(std::u16string_view statement, std::span<const SqlValue> values,
                      CSQLiteRecordSet* records) {
    if (!IsSqliteOk(connection_.ExecuteBound(statement, values, records)))
        throw DBException(std::u16string(DB_ERROR_TEXT));
}

void DataDB::RunBound(std::u16string_view statement, std::span<const SqlArg> values,
                      CSQLiteRecordSet* records) {
    if (!IsSqliteOk(connection_.ExecuteBound(statement, values, records)))
        throw DBException(std::u16string(DB_ERROR_TEXT));
}

int32_t DataDB::RunCount(std::u16string_view statement) {
    CSQLiteRecordSet records;
    Run(statement, &records);
    return ReadCount(records);
}

bool DataDB::AddColumnIfMissing(std::u16string_view table, std::u16string_view column,
                                std::u16string_view declaration) {
    CSQLiteRecordSet records;
    if (!IsSqliteOk(
            connection_.Execute(FormatW(u"SELECT name FROM pragma_table_info('%s')", table), &records)))
        return false;
    for (int i = 0; i < records.GetRowCount(); ++i, records.MoveNext()) {
        const VARIANT* name = records.GetFieldValue(u"name");
        if (name && CompareNoCase(VariantToText(*name), column) == 0)
            return true;
    }
    return IsSqliteOk(
        connection_.Execute(FormatW(u"ALTER TABLE %s ADD COLUMN %s %s", table, column, declaration)));
}

bool DataDB::FailCheck(int32_t status, std::u16string_view message) {
    status_ = status;
    DebugTrace(u"%s\n", message);
    return false;
}

void DataDB::SetPaths(std::u16string folder, std::u16string filePath) {
    folder_ = std::move(folder);
    filePath_ = std::move(filePath);
}

bool ProbeStatement(CSQLiteDatabase& db, std::u16string_view statement) {
    CSQLiteRecordSet records;
    return IsSqliteOk(db.Execute(statement, &records));
}

bool ConnectOrRepair(DataDB& store) {
    try {
        store.BuildPath();
        if (store.GetFilePath().empty())
            return false;
        // Each failed check is followed by one Create for the piece its status names, then the
        // check runs again; a store missing two tables opens on the third pass.
        for (int pass = 0; pass < DB_REPAIR_PASSES; ++pass) {
            if (store.Check()) {
                if (store.Open())
                    return true;
                DebugTrace(u"Connect to DB failed!\n");
                return false;
            }
            store.Create();
        }
        DebugTrace(u"Repair DB failed!\n");
    } catch (const std::exception& e) {
        // A throw from BuildPath, Create or Open ends the attempt as false instead of escaping.
        DebugTrace(u"ConnectOrRepair: %hs\n", e.what());
    }
    return false;
}

bool UpgradeSchema(DataDB& store, int32_t from, int32_t to) {
    if (from >= to || from < 1)
        return false;
    try {
        if (!store.BeginTransaction())
            return false;
        bool ok = true;
        // Only the step from 1 exists: any v above 1 sets ok false, so 1 to 2 runs UpgradeFrom1,
        // while 1 to 3 fails and rolls that step back.
        for (int32_t v = from; v < to && ok; ++v)
            ok = v == 1 && store.UpgradeFrom1();
        if (ok)
            return store.CommitTransaction();
    } catch (const std::exception& e) {
        DebugTrace(u"UpgradeSchema: %hs\n", e.what());
    }
    // Reached after a failed step or an exception; a failed commit has already returned.
    store.RollbackTransaction();
    return false;
}
