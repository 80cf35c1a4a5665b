/*
 * Checks the time helpers against a fake clock and against the C library's zone rules. ClockScope
 * installs a ManualTestClock through SetTestClock, so the tick count, the wall time and Sleep all
 * read and move that clock; removing it hands the calls back to the real clocks. ZoneScope sets
 * $TZ for each case, so GetLocalTime, the bias query and the local/UTC conversions follow that
 * zone. The generator test pins the first outputs for seed 1 and checks that reseeding replays a
 * sequence.
 */
#include "platform/kernel/Time.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets $TZ for one test and restores the previous zone afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) { tz_.emplace("TZ", zone); }
    ~ZoneScope() {
        // The environment is restored first and tzset runs after it, so the C library reloads the
        // previous zone. A plain member would be destroyed only after this body, and tzset would
        // then pick up the test zone again.
        tz_.reset();
        tzset();
    }

private:
    std::optional<nztest::ScopedEnv> tz_;
};

struct ClockScope {
    explicit ClockScope(int64_t wall = 1'200'000'000, DWORD tick = 1000) : clock(wall, tick) {
        SetTestClock(&clock);
    }
    // Cleared in the body, before the clock member is destroyed, so the installed pointer never
    // outlives the object it points to.
    ~ClockScope() { SetTestClock(nullptr); }
    ManualTestClock clock;
};

} // namespace

TEST(TimeTest, TestClockReplacesTheClocksAndSleepAdvancesIt) {
    {
        ClockScope scope(1'200'000'000, 0xFFFFFF00u);
        EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
        EXPECT_EQ(GetWallTime(), 1'200'000'000);
        // From 0xFFFFFF00 a step of 0x180 gives 0x1_00000080, which the 32-bit count keeps as
        // 0x80. The 384 ms are under a second, so the wall time stays put; after the next Sleep
        // the 1384 ms in total make it one second later.
        Sleep(0x180); // no real wait: the clock moves, and the tick count wraps
        EXPECT_EQ(GetTickCount(), 0x80u);
        EXPECT_EQ(GetWallTime(), 1'200'000'000);
        Sleep(1000);
        EXPECT_EQ(GetWallTime(), 1'200'000'001);

        SYSTEMTIME st;
        scope.clock.SetWallTime(1'200'000'000); // 2008-01-10 21:20:00 UTC, a Thursday
        GetSystemTime(&st);
        EXPECT_EQ(st.wYear, 2008);
        EXPECT_EQ(st.wMonth, 1);
        EXPECT_EQ(st.wDay, 10);
        EXPECT_EQ(st.wDayOfWeek, 4);
        EXPECT_EQ(st.wHour, 21);
        EXPECT_EQ(st.wMinute, 20);
        EXPECT_EQ(st.wSecond, 0);
    }
    // Without a test clock the real clocks answer again.
    EXPECT_NEAR(static_cast<double>(GetWallTime()), static_cast<double>(std::time(nullptr)), 5.0);
    DWORD a = GetTickCount();
    Sleep(20);
    // Unsigned subtraction keeps the elapsed count right even if the tick count wraps between the
    // two reads.
    EXPECT_GE(GetTickCount() - a, 20u);
}

TEST(TimeTest, LocalTimeFollowsTheZoneInTz) {
    ClockScope scope(1'215'000'000); // 2008-07-02 12:00:00 UTC, summer in the north
    struct Case {
        const char* zone;
        WORD localHour;
        LONG summerBias;
        LONG winterBias;
    } cases[] = {
        {"Asia/Tokyo", 21, -540, -540},
        {"America/New_York", 8, 240, 300},
        {"UTC", 12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneScope zone(c.zone);
        SYSTEMTIME st;
        GetLocalTime(&st);
        EXPECT_EQ(st.wHour, c.localHour);
        // The bias is in minutes with UTC = local + bias. New York's 240 in summer puts 12:00 UTC
        // at 08:00, and Tokyo's -540 puts it at 21:00.
        EXPECT_EQ(GetTimeZoneBiasMinutes(1'215'000'000), c.summerBias);
        EXPECT_EQ(GetTimeZoneBiasMinutes(1'200'000'000), c.winterBias);
        for (int64_t utc : {int64_t{1'215'000'000}, int64_t{1'200'000'000}}) {
            int64_t local = UtcToLocalSeconds(utc);
            EXPECT_EQ(local, utc - 60 * static_cast<int64_t>(GetTimeZoneBiasMinutes(utc)));
            // Converting back must land on the same UTC second, both in and out of summer time.
            EXPECT_EQ(LocalToUtcSeconds(local), utc);
        }
    }
}

TEST(TimeTest, Rand15IsTheClassic15BitGenerator) {
    Srand15(1);
    // The values seed 1 must produce, in this order; any change in the generator's arithmetic
    // shows up as the first mismatch.
    const int first[] = {41, 18467, 6334, 26500, 19169};
    for (int expected : first)
        EXPECT_EQ(Rand15(), expected);

    Srand15(12345);
    std::vector<int> a;
    for (int i = 0; i < 1000; ++i) {
        a.push_back(Rand15());
        ASSERT_GE(a.back(), 0);
        ASSERT_LE(a.back(), RAND15_MAX);
    }
    // Reseeding with the same value must replay all 1000 values exactly.
    Srand15(12345);
    for (int v : a)
        ASSERT_EQ(Rand15(), v);
    // Leaves the generator seeded with 1, so tests that run later see the same sequence as the
    // first check above.
    Srand15(1);
}
