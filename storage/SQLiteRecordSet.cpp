/*
 * Walks rows read ahead of time with one index, where kNoRow means no current row; field look-ups
 * go through the current row and match column names exactly.
 */
#include "storage/SQLiteRecordSet.h"

bool CSQLiteRecordSet::MoveFirst() {
    if (rows_.empty())
        return false;
    position_ = 0;
    return true;
}

bool CSQLiteRecordSet::MoveNext() {
    if (position_ == kNoRow)
        return false;
    // From the last row, such as position 2 of 3 rows, the position becomes kNoRow and true is
    // still returned; the next call then gives false.
    if (++position_ >= rows_.size())
        position_ = kNoRow;
    return true;
}

const CSQLiteRecord* CSQLiteRecordSet::GetCurrentRecord() const {
    return position_ == kNoRow ? nullptr : &rows_[position_];
}

const VARIANT* CSQLiteRecordSet::GetFieldValue(std::u16string_view column) const {
    const CSQLiteRecord* row = GetCurrentRecord();
    if (!row)
        return nullptr;
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == column)
            return row->Get(static_cast<int>(i));
    }
    return nullptr;
}

bool CSQLiteRecordSet::GetField(std::u16string_view column, VARIANT& out) const {
    return CSQLiteRecord::View(GetFieldValue(column), out);
}

void CSQLiteRecordSet::Clear() {
    rows_.clear();
    names_.clear();
    types_.clear();
    columnCount_ = 0;
    rowCount_ = 0;
    position_ = kNoRow;
}
