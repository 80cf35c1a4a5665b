/*
 * Holds the program's settings as one instance. Load reads them from the user's settings key, a
 * Today subkey and a machine-wide Today key. Each number is clamped into its range. A missing
 * value, or one reset because the program folder changed, takes its default and marks the load as
 * applied, and an applied load ends by writing everything back through Save.
 */
#include "runtime/RegData.h"

#include "platform/kernel/Error.h"
#include "resources/StringTable.h"
#include "runtime/FileUtil.h"

#include <algorithm>
#include <climits>

namespace {

// The host of the program's web service: the share link asks it for the share host.
constexpr std::u16string_view kDefaultServerDomain = u"service.nuvra.example";
// Appended to the settings key to form the Today screen's key.
constexpr std::u16string_view kTodaySubKey = u"\\RSS";

// What a stored number may be: the registry is anyone's to edit, and the program adds to and
// multiplies these values.
constexpr int kMaxChannelLimit = 100000;
constexpr int kMaxZoomLevel = 4;
constexpr int kMaxReorganizeCount = 1000000;
constexpr int kMaxRefreshFreq = 7 * 24 * 60; // a week, in minutes
constexpr int kMaxTodayDispCount = 1000;

// A DWORD as the signed number it was written from, kept within [low, high].
int StoredNumber(DWORD v, int low, int high) {
    // A DWORD above INT_MAX turns negative in the cast, so 0xFFFFFFFF becomes -1 and is clamped up
    // to low.
    return std::clamp(static_cast<int>(v), low, high);
}

std::u16string TodayKey() {
    return std::u16string(REG_KEY_SETTINGS) + std::u16string(kTodaySubKey);
}

} // namespace

CRegData& CRegData::GetInstance() {
    static CRegData instance;
    return instance;
}

void CRegData::SetText(std::u16string& field, std::u16string_view value) {
    if (field != value)
        field = value;
}

void CRegData::SetTemplateType(int v) {
    if (templateType_ != v)
        templateType_ = v;
}

void CRegData::SetItemViewMode(int v) {
    if (itemViewMode_ != v)
        itemViewMode_ = v;
}

// An exit compaction request wins outright. Otherwise, with ReorganizeCount 100, use counts 100,
// 200, … are due, and 0 turns the count rule off.
bool CRegData::IsCompactDue() const {
    if (compactOnExit_)
        return true;
    return reorganizeCount_ > 0 && useCount_ > 0 && useCount_ % reorganizeCount_ == 0;
}

void CRegData::Load() {
    const HKEY user = HKEY_CURRENT_USER;
    const std::u16string settings(REG_KEY_SETTINGS);
    bool applied = false;
    bool programMoved = false;

    // A missing value takes the fallback and sets applied, so Load ends by writing it. A stored
    // value is only clamped and sets nothing.
    auto number = [&](std::u16string_view name, int fallback, int& field, int low, int high) {
        DWORD v = 0;
        if (RegReadDword(user, settings, name, v)) {
            field = StoredNumber(v, low, high);
        } else {
            field = fallback;
            applied = true;
        }
    };
    auto text = [&](std::u16string_view name, std::u16string fallback, std::u16string& field) {
        if (!RegReadString(user, settings, name, field)) {
            field = std::move(fallback);
            applied = true;
        }
    };

    // 1. The program folder always follows the running program.
    const std::u16string moduleFolder = GetModuleFolder();
    // A stored folder that differs from the running module's is replaced and flags programMoved.
    // That flag resets the server domain, the Today values and the Today DLL path further down.
    if (!RegReadString(user, settings, u"GGLOBAPATH", globalPath_)) {
        globalPath_ = moduleFolder;
        applied = true;
    } else if (globalPath_ != moduleFolder) {
        globalPath_ = moduleFolder;
        applied = true;
        programMoved = true;
    }

    // 2.
    number(u"GFIRSTUSE", 0, firstUse_, 0, 1);
    // No limit (0 or less) keeps the default number of entries, as the trims read it.
    number(u"GCHANNELLIMIT", 50, channelLimit_, 0, kMaxChannelLimit);
    // The clamp lets 0 through, so this is what turns a stored 0 into the default of 50.
    if (channelLimit_ <= 0)
        channelLimit_ = 50;
    number(u"GTEMPLATETYPE", 0, templateType_, 0, 1);
    number(u"GZOOMLEVEL", 2, zoomLevel_, 0, kMaxZoomLevel);

    // 3. Stored data folders stay, even after the program moved; start-up relocates the data.
    const std::u16string dataRoot = globalPath_ + std::u16string(DATA_ROOT_NAME) + u"\\";
    // dataRoot comes from globalPath_, which is already the module folder here. Only missing
    // folders take it, and stored ones keep their old location.
    text(u"GRSSPATH", dataRoot + u"RSS\\", rssPath_);
    text(u"GPODPATH", dataRoot + u"Podcast\\", podcastPath_);
    text(u"GBMPATH", dataRoot + u"Scrapbook\\", scrapbookPath_);
    text(u"GSHISTORYPATH", dataRoot + u"SearchHistory\\", searchHistoryPath_);

    // 4.
    if (!RegReadString(user, settings, u"GSERVERDOMAIN", serverDomain_) || programMoved) {
        // The domain is reset even when stored, once the program has moved.
        serverDomain_ = kDefaultServerDomain;
        applied = true;
    }

    // 5., 6.
    text(u"GTEMPPATH", dataRoot + u"Temp\\", tempPath_);
    // Always derived from the program folder, and never read from or written to the registry.
    translationsPath_ = globalPath_ + u"translations\\";

    // 7. The installation writes 0: this is the first start after it.
    DWORD count = 0;
    // With no stored count this is the first use, so the count starts at 1.
    if (!RegReadDword(user, settings, u"GUSECOUNT", count)) {
        useCount_ = 1;
        applied = true;
    } else {
        // A stored 0 leaves the clean-database question for this start. The count still becomes 1
        // below.
        if (count == 0) {
            RegWriteString(user, settings, u"GASKCLEANDB", LoadLocalizedString(IDS_ASK_CLEAN_DB));
            applied = true;
        }
        // Clamping to INT_MAX - 1 keeps the +1 from overflowing. A stored 5 becomes 6.
        useCount_ = StoredNumber(count, 0, INT_MAX - 1) + 1;
    }

    // 8. A stored ReorganizeCount of 0 stays: it means never by count (see IsCompactDue).
    number(u"ReorganizeCount", 100, reorganizeCount_, 0, kMaxReorganizeCount);
    // 0 is the default and the lower bound. The upper bound is 10080 minutes.
    number(u"RefreshFreq", 0, refreshFreq_, 0, kMaxRefreshFreq);

    // 9., 10. The Today-screen values go back to their defaults when the program moved.
    const std::u16string today = TodayKey();
    // Type, options and date mode are the Today screen's codes: kept as they are.
    auto todayNumber = [&](HKEY root, std::u16string_view key, std::u16string_view name, int fallback,
                           int& field, int low = INT_MIN, int high = INT_MAX) {
        DWORD v = 0;
        // After a move the stored value is ignored and the fallback is used, like a missing one.
        if (!programMoved && RegReadDword(root, key, name, v)) {
            field = StoredNumber(v, low, high);
        } else {
            field = fallback;
            applied = true;
        }
    };
    todayNumber(user, today, u"TodayDispCount", 10, todayDispCount_, 0, kMaxTodayDispCount);
    todayNumber(user, today, u"TodayDispDate", 3, todayDispDate_);
    DWORD unread = 0;
    if (!programMoved && RegReadDword(user, today, u"TodayDispUnread", unread)) {
        // Any nonzero stored value counts as 1.
        todayDispUnread_ = unread != 0 ? 1 : 0;
    } else {
        todayDispUnread_ = 1;
        applied = true;
    }

    const HKEY machine = HKEY_LOCAL_MACHINE;
    // After a move the DLL path is rebuilt from the new program folder, even when one is stored.
    if (programMoved || !RegReadString(machine, REG_KEY_TODAY_ITEM, u"DLL", todayDll_)) {
        todayDll_ = globalPath_ + u"Morvane.dll";
        applied = true;
    }
    todayNumber(machine, REG_KEY_TODAY_ITEM, u"Enabled", 0, todayEnabled_, 0, 1);
    todayNumber(machine, REG_KEY_TODAY_ITEM, u"Type", 4, todayType_);
    todayNumber(machine, REG_KEY_TODAY_ITEM, u"Options", 0, todayOptions_);

    // 11.
    if (applied)
        Save();
}

// Writes every field, changed or not, including the machine-wide Today key. translationsPath_ is
// not written, since Load derives it.
void CRegData::Save() {
    const HKEY user = HKEY_CURRENT_USER;
    const std::u16string settings(REG_KEY_SETTINGS);
    auto dword = [](int v) { return static_cast<DWORD>(v); };
    RegWriteDword(user, settings, u"GFirstUse", dword(firstUse_));
    RegWriteDword(user, settings, u"GChannelLimit", dword(channelLimit_));
    RegWriteDword(user, settings, u"GTEMPLATETYPE", dword(templateType_));
    RegWriteDword(user, settings, u"GZOOMLEVEL", dword(zoomLevel_));
    RegWriteString(user, settings, u"GGLOBAPATH", globalPath_);
    RegWriteString(user, settings, u"GRSSPATH", rssPath_);
    RegWriteString(user, settings, u"GPODPATH", podcastPath_);
    RegWriteString(user, settings, u"GBMPATH", scrapbookPath_);
    RegWriteString(user, settings, u"GSHISTORYPATH", searchHistoryPath_);
    RegWriteString(user, settings, u"GSERVERDOMAIN", serverDomain_);
    RegWriteString(user, settings, u"GTEMPPATH", tempPath_);
    RegWriteDword(user, settings, u"GUSECOUNT", dword(useCount_));
    RegWriteDword(user, settings, u"ReorganizeCount", dword(reorganizeCount_));
    RegWriteDword(user, settings, u"RefreshFreq", dword(refreshFreq_));

    const std::u16string today = TodayKey();
    RegWriteDword(user, today, u"TodayDispCount", dword(todayDispCount_));
    RegWriteDword(user, today, u"TodayDispDate", dword(todayDispDate_));
    // Written as 0 or 1 whatever nonzero value the field holds.
    RegWriteDword(user, today, u"TodayDispUnread", todayDispUnread_ ? 1 : 0);

    const HKEY machine = HKEY_LOCAL_MACHINE;
    RegWriteString(machine, REG_KEY_TODAY_ITEM, u"DLL", todayDll_);
    RegWriteDword(machine, REG_KEY_TODAY_ITEM, u"Enabled", dword(todayEnabled_));
    RegWriteDword(machine, REG_KEY_TODAY_ITEM, u"Type", dword(todayType_));
    RegWriteDword(machine, REG_KEY_TODAY_ITEM, u"Options", dword(todayOptions_));
}

void CRegData::SetDataRoot(std::u16string_view root) {
    const std::u16string base(root);
    SetRssPath(base + u"RSS\\");
    SetPodcastPath(base + u"Podcast\\");
    SetScrapbookPath(base + u"Scrapbook\\");
    SetSearchHistoryPath(base + u"SearchHistory\\");
    SetTempPath(base + u"Temp\\");
    Save();
}
