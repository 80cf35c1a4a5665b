// One row of a query result: one VARIANT per column.
#pragma once

#include "platform/kernel/OleAuto.h"

#include <vector>

class CSQLiteRecord {
public:
    CSQLiteRecord() = default;
    explicit CSQLiteRecord(int count) { SetSize(count); }

    // count empty values.
    void SetSize(int count);
    int GetCount() const { return static_cast<int>(values_.size()); }
    // Empties every value; the count stays.
    void ClearValues();
    // A view of the stored value (its string or array is not copied): the caller must neither
    // clear nor free it, and it lives as long as the record. False when index is out of range.
    bool GetAt(int index, VARIANT& out) const;
    // The stored value itself; null when index is out of range.
    const VARIANT* Get(int index) const;
    VARIANT* Get(int index);
    // Puts a view of the value into out (word for word); an empty value and false for null.
    static bool View(const VARIANT* value, VARIANT& out);
    // Same count and deep copies of the other record's values, so that each record owns its own.
    void Assign(const CSQLiteRecord& other) { values_ = other.values_; }

private:
    std::vector<CVariant> values_;
};
