/*
 * Fills list rows from content objects and derives the texts shown with them. Times are seconds
 * since 1970 UTC, shifted to local time by UtcToLocalSeconds, split into calendar days by floor
 * division, and turned into civil dates through std::chrono. RefreshRowFromObject looks a row's
 * handle up in the resource pool and dispatches on the object's kind to one builder, which sets
 * icon, state icon, title and detail. DateGroupText uses the same day arithmetic to place an
 * entry's date in a group relative to now.
 */
#include "ui/screens/ListRow.h"

#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "resources/StringTable.h"
#include "runtime/TextUtil.h"
#include "storage/Channel.h"
#include "storage/LibItem.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"

#include <array>
#include <chrono>
#include <string_view>
#include <utility>

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity so instants before 1970 land on the right day: -1 / 86400
// truncates to 0, but the remainder is nonzero and the signs differ, giving -1.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The local calendar day (days since 1970-01-01) of an instant.
int64_t LocalDay(int64_t utcSeconds) {
    return FloorDiv(UtcToLocalSeconds(utcSeconds), kSecondsPerDay);
}

std::chrono::year_month_day Civil(int64_t day) {
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{day}}};
}

// Sunday = 1 .. Saturday = 7.
int Weekday(int64_t day) {
    // c_encoding gives Sunday 0 through Saturday 6; day 0 (1970-01-01, a Thursday) yields 5.
    return static_cast<int>(
               std::chrono::weekday{std::chrono::sys_days{std::chrono::days{day}}}.c_encoding()) +
           1;
}

std::u16string TimeDetail(int64_t t) {
    // Times of 0 or below leave the detail empty.
    return t > 0 ? FormatRowTime(t) : std::u16string();
}

// Channel kinds map to indexes 0..4 of the icon strip; any other kind gets -1, no icon.
int ChannelIcon(uint32_t kind) {
    switch (kind) {
    case KIND_RSS_CHANNEL:
        return 0;
    case KIND_POD_CHANNEL:
        return 1;
    case KIND_WATCH_CHANNEL:
        return 2;
    case KIND_PLAY_CHANNEL:
        return 3;
    case KIND_LIB_CHANNEL:
        return 4;
    default:
        return -1;
    }
}

// The match is exact, so case matters; unknown or empty types get icon 0.
int LibFileIcon(std::u16string_view type) {
    static constexpr std::array<std::pair<std::u16string_view, int>, 14> kTypes{{
        {u"html", 1},
        {u"rdf", 1},
        {u"dtd", 1},
        {u"doc", 2},
        {u"docx", 2},
        {u"pdf", 3},
        {u"ppt", 4},
        {u"pps", 4},
        {u"pptx", 4},
        {u"ps", 5},
        {u"rtf", 6},
        {u"xls", 7},
        {u"xlsx", 7},
        {u"txt", 8},
    }};
    for (const auto& [name, icon] : kTypes)
        if (name == type)
            return icon;
    return 0;
}

} // namespace

int StateIconIndex(int32_t state) {
    // Example: state 3 gives icon 2; states 0 and 11 give -1.
    return state >= 1 && state <= 10 ? state - 1 : -1;
}

std::u16string FormatRowTime(int64_t utcSeconds) {
    const int64_t local = UtcToLocalSeconds(utcSeconds);
    const int64_t day = FloorDiv(local, kSecondsPerDay);
    // Because day is floored, secs stays in 0..86399: local -1 gives day -1 and secs 86399, shown
    // as 1969-12-31 23:59:59.
    const int64_t secs = local - day * kSecondsPerDay;
    const auto ymd = Civil(day);
    return FormatW(u"%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(ymd.year()),
                   static_cast<int>(static_cast<unsigned>(ymd.month())),
                   static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(secs / 3600),
                   static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
}

void BuildChannelRow(ListRow& row, const Channel& channel) {
    row.icon = ChannelIcon(channel.GetKind());
    row.stateIcon = StateIconIndex(channel.GetState());
    // keptTail is the length of the "(N)" suffix, so a count of 42 gives "(42)" and keptTail 4,
    // keeping the count visible when the title is cut.
    const std::u16string count = FormatW(u"(%d)", channel.GetTotalCount());
    row.title = channel.GetTitle() + count;
    row.keptTail = static_cast<int32_t>(count.size());
    row.detail = TimeDetail(channel.GetLastUpdateTime());
}

void BuildItemRow(ListRow& row, const Item& item) {
    // Unread 0, unread and preloaded 1, read 2, read and preloaded 3.
    row.icon = (item.IsRead() ? 2 : 0) + (item.IsPreloaded() ? 1 : 0);
    row.stateIcon = StateIconIndex(item.GetState());
    row.title = item.GetTitle();
    row.detail = TimeDetail(item.GetLastUpdateTime());
}

void BuildPodItemRow(ListRow& row, const PodItem& item) {
    // The preloaded flag of an episode marks its enclosure as downloaded.
    const bool downloaded = item.IsPreloaded();
    // Media is 0 without an enclosure link, 1 with one, and 2 once downloaded; a read entry adds
    // 3, giving icons 0..5.
    const int media = downloaded ? 2 : (item.GetEnclosureLink().empty() ? 0 : 1);
    row.icon = (item.IsRead() ? 3 : 0) + media;
    const int32_t state = item.GetState();
    row.stateIcon = downloaded ? -1 : StateIconIndex(state);
    row.title = item.GetTitle();
    // For states from DATA_STATE_QUEUED to DATA_STATE_STEP_LAST with a positive enclosure length,
    // the detail shows the size instead of the time.
    if (state >= DATA_STATE_QUEUED && state <= DATA_STATE_STEP_LAST && item.GetEnclosureLength() > 0)
        row.detail = FormatByteSize(static_cast<uint64_t>(item.GetEnclosureLength()));
    else
        row.detail = TimeDetail(item.GetLastUpdateTime());
}

void BuildLibItemRow(ListRow& row, const LibItem& item) {
    row.icon = LibFileIcon(item.GetFileType());
    row.stateIcon = -1;
    row.title = item.GetTitle();
    row.detail = TimeDetail(item.GetLastUpdateTime());
}

bool RefreshRowFromObject(ListRow& row) {
    Data* data = ResourcePool::GetInstance().GetDataByHandle(row.handle);
    if (!data)
        return false;
    const uint32_t kind = data->GetKind();
    // Pod, play and library items are tested before the generic IsItemKind branch so that each
    // reaches its own builder.
    if (IsChannelKind(kind)) {
        BuildChannelRow(row, static_cast<const Channel&>(*data));
    } else if (kind == KIND_POD_ITEM || kind == KIND_PLAY_ITEM) {
        BuildPodItemRow(row, static_cast<const PodItem&>(*data));
    } else if (kind == KIND_LIB_ITEM) {
        BuildLibItemRow(row, static_cast<const LibItem&>(*data));
    } else if (IsItemKind(kind)) {
        BuildItemRow(row, static_cast<const Item&>(*data));
    } else {
        return false;
    }
    // Only reached after a builder ran; an unknown kind returns false with the row untouched.
    row.id = data->GetId();
    return true;
}

std::u16string DateGroupText(int64_t date, int64_t now) {
    if (date <= 1)
        return {};
    // Calendar days, not 86400-second steps: a day next to a daylight-saving change is 23 or 25
    // hours long, and the day before today is "Yesterday" whatever its length.
    const int64_t day = LocalDay(date);
    const int64_t today = LocalDay(now);
    UINT id = 0;
    if (day > today) {
        id = IDS_DATE_AFTER_TODAY;
    } else if (day == today) {
        id = IDS_DATE_TODAY;
    } else if (today - day == 1) {
        id = IDS_DATE_YESTERDAY;
    } else if (const int weekday = Weekday(day); weekday < Weekday(today) && today - day < 7) {
        // Weeks begin on Sunday; only Sunday to Thursday have a text (a Friday is always yesterday).
        if (weekday > 5)
            return {};
        id = IDS_DATE_SUNDAY + static_cast<UINT>(weekday - 1);
    } else {
        // Last week runs from the Sunday seven days before this week's start to the Saturday before
        // it: one to seven days back from the start.
        const int64_t weekStart = today - (Weekday(today) - 1);
        const int64_t before = weekStart - day;
        if (before < 0)
            return {};
        if (before <= 7) {
            id = IDS_DATE_LAST_WEEK;
        } else if (before <= 14) {
            id = IDS_DATE_TWO_WEEKS_AGO;
        } else if (before < 30) {
            id = IDS_DATE_THREE_WEEKS_AGO;
        } else {
            // Such a day is at least 30 days back; it is Last Month only if it shares year and
            // month with the day 30 days before today, and otherwise it is Older.
            const auto then = Civil(day), monthAgo = Civil(today - 30);
            id = then.year() == monthAgo.year() && then.month() == monthAgo.month() ? IDS_DATE_LAST_MONTH
                                                                                    : IDS_DATE_OLDER;
        }
    }
    return LoadLocalizedString(id);
}

std::u16string DateGroupText(const ListRow& row) {
    Data* data = ResourcePool::GetInstance().GetDataByHandle(row.handle);
    if (!data || !IsItemKind(data->GetKind()))
        return {};
    // The cast is made only after IsItemKind accepted the object's kind.
    return DateGroupText(static_cast<const Item*>(data)->GetLastUpdateTime(), GetWallTime());
}
