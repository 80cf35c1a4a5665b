/*
 * A single manager, made on first use, records which translation libraries exist for which LANGID,
 * then loads the chosen one and makes it the framework's resource module, keeping the program's
 * own module to fall back to. During scanning, libraries are loaded only long enough to read their
 * GetLangID export; only LoadTranslation keeps one loaded. InstallLanguageStartup hands start-up
 * two steps that create the manager on demand. The manager also serves as the UI language id
 * source and the translated-string lookup until it frees the library or is destroyed.
 */
#include "runtime/LanguageManger.h"

#include "platform/files/Files.h"
#include "platform/kernel/Module.h"
#include "platform/res/Resource.h"
#include "resources/ProgramResources.h"
#include "resources/StringTable.h"
#include "runtime/NuvraApp.h"
#include "runtime/RegData.h"
#include "runtime/TextUtil.h"

#include <algorithm>
#include <memory>

namespace {

using GetLangIdFn = WORD (*)();

// Device languages that SupportedDeviceLanguage keeps; any other falls back to English (US).
constexpr LANGID kSupported[] = {1028, 1031, 1036, 1040, 1041, 1043, 1046, 1053, 2052, 2070, 3082};
constexpr std::u16string_view kLibraryPattern = u"*.dll";

// The library's LANGID through its GetLangID export; 0 when it has none.
LANGID LangIdOf(HMODULE library) {
    auto get = reinterpret_cast<GetLangIdFn>(GetProcAddress(library, "GetLangID"));
    // A library without the export yields 0, which callers treat as not a translation.
    return get ? get() : 0;
}

// "<program folder>\translations\*.dll"
std::u16string ProgramTranslationsPattern() {
    const std::u16string program = GetModuleFileName(nullptr);
    const size_t slash = program.find_last_of(u'\\');
    // The folder loses its final backslash, which the suffix adds back; with no backslash in the
    // path the pattern becomes "\translations\*.dll".
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : program.substr(0, slash);
    return folder + u"\\translations\\" + std::u16string(kLibraryPattern);
}

} // namespace

void InstallLanguageStartup() {
    LanguageStartup steps;
    steps.chooseTranslation = [] {
        // Each step fetches the manager again, creating it on the first call.
        if (CLanguageManger* manager = CLanguageManger::GetInstance())
            manager->ChooseTranslation();
    };
    steps.useProgramResources = [] {
        if (CLanguageManger* manager = CLanguageManger::GetInstance())
            manager->UseProgramResources();
    };
    SetLanguageStartup(std::move(steps));
}

CLanguageManger* CLanguageManger::GetInstance() {
    static CLanguageManger* const instance = new CLanguageManger; // lives until the process ends
    return instance;
}

LANGID CLanguageManger::SupportedDeviceLanguage(LANGID device) {
    return std::find(std::begin(kSupported), std::end(kSupported), device) != std::end(kSupported)
               ? device
               : LANG_ID_ENGLISH_US;
}

CLanguageManger::CLanguageManger() : program_(GetProgramResourceModule()) {
    language_ = SupportedDeviceLanguage(GetUserDefaultUILanguage());
    // The program folder is scanned first without keep, clearing earlier records; the settings
    // folder then adds to or replaces them.
    ScanTranslationDlls(ProgramTranslationsPattern(), false);
    // Settings that are loaded already name a second folder; at start-up they are not yet.
    const std::u16string settingsFolder = CRegData::GetInstance().GetTranslationsPath();
    if (!settingsFolder.empty())
        ScanTranslationDlls(settingsFolder + std::u16string(kLibraryPattern), true);
    // The source captures this; the destructor removes it before the manager goes.
    SetUiLanguageIdSource([this] { return GetLangId(); });
}

CLanguageManger::~CLanguageManger() {
    SetUiLanguageIdSource({});
    FreeTranslation();
    libraries_.clear();
    languages_.clear();
}

void CLanguageManger::ScanTranslationDlls(const std::u16string& pattern, bool keep) {
    if (!keep) {
        libraries_.clear();
        languages_.clear();
    }
    // A pattern shorter than "*.dll" has no folder part to strip.
    if (pattern.size() < kLibraryPattern.size())
        return;
    // E.g. "\A\*.dll" gives the folder "\A\", to which each found name is appended.
    const std::u16string folder = pattern.substr(0, pattern.size() - kLibraryPattern.size());
    for (const WIN32_FIND_DATA& found : FindAllFiles(pattern)) {
        if (found.IsDirectory())
            continue;
        const std::u16string path = folder + found.cFileName;
        HMODULE library = LoadLibrary(path.c_str());
        if (!library)
            continue;
        const LANGID id = LangIdOf(library);
        // Freed right after reading the id; only LoadTranslation keeps a library loaded.
        FreeLibrary(library);
        if (id == 0)
            continue;
        // The first folder records every library, so a language met twice is listed twice; the
        // second folder's library replaces the one recorded for its language.
        const bool listed = std::find(languages_.begin(), languages_.end(), id) != languages_.end();
        libraries_[id] = path;
        if (!keep || !listed)
            languages_.push_back(id);
    }
}

void CLanguageManger::ChooseTranslation() {
    std::u16string path;
    // language_ starts as the device language; when no library is recorded for it, the first
    // listed language is tried, and otherwise nothing is loaded or changed.
    if (FindLibrary(static_cast<LANGID>(language_), path))
        LoadTranslation(path);
    else if (!languages_.empty() && FindLibrary(languages_.front(), path))
        LoadTranslation(path);
}

void CLanguageManger::FreeTranslation() {
    if (!translation_)
        return;
    SetTranslationStringLookup({});
    // The resource handle goes back to the program only when it still points at this library; a
    // handle set to something else is left alone.
    if (GetResourceHandle() == translation_)
        SetResourceHandle(program_);
    FreeLibrary(translation_);
    translation_ = nullptr;
}

bool CLanguageManger::LoadTranslation(const std::u16string& path) {
    // The old library is freed even when the new one then fails to load, which leaves no
    // translation loaded.
    FreeTranslation();
    HMODULE library = LoadLibrary(path.c_str());
    if (!library)
        return false;
    const LANGID id = LangIdOf(library);
    if (id == 0) {
        // Not a translation library: taking LANGID 0 as the UI language would break every
        // language-dependent text and request.
        FreeLibrary(library);
        return false;
    }
    translation_ = library;
    // language_ comes from the library itself, not from the id it was recorded under.
    language_ = id;
    SetResourceHandle(library);
    // The texts are looked up in the library's copy of its resources, kept alive by the lookup.
    std::shared_ptr<const ResourceModule> module = ::GetResourceModule(library);
    // A missing string or a null module gives an empty string.
    SetTranslationStringLookup([module](UINT text) -> std::u16string {
        if (!module)
            return {};
        auto it = module->strings.find(text);
        return it == module->strings.end() ? std::u16string() : it->second;
    });
    return true;
}

bool CLanguageManger::UseProgramResources() {
    // translation_ stays loaded, so UseTranslationResources can switch back.
    SetResourceHandle(program_);
    return true;
}

bool CLanguageManger::UseTranslationResources() {
    if (!translation_)
        return false;
    SetResourceHandle(translation_);
    return true;
}

HINSTANCE CLanguageManger::GetResourceModule() const {
    return translation_ ? translation_ : program_;
}

bool CLanguageManger::FindLibrary(LANGID id, std::u16string& path) const {
    auto it = libraries_.find(id);
    if (it == libraries_.end())
        return false;
    path = it->second;
    return true;
}
