// The "Save" page of the settings sheet: where the data lives (main memory or a storage card), the
// space used and free there, and moving all data to another place.
#pragma once

#include "platform/files/Files.h"
#include "ui/dialogs/CNuvraPropertyPage.h"

#include <functional>
#include <string>
#include <vector>

// The platform's storage-card search; tests put their own in its place.
struct StorageCardSearch {
    std::function<HANDLE(WIN32_FIND_DATA*)> first = FindFirstFlashCard;
    std::function<BOOL(HANDLE, WIN32_FIND_DATA*)> next = FindNextFlashCard;
    std::function<BOOL(HANDLE)> close = FindClose;
};

// Fills the process-wide list of storage-card names, in the order the platform reports them:
// each name trimmed, empty names and a name equal to the one just before left out. Every card is
// taken, however many there are. Answers the list, or null when the platform finds no card.
const std::vector<std::u16string>* ListStorageCards(const StorageCardSearch& search = {});

class DialogSettingStorage : public CNuvraPropertyPage {
public:
    explicit DialogSettingStorage(const std::u16string& title);

    // The location changed during this run of the sheet.
    bool HasMoved() const { return moved_; }

    // The page's save: moves the data to the chosen location, or takes over data found there.
    void MoveData();
    // Makes `folder` the data root: settings and registry, database check, background work
    // resumed, every list reloaded.
    void ApplyDataRoot(const std::u16string& folder);

    // The data root that holds a news folder: the path up to and with its "Nuvra2\" (searched
    // from the second character on); without one, the folder that holds the news folder.
    static std::u16string DataRootOf(const std::u16string& rssPath);
    // The data root on a location: "\Program Files\Nuvra\Nuvra2\" for main memory, else
    // "\<card>\Nuvra2\".
    static std::u16string DataRootOn(const std::u16string& location);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void FillLocations();
    void ShowSpace();
    // Takes what a move needs and tells the user when it could not: true when the data root is
    // now `target`.
    bool MoveTree(const std::u16string& source, const std::u16string& target);

    std::u16string current_; // the data root in use
    bool moved_ = false;
};
