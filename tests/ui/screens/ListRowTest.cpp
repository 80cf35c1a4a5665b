// Rows built from channels, entries, episodes and documents, and the date groups of the thumb tip.
#include "ScopedEnv.h"

#include "storage/Channel.h"
#include "storage/LibChannel.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"
#include "ui/screens/ListRow.h"

#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

constexpr int64_t kSomeTime = 1'200'000'000; // 2008-01-10 21:20:00 UTC

// Returns a T as a unique_ptr<Base>, so that one braced list of function pointers can run the same
// test body over a base class and a derived one.
template <class Base, class T> std::unique_ptr<Base> MakeAs() {
    return std::make_unique<T>();
}

class ListRowTest : public ::testing::Test {
protected:
    // Time texts are formatted in local time; fixing the zone to UTC makes them match the
    // literals.
    nztest::ScopedEnv zone{"TZ", "UTC"};
};

TEST_F(ListRowTest, ChannelRowsShowKindIconStateCountAndUpdateTime) {
    struct Case {
        std::unique_ptr<Channel> channel;
        int icon;
    };
    // The icon index comes from the object's class: the base channel is 0, and the four kinds that
    // follow are 1 to 4.
    Case cases[] = {{std::make_unique<Channel>(), 0},
                    {std::make_unique<PodChannel>(), 1},
                    {std::make_unique<WatchChannel>(), 2},
                    {std::make_unique<PlayChannel>(), 3},
                    {std::make_unique<LibChannel>(), 4}};
    for (auto& c : cases) {
        c.channel->SetTitle(u"Tech");
        c.channel->SetTotalCount(42);
        c.channel->SetState(DATA_STATE_FAILED);
        ListRow row;
        BuildChannelRow(row, *c.channel);
        EXPECT_EQ(c.icon, row.icon);
        EXPECT_EQ(7, row.stateIcon);
        // The title is followed by the total count in parentheses.
        EXPECT_EQ(u"Tech(42)", row.title);
        EXPECT_EQ(u"", row.detail); // never updated
        c.channel->SetLastUpdateTime(kSomeTime);
        BuildChannelRow(row, *c.channel);
        // Once the channel has an update time, the detail shows it as year-month-day
        // hours:minutes:seconds.
        EXPECT_EQ(u"2008-01-10 21:20:00", row.detail);
    }
}

TEST_F(ListRowTest, EntryIconsFollowReadAndPreloaded) {
    for (bool read : {false, true})
        for (bool preloaded : {false, true}) {
            for (auto make : {&MakeAs<Item, Item>, &MakeAs<Item, WatchItem>}) {
                auto item = make();
                item->SetTitle(u"Headline");
                item->SetRead(read);
                item->SetPreloaded(preloaded);
                item->SetState(DATA_STATE_QUEUED);
                item->SetLastUpdateTime(kSomeTime);
                ListRow row;
                BuildItemRow(row, *item);
                // Read adds 2 and preloaded adds 1, so a read, preloaded entry has icon 3. The
                // plain Item and the WatchItem map alike.
                EXPECT_EQ((read ? 2 : 0) + (preloaded ? 1 : 0), row.icon);
                // A preloaded entry always reports done.
                EXPECT_EQ(preloaded ? 6 : 0, row.stateIcon);
                EXPECT_EQ(u"Headline", row.title);
                EXPECT_EQ(u"2008-01-10 21:20:00", row.detail);
            }
        }
}

TEST_F(ListRowTest, EpisodeRowsShowMediaStateAndSizeWhileDownloading) {
    struct Case {
        bool read, downloaded, enclosure;
        int icon;
    } cases[] = {{false, false, false, 0}, {false, false, true, 1}, {false, true, true, 2},
                 {true, false, false, 3},  {true, false, true, 4},  {true, true, true, 5}};
    for (const auto& c : cases)
        for (auto make : {&MakeAs<PodItem, PodItem>, &MakeAs<PodItem, PlayItem>}) {
            auto item = make();
            item->SetRead(c.read);
            item->SetPreloaded(c.downloaded);
            if (c.enclosure)
                item->SetEnclosureLink(u"http://example.com/show.mp3");
            item->SetEnclosureLength(1572864);
            // State 3 gives state icon 2 below, the same one-less index that StateIconIndex
            // returns.
            item->SetState(3);
            item->SetLastUpdateTime(kSomeTime);
            ListRow row;
            BuildPodItemRow(row, *item);
            EXPECT_EQ(c.icon, row.icon) << c.read << c.downloaded << c.enclosure;
            // A downloaded episode reports done and shows no state icon and no size.
            EXPECT_EQ(c.downloaded ? -1 : 2, row.stateIcon);
            // While downloading, the detail shows the size: 1572864 / 1048576 = 1.5, printed with
            // three decimals as "1.500 MB".
            EXPECT_EQ(c.downloaded ? u"2008-01-10 21:20:00" : u"1.500 MB", row.detail);
        }
    // Without a state set, the episode shows its date and no state icon, even though its size is
    // known.
    PodItem idle;
    idle.SetEnclosureLength(1572864);
    idle.SetLastUpdateTime(kSomeTime);
    ListRow row;
    BuildPodItemRow(row, idle);
    EXPECT_EQ(u"2008-01-10 21:20:00", row.detail);
    EXPECT_EQ(-1, row.stateIcon);
    idle.SetState(DATA_STATE_QUEUED);
    // When queued with size 0, the episode shows its date instead of a size.
    idle.SetEnclosureLength(0); // size unknown
    BuildPodItemRow(row, idle);
    EXPECT_EQ(u"2008-01-10 21:20:00", row.detail);
}

TEST_F(ListRowTest, DocumentIconsByExactFileType) {
    const std::pair<const char16_t*, int> cases[] = {
        {u"html", 1}, {u"rdf", 1}, {u"dtd", 1},  {u"doc", 2}, {u"docx", 2}, {u"pdf", 3},
        {u"ppt", 4},  {u"pps", 4}, {u"pptx", 4}, {u"ps", 5},  {u"rtf", 6},  {u"xls", 7},
        {u"xlsx", 7}, {u"txt", 8}, {u"PDF", 0},  {u"htm", 0}, {u"", 0}};
    // Types match exactly and with case: "PDF" and "htm" get 0, as does the empty type.
    for (const auto& [type, icon] : cases) {
        LibItem doc;
        doc.SetFileType(type);
        doc.SetState(DATA_STATE_DONE);
        ListRow row;
        BuildLibItemRow(row, doc);
        // The type's length tells which case failed.
        EXPECT_EQ(icon, row.icon) << std::u16string(type).size();
        EXPECT_EQ(-1, row.stateIcon);
    }
}

TEST_F(ListRowTest, StateIconIndexCoversStatesOneToTen) {
    // States 1 to 10 map to the state minus 1; any other state maps to -1.
    const std::pair<int, int> cases[] = {{-1, -1}, {0, -1}, {1, 0}, {6, 5}, {10, 9}, {11, -1}};
    for (const auto& [state, index] : cases)
        EXPECT_EQ(index, StateIconIndex(state)) << state;
}

TEST_F(ListRowTest, RefreshFindsTheObjectByHandleAndKeepsTextsOfAGoneOne) {
    auto episode = std::make_unique<PodItem>();
    episode->SetTitle(u"Show 1");
    episode->SetId(77);
    auto doc = std::make_unique<LibItem>();
    doc->SetTitle(u"Report");
    doc->SetFileType(u"pdf");
    ListRow row;
    row.handle = episode->GetHandle();
    // Refresh looks the object up through the row's handle and refills the row from it. An unread
    // episode without an enclosure gets icon 0, and the "pdf" document gets 3.
    ASSERT_TRUE(RefreshRowFromObject(row));
    EXPECT_EQ(u"Show 1", row.title);
    EXPECT_EQ(77, row.id);
    EXPECT_EQ(0, row.icon);
    ListRow docRow;
    docRow.handle = doc->GetHandle();
    ASSERT_TRUE(RefreshRowFromObject(docRow));
    EXPECT_EQ(3, docRow.icon);

    const uint32_t gone = episode->GetHandle();
    // Once the pool has released the episode, its handle no longer resolves; Refresh returns false
    // and leaves the row's earlier texts as they were.
    ResourcePool::GetInstance().ReleaseData(episode.release());
    ASSERT_EQ(nullptr, ResourcePool::GetInstance().GetDataByHandle(gone));
    EXPECT_FALSE(RefreshRowFromObject(row));
    EXPECT_EQ(u"Show 1", row.title);
    // The document goes back to the pool, so that no entry outlives the test.
    ResourcePool::GetInstance().ReleaseData(doc.release());
}

// ---------------------------------------------------------------------------------------------
// Date groups in a zone with daylight saving: Central Europe changes on the last Sundays of March
// and October.

int64_t Local(int year, int month, int day, int hour = 12) {
    // Builds the given local time in the current TZ. The hour defaults to noon.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    // With tm_isdst at -1, mktime works out for itself whether daylight saving applies on that
    // date.
    tm.tm_isdst = -1;
    // Makes the C library read TZ again after ScopedEnv has changed it.
    tzset();
    return static_cast<int64_t>(mktime(&tm));
}

struct GroupCase {
    const char* name;
    int now[4]; // year, month, day, hour
    int date[4];
    const char16_t* text;
};
void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.name;
}

class DateGroupTest : public ::testing::TestWithParam<GroupCase> {
protected:
    // Berlin's zone gives the test days of 23 and 25 hours.
    nztest::ScopedEnv zone{"TZ", "Europe/Berlin"};
};

TEST_P(DateGroupTest, Text) {
    const auto& c = GetParam();
    // In the cases below, "Today" and "Yesterday" go by calendar day, even across a 23- or 25-hour
    // day, and "Yesterday" wins over a weekday name or "Last Week". Earlier days of the current
    // week, which starts on Sunday, get their names: on Tuesday the 11th, Sunday the 9th is
    // "Sunday" but Saturday the 8th is "Last Week".
    const int64_t now = Local(c.now[0], c.now[1], c.now[2], c.now[3]);
    const int64_t date = Local(c.date[0], c.date[1], c.date[2], c.date[3]);
    // Each further Sunday-to-Saturday week back gives "Two Weeks Ago", then "Three Weeks Ago". A
    // date in the previous calendar month, even across the year, is "Last Month"; anything older
    // is "Older".
    EXPECT_EQ(std::u16string(c.text), DateGroupText(date, now));
}

// 2025-03-11 is a Tuesday; 2025-03-30 and 2025-10-26 are the Sundays of the clock changes.
INSTANTIATE_TEST_SUITE_P(
    Groups, DateGroupTest,
    ::testing::Values(
        GroupCase{"AfterToday", {2025, 3, 11, 9}, {2025, 3, 12, 1}, u"After Today"},
        GroupCase{"TodayEarlier", {2025, 3, 11, 23}, {2025, 3, 11, 0}, u"Today"},
        GroupCase{"TodayLater", {2025, 3, 11, 0}, {2025, 3, 11, 23}, u"Today"},
        GroupCase{"YesterdayMonday", {2025, 3, 11, 9}, {2025, 3, 10, 23}, u"Yesterday"},
        GroupCase{"YesterdaySaturdayOnSunday", {2025, 3, 16, 9}, {2025, 3, 15, 9}, u"Yesterday"},
        GroupCase{"YesterdayFridayOnSaturday", {2025, 3, 15, 9}, {2025, 3, 14, 9}, u"Yesterday"},
        GroupCase{"YesterdayBeforeSpringForward", {2025, 3, 30, 9}, {2025, 3, 29, 9}, u"Yesterday"},
        GroupCase{"YesterdayIsTheShortDay", {2025, 3, 31, 9}, {2025, 3, 30, 22}, u"Yesterday"},
        GroupCase{"YesterdayIsTheLongDay", {2025, 10, 27, 0}, {2025, 10, 26, 0}, u"Yesterday"},
        GroupCase{"SundaySeenOnTuesday", {2025, 3, 11, 9}, {2025, 3, 9, 20}, u"Sunday"},
        GroupCase{"SundayAcrossTheShortDay", {2025, 4, 1, 9}, {2025, 3, 30, 20}, u"Sunday"},
        GroupCase{"MondaySeenOnWednesday", {2025, 3, 12, 9}, {2025, 3, 10, 9}, u"Monday"},
        GroupCase{"TuesdaySeenOnThursday", {2025, 3, 13, 9}, {2025, 3, 11, 9}, u"Tuesday"},
        GroupCase{"WednesdaySeenOnSaturday", {2025, 3, 15, 9}, {2025, 3, 12, 9}, u"Wednesday"},
        GroupCase{"ThursdaySeenOnSaturday", {2025, 3, 15, 9}, {2025, 3, 13, 9}, u"Thursday"},
        GroupCase{"SaturdayBeforeSeenOnTuesday", {2025, 3, 11, 9}, {2025, 3, 8, 9}, u"Last Week"},
        GroupCase{"SundayOfLastWeek", {2025, 3, 11, 9}, {2025, 3, 2, 9}, u"Last Week"},
        GroupCase{"TwoWeeksAgo", {2025, 3, 11, 9}, {2025, 3, 1, 9}, u"Two Weeks Ago"},
        GroupCase{"SundayTwoWeeksAgo", {2025, 3, 11, 9}, {2025, 2, 23, 9}, u"Two Weeks Ago"},
        GroupCase{"SaturdayThreeWeeksAgo", {2025, 3, 11, 9}, {2025, 2, 22, 9}, u"Three Weeks Ago"},
        GroupCase{"ThreeWeeksAgo", {2025, 3, 11, 9}, {2025, 2, 20, 9}, u"Three Weeks Ago"},
        GroupCase{"LastMonthAcrossTheYear", {2025, 1, 20, 9}, {2024, 12, 5, 9}, u"Last Month"},
        GroupCase{"SameMonthAYearEarlier", {2025, 1, 20, 9}, {2023, 12, 5, 9}, u"Older"},
        GroupCase{"TwoMonthsAgo", {2025, 1, 20, 9}, {2024, 11, 20, 9}, u"Older"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListRowTest, NoGroupForMissingDatesOrOtherRows) {
    EXPECT_EQ(u"", DateGroupText(0, kSomeTime));
    // Neither 0 nor 1 gives a group.
    EXPECT_EQ(u"", DateGroupText(1, kSomeTime));
    auto channel = std::make_unique<Channel>();
    channel->SetLastUpdateTime(kSomeTime);
    ListRow row;
    row.handle = channel->GetHandle();
    EXPECT_EQ(u"", DateGroupText(row)); // channels have no date group
    // Hands the channel back to the pool, so that the handle does not outlive the test.
    ResourcePool::GetInstance().ReleaseData(channel.release());
}

} // namespace
