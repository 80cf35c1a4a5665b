// The rows of a query, read completely before the caller sees the first, with a current position.
#pragma once

#include "storage/SQLiteRecord.h"

#include <string>
#include <string_view>
#include <vector>

class CSQLiteRecordSet {
public:
    // False when there is no row; otherwise the first row becomes current.
    bool MoveFirst();
    // False when there is no current row. Otherwise advances, past the last row too (then no row
    // is current), and gives true: readers loop over the row count, not over this result.
    bool MoveNext();
    // A view of the current row's value of the column of exactly that name (see
    // CSQLiteRecord::GetAt: never clear or free it); false and an empty value otherwise.
    bool GetField(std::u16string_view column, VARIANT& out) const;
    // The current row's value of the column, owned by the record set; null when there is none.
    const VARIANT* GetFieldValue(std::u16string_view column) const;
    // Frees the rows, the names and types; no row is current.
    void Clear();

    int GetRowCount() const { return rowCount_; }
    int GetColumnCount() const { return columnCount_; }
    const std::vector<std::u16string>& GetColumnNames() const { return names_; }
    // Declared types, lower-cased; empty for expressions such as COUNT(*).
    const std::vector<std::u16string>& GetColumnTypes() const { return types_; }
    // The current row, or null.
    const CSQLiteRecord* GetCurrentRecord() const;

private:
    friend class CSQLiteDatabase;
    static constexpr size_t kNoRow = static_cast<size_t>(-1);

    std::vector<std::u16string> names_;
    std::vector<std::u16string> types_;
    int columnCount_ = 0;
    int rowCount_ = 0;
    // The current row is read in place: the row list alone owns every value.
    size_t position_ = kNoRow;
    std::vector<CSQLiteRecord> rows_;
};
