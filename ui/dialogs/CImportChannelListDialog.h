// The suggested channels: the maker's channel directory ("Nuvra Channel Highlights" of the
// new-channel wizard), or the default lists of the welcome wizard, with the local default lists
// installed with the program when the directory cannot be reached. Folders with their channels in
// a tree; the ticked channels go to the service of the category.
#pragma once

#include "platform/controls/ImageList.h"
#include "platform/text/Locale.h"
#include "storage/Data.h"
#include "ui/dialogs/CBaseStyleDialog.h"
#include "ui/dialogs/CImportTreeView.h"

#include <cstdint>
#include <string>

class Service;

// Set when the program starts: the first welcome-mode list of a program run takes two steps, news
// and then podcasts.
extern BYTE FirstUseTwoStep;

class CImportChannelListDialog : public CBaseStyleDialog {
public:
    CImportChannelListDialog();
    ~CImportChannelListDialog() override;

    // Set by the welcome page before the list runs or imports.
    void SetWelcomeMode(bool on) { welcome_ = on; }
    bool IsWelcomeMode() const { return welcome_; }
    // KIND_RSS or KIND_PODCAST.
    uint32_t GetCategory() const { return category_; }
    void SetCategory(uint32_t category);
    // A list was loaded.
    bool IsLoaded() const { return loaded_; }
    // The directory answered the last request.
    bool HasServiceAnswered() const { return answered_; }

    // Loads the list of the category and adds every channel with a feed address, without telling
    // the UI; no window needed.
    void ImportAll();
    // ImportAll for the category, then for podcasts.
    void ImportAllDefault();

    // The language code of the default lists for a UI language id ("ENUS" for any it does not know).
    static std::u16string GetLanguageCode(LANGID language);
    // The address of the maker's services (the locator's answer, else the web service host).
    static std::u16string GetServiceAddress();
    // The local default list of a category for the current UI language: the configuration folder's
    // "RSS_Default\RSS_<code>_Default.xml" or "POD_Default\POD_<code>_Default.xml".
    static std::u16string GetLocalListPath(uint32_t category);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    void FillTree();
    // Loads the list aside from the UI thread; the highlights' "Please access online..." when the
    // directory gave none.
    bool LoadList();
    // The directory's list, else (welcome mode) the local one, into the loaded objects; on any
    // thread. `offline` is set when the highlights have no list to show, `told` when a box of the
    // list's download has already said why.
    bool ReadList(bool& offline, bool& told);
    bool LoadOnlineList(const std::u16string& address, bool& told);
    bool LoadLocalList();
    // Imports the parsed list into the loaded objects; a text that is no XML adds nothing.
    bool ImportLoaded(bool parsed, class COpmlParser& parser);
    void ImportChecked();
    void ReleaseLoaded();
    void ShowMode();

    bool welcome_ = false;
    bool firstLoad_ = true; // the next load may use the network
    bool answered_ = false;
    uint32_t category_ = KIND_RSS;
    CImportTreeView tree_;
    HIMAGELIST images_ = nullptr;
    HandleList loadedObjects_; // owned: folders and channels, released at the end
    bool loaded_ = false;
    bool closed_ = false; // a failed load ended the list
};
