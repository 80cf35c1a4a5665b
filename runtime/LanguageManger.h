// The UI language: finds the translation libraries, chooses the one for the device's language, keeps
// it loaded and switches the framework's resource module between it and the program's own.
#pragma once

#include "platform/kernel/Types.h"
#include "platform/text/Locale.h"

#include <map>
#include <string>
#include <vector>

// Hands the application's start-up its language steps: the manager (made on first use) chooses and
// loads the translation, and the main frame is made from the program's own resources.
void InstallLanguageStartup();

class CLanguageManger {
public:
    // The manager, created on first use (which chooses the language and scans for libraries); null
    // only when it cannot be created.
    static CLanguageManger* GetInstance();

    // Chooses the language and scans the "translations" folder next to the program. Installs itself
    // as the source of the UI language id.
    CLanguageManger();
    virtual ~CLanguageManger();
    CLanguageManger(const CLanguageManger&) = delete;
    CLanguageManger& operator=(const CLanguageManger&) = delete;

    // The start-up choice: the library of the current language, else the first one found, else the
    // program's own resources.
    void ChooseTranslation();

    // Frees the loaded library, loads the one at `path` (a device path), takes its language and makes
    // it the resource module. False, with no library loaded, when it does not load or is no
    // translation library (no GetLangID, or LANGID 0).
    bool LoadTranslation(const std::u16string& path);
    bool UseProgramResources();
    // False, leaving the resource module as it was, when no library is loaded.
    bool UseTranslationResources();

    LANGID GetLangId() const { return language_; }
    // The loaded library, else the program's own module.
    HINSTANCE GetResourceModule() const;
    bool FindLibrary(LANGID id, std::u16string& path) const;
    const std::vector<LANGID>& GetLanguages() const { return languages_; }

    // Records the libraries that `pattern` ("<folder>\*.dll") finds; without `keep` the earlier
    // records go first, with it a library replaces the one recorded for its language.
    void ScanTranslationDlls(const std::u16string& pattern, bool keep);

    // The supported device language: the device's UI language when translations exist for it, else
    // English (US).
    static LANGID SupportedDeviceLanguage(LANGID device);

private:
    void FreeTranslation();

    DWORD language_ = LANG_ID_ENGLISH_US;
    HMODULE translation_ = nullptr;
    HINSTANCE program_ = nullptr;
    std::map<LANGID, std::u16string> libraries_;
    std::vector<LANGID> languages_;
};
