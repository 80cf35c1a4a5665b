// The program's settings: the values under REG_KEY_SETTINGS with their defaults, the data-folder
// paths, the Today-screen values and a few run-time view settings.
#pragma once

#include "platform/files/Registry.h"

#include <string>
#include <string_view>

inline constexpr std::u16string_view REG_KEY_SETTINGS = u"Software\\Nuvra\\Nuvra2";
inline constexpr std::u16string_view REG_KEY_TODAY_ITEM = u"Software\\Microsoft\\Today\\Items\\Morvane";
// The name of the data-folder root under the program folder.
inline constexpr std::u16string_view DATA_ROOT_NAME = u"Nuvra2";

class CRegData {
public:
    CRegData() = default;
    virtual ~CRegData() = default;
    CRegData(const CRegData&) = delete;
    CRegData& operator=(const CRegData&) = delete;

    static CRegData& GetInstance();

    // Reads every value, applies defaults and saves when a default was applied.
    void Load();
    // Writes every stored value; a failed write is ignored.
    void Save();
    // Puts the five data folders under `root` (which ends with a backslash) and saves.
    void SetDataRoot(std::u16string_view root);

    int GetFirstUse() const { return firstUse_; }
    void SetFirstUse(int v) { firstUse_ = v; }
    int GetChannelLimit() const { return channelLimit_; }
    void SetChannelLimit(int v) { channelLimit_ = v; }
    int GetTemplateType() const { return templateType_; }
    void SetTemplateType(int v);
    int GetZoomLevel() const { return zoomLevel_; }
    void SetZoomLevel(int v) { zoomLevel_ = v; }

    std::u16string GetRssPath() const { return rssPath_; }
    void SetRssPath(std::u16string_view v) { SetText(rssPath_, v); }
    std::u16string GetPodcastPath() const { return podcastPath_; }
    void SetPodcastPath(std::u16string_view v) { SetText(podcastPath_, v); }
    std::u16string GetScrapbookPath() const { return scrapbookPath_; }
    void SetScrapbookPath(std::u16string_view v) { SetText(scrapbookPath_, v); }
    std::u16string GetSearchHistoryPath() const { return searchHistoryPath_; }
    void SetSearchHistoryPath(std::u16string_view v) { SetText(searchHistoryPath_, v); }
    std::u16string GetTempPath() const { return tempPath_; }
    void SetTempPath(std::u16string_view v) { SetText(tempPath_, v); }
    std::u16string GetGlobalPath() const { return globalPath_; }
    std::u16string GetTranslationsPath() const { return translationsPath_; }
    std::u16string GetConfigFolder() const { return globalPath_ + u"config\\"; }
    // The host of the program's web service (GSERVERDOMAIN), as "host[:port]" or an address.
    std::u16string GetServerDomain() const { return serverDomain_; }

    int GetUseCount() const { return useCount_; }
    // 0 summary, 1 text only, 2 play; not stored.
    int GetItemViewMode() const { return itemViewMode_; }
    void SetItemViewMode(int v);

    BYTE GetCompactOnExit() const { return compactOnExit_; }
    void SetCompactOnExit(BYTE v) { compactOnExit_ = v; }
    int GetReorganizeCount() const { return reorganizeCount_; }
    void SetReorganizeCount(int v) { reorganizeCount_ = v; }
    int GetRefreshFreq() const { return refreshFreq_; }
    void SetRefreshFreq(int v) { refreshFreq_ = v; }

    // Database compaction at this exit: every ReorganizeCount-th start (a count of 0 or less means
    // never by count), or when asked for at this exit.
    bool IsCompactDue() const;

private:
    static void SetText(std::u16string& field, std::u16string_view value);

    int firstUse_ = 0;
    int channelLimit_ = 0;
    int templateType_ = 0;
    int zoomLevel_ = 0;
    std::u16string rssPath_;
    std::u16string podcastPath_;
    std::u16string scrapbookPath_;
    std::u16string searchHistoryPath_;
    std::u16string globalPath_;
    std::u16string serverDomain_;
    std::u16string tempPath_;
    std::u16string translationsPath_;
    int useCount_ = 0;
    int itemViewMode_ = 0;
    int todayDispCount_ = 0;
    int todayDispDate_ = 0;
    BYTE todayDispUnread_ = 0;
    std::u16string todayDll_;
    int todayEnabled_ = 0;
    int todayType_ = 0;
    int todayOptions_ = 0;
    BYTE compactOnExit_ = 0;
    int reorganizeCount_ = 0;
    int refreshFreq_ = 0;
};
