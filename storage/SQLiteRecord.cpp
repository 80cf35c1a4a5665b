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

bool CSQLiteRecord::GetAt(int index, VARIANT& out) const {
    const VARIANT* v = Get(index);
    if (!v) {
        VariantInit(&out);
        return false;
    }
    std::memcpy(static_cast<void*>(&out), v, sizeof(VARIANT));
    return true;
}

const VARIANT* CSQLiteRecord::Get(int index) const {
    return index >= 0 && index < GetCount() ? &values_[static_cast<size_t>(index)] : nullptr;
}

VARIANT* CSQLiteRecord::Get(int index) {
    return index >= 0 && index < GetCount() ? &values_[static_cast<size_t>(index)] : nullptr;
}
