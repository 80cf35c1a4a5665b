/*
 * Maps POSIX locale environment values to LANGID numbers through a fixed table, trying the full
 * language_TERRITORY name before the bare language. The user's UI language and default locale read
 * different lists of variables, and both fall back to LANG_ID_ENGLISH_US.
 */
#include "platform/text/Locale.h"

#include <cstdlib>
#include <initializer_list>

namespace {

struct LocaleId {
    std::string_view name; // language, or language_TERRITORY
    LANGID id;
};

// Full names first so that a territory wins over the language's default.
constexpr LocaleId kLocales[] = {
    {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_CN", 2052}, {"zh_SG", 4100}, {"pt_BR", 1046}, {"pt_PT", 2070},
    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"fr_CA", 3084}, {"de_AT", 3079},
    {"de_CH", 2055}, {"es_MX", 2058}, {"es_ES", 3082}, {"nl_BE", 2067}, {"fr_BE", 2060}, {"fr_CH", 4108},
    {"zh", 2052},    {"pt", 2070},    {"en", 1033},    {"de", 1031},    {"fr", 1036},    {"it", 1040},
    {"ja", 1041},    {"nl", 1043},    {"sv", 1053},    {"es", 3082},    {"ko", 1042},    {"ru", 1049},
    {"pl", 1045},    {"cs", 1029},    {"da", 1030},    {"fi", 1035},    {"nb", 1044},    {"no", 1044},
    {"el", 1032},    {"hu", 1038},    {"tr", 1055},    {"ar", 1025},    {"he", 1037},    {"th", 1054},
};

LANGID FromVariables(std::initializer_list<const char*> variables) {
    for (const char* var : variables) {
        const char* value = std::getenv(var);
        // The first non-empty variable decides. An unrecognized value such as "C" falls back to
        // LANG_ID_ENGLISH_US instead of moving on to the next variable.
        if (value && *value) {
            const LANGID id = LangIdFromLocaleName(value);
            return id ? id : LANG_ID_ENGLISH_US;
        }
    }
    return LANG_ID_ENGLISH_US;
}

} // namespace

LANGID LangIdFromLocaleName(std::string_view name) {
    // Drop ".codeset" and "@modifier".
    name = name.substr(0, name.find_first_of(".@"));
    for (const auto& l : kLocales)
        if (name == l.name)
            return l.id;
    const std::string_view language = name.substr(0, name.find('_'));
    for (const auto& l : kLocales)
        if (language == l.name)
            return l.id;
    return 0;
}

LANGID GetUserDefaultUILanguage() {
    return FromVariables({"LC_ALL", "LC_MESSAGES", "LANG"});
}

LCID GetUserDefaultLCID() {
    return FromVariables({"LC_ALL", "LC_TIME", "LANG"});
}
