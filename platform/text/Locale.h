// The device's languages, as the platform reports them: a 16-bit language id (LANGID) for the user
// interface and a locale id (LCID) for the user's formats. Taken from the POSIX locale variables.
#pragma once

#include "platform/kernel/Types.h"

#include <string_view>

using LANGID = WORD;
using LCID = DWORD;

constexpr LANGID LANG_ID_ENGLISH_US = 1033;

constexpr WORD PrimaryLangId(LANGID id) {
    return id & 0x3FF;
}

// UI language: $LC_ALL, else $LC_MESSAGES, else $LANG. English (US) when none names a known language.
LANGID GetUserDefaultUILanguage();
// User locale: $LC_ALL, else $LC_TIME, else $LANG. English (US) when none names a known language.
LCID GetUserDefaultLCID();

// The language id of a POSIX locale name ("de_DE.UTF-8", "pt_BR", "fr"); 0 when unknown.
LANGID LangIdFromLocaleName(std::string_view name);
