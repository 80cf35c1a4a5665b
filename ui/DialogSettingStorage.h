// The "Save" page of the settings sheet: where the data lives (main memory or a storage card), the
// space used and free there, and moving all data to another place.
#pragma once

#include "platform/files/Files.h"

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
