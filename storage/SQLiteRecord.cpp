/*
 * Stores a row as a vector of CVariant; Get checks the index, and GetAt lends a shallow copy of
 * the value through View.
 */
#include "storage/SQLiteRecord.h"

#include <cstring>

void CSQLiteRecord::SetSize(int count) {
    values_.clear();
    values_.resize(static_cast<size_t>(count < 0 ? 0 : count));
}

void CSQLiteRecord::ClearValues() {
    for (CVariant& v : values_)
        VariantClear(&v);
}

bool CSQLiteRecord::View(const VARIANT* value, VARIANT& out) {
    if (!value) {
        VariantInit(&out);
        return false;
    }
    // A word-for-word copy: out shares the stored string or array, so clearing out would free the
    // record's data.
    std::memcpy(static_cast<void*>(&out), value, sizeof(VARIANT));
    return true;
}

bool CSQLiteRecord::GetAt(int index, VARIANT& out) const {
    return View(Get(index), out);
}

const VARIANT* CSQLiteRecord::Get(int index) const {
    return index >= 0 && index < GetCount() ? &values_[static_cast<size_t>(index)] : nullptr;
}

VARIANT* CSQLiteRecord::Get(int index) {
    return index >= 0 && index < GetCount() ? &values_[static_cast<size_t>(index)] : nullptr;
}
