/*
 * Keeps the English table in file order, plus a copy sorted by id for binary search. An optional
 * translation lookup is shared between threads under a lock. LoadLocalizedString asks the
 * translation first and falls back on the sorted table.
 */
#include "resources/StringTable.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr StringTableEntry kEnglishStrings[] = {
#include "resources/StringTable.inc"
};

// Branches append to the table independently; a repeated id would make one text unreachable.
consteval bool IdsAreUnique() {
    for (size_t i = 0; i < std::size(kEnglishStrings); ++i)
        for (size_t j = i + 1; j < std::size(kEnglishStrings); ++j)
            if (kEnglishStrings[i].id == kEnglishStrings[j].id)
                return false;
    return true;
}
static_assert(IdsAreUnique(), "StringTable.inc holds an id twice");

const std::vector<StringTableEntry>& SortedTable() {
    // Sorted once on first use; the static's initialisation runs one time even when several
    // threads call at once.
    static const std::vector<StringTableEntry> sorted = [] {
        std::vector<StringTableEntry> v(std::begin(kEnglishStrings), std::end(kEnglishStrings));
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return v;
    }();
    return sorted;
}

std::mutex g_lookupLock;
std::shared_ptr<const StringLookup> g_translation;

} // namespace

std::span<const StringTableEntry> GetProgramStringTable() {
    return kEnglishStrings;
}

std::u16string_view LoadProgramString(UINT id) {
    const auto& table = SortedTable();
    // lower_bound finds the first entry whose id is not below `id`. With ids 5, 9 and 12, asking
    // for 10 lands on 12, whose id differs, so the answer is empty.
    auto it = std::lower_bound(table.begin(), table.end(), id,
                               [](const StringTableEntry& e, UINT key) { return e.id < key; });
    return it != table.end() && it->id == id ? it->text : std::u16string_view{};
}

void SetTranslationStringLookup(StringLookup lookup) {
    // Made outside the lock so that the lock covers only the swap. An empty function stores null,
    // which LoadLocalizedString reads as no translation.
    auto next = lookup ? std::make_shared<const StringLookup>(std::move(lookup)) : nullptr;
    std::lock_guard lock(g_lookupLock);
    g_translation = std::move(next);
}

std::u16string LoadLocalizedString(UINT id) {
    std::shared_ptr<const StringLookup> translation;
    {
        std::lock_guard lock(g_lookupLock);
        // The pointer is copied under the lock and called after it is released. A lookup replaced
        // meanwhile stays alive until this call ends, and a slow lookup holds no lock.
        translation = g_translation;
    }
    if (translation) {
        std::u16string text = (*translation)(id);
        // An empty answer from the translation falls through to the English text.
        if (!text.empty())
            return text;
    }
    return std::u16string(LoadProgramString(id));
}
