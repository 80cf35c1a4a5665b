// The stored data folders of the settings, put back as a test found them.
#pragma once

#include "runtime/RegData.h"

#include <array>
#include <string>

namespace datafolders {

// Reads the stored settings on creation and stores the five data folders found there again when
// it goes: the next test of the process that loads the settings (a start-up, say) finds the
// folders it would have found, none of this test's.
class SavedDataFolders {
public:
    SavedDataFolders() {
        CRegData& settings = CRegData::GetInstance();
        settings.Load();
        saved_ = {settings.GetRssPath(), settings.GetPodcastPath(), settings.GetScrapbookPath(),
                  settings.GetSearchHistoryPath(), settings.GetTempPath()};
    }
    ~SavedDataFolders() {
        CRegData& settings = CRegData::GetInstance();
        settings.SetRssPath(saved_[0]);
        settings.SetPodcastPath(saved_[1]);
        settings.SetScrapbookPath(saved_[2]);
        settings.SetSearchHistoryPath(saved_[3]);
        settings.SetTempPath(saved_[4]);
        settings.Save();
    }
    SavedDataFolders(const SavedDataFolders&) = delete;
    SavedDataFolders& operator=(const SavedDataFolders&) = delete;

private:
    std::array<std::u16string, 5> saved_;
};

} // namespace datafolders
