// The reader's string table and the lookup that every part of the program loads its texts through.
#pragma once

#include "platform/kernel/Types.h"
#include "resources/StringIds.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>

struct StringTableEntry {
    UINT id;
    std::u16string_view text;
};

// The program's own (English) table, in no particular order.
std::span<const StringTableEntry> GetProgramStringTable();

// The program's own text of `id`; empty when the table has no such id.
std::u16string_view LoadProgramString(UINT id);

// A loaded translation supplies its texts through this lookup; an empty answer means "not there".
using StringLookup = std::function<std::u16string(UINT id)>;

// Installs the lookup of the loaded translation (the language manager does this once it has loaded a
// translation library); an empty function goes back to the program's own texts only.
void SetTranslationStringLookup(StringLookup lookup);

// The text of `id` in the current UI language: the translation's text when it has one, else the
// program's own. Empty only when neither knows the id. Safe from any thread.
std::u16string LoadLocalizedString(UINT id);
