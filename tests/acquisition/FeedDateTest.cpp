#include "acquisition/FeedDate.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "acquisition/DateText.h"
#include "platform/text/Text.h"
#include "platform/kernel/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

constexpr int64_t kNowSeconds = 1'500'000'000; // what the test clock answers for "now"
constexpr int64_t kNow = -1;                   // marks "the current time" in the tables

// Expected values are computed independently of the code under test.
int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
}

int64_t Resolve(int64_t expected) {
    return expected == kNow ? kNowSeconds : expected;
}

// Zones with daylight saving on both sides of the equator, written as POSIX rules so that they do
// not depend on the zone database of the machine.
const char* const kZones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "AEST-10AEDT,M10.1.0,M4.1.0/3",
                              "CET-1CEST,M3.5.0,M10.5.0/3"};

class FeedDateTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        tzset();
        SetTestClock(&clock_);
    }
    void TearDown() override {
        SetTestClock(nullptr);
        zone_.reset();
        tzset();
    }

private:
    ManualTestClock clock_{kNowSeconds};
    std::optional<nztest::ScopedEnv> zone_{std::in_place, "TZ", GetParam()};
};

struct Case {
    const char16_t* text;
    int64_t expected;
};

TEST_P(FeedDateTest, FeedFormsAndZones) {
    const Case cases[] = {
        {u"Mon, 02 Jan 2007 10:00:00 GMT", Utc(2007, 1, 2, 10)},
        {u"Mon, 02 Jan 2007 10:00:00 +0800", Utc(2007, 1, 2, 2)},
        {u"Mon, 02 Jan 2007 10:00:00 EST", Utc(2007, 1, 2, 15)},
        {u"Mon,02 Jan 2007 10:00:00 GMT", Utc(2007, 1, 2, 10)}, // space put after the comma
        {u"02 Jan 07 10:00:00 PST", Utc(2007, 1, 2, 18)},
        {u"Mon, 02 Jan 2007 10:00:00", Utc(2007, 1, 2, 10)}, // day name with comma, no zone
        {u"2007-01-02T10:00:00+08:00", Utc(2007, 1, 2, 2)},
        {u"2007-01-02T10:00:00Z", Utc(2007, 1, 2, 10)},
        {u"2007-01-02t10:00:00-05:30", Utc(2007, 1, 2, 15, 30)},
        {u"02/01/2007T10:00:00+01:00", Utc(2007, 1, 2, 9)}, // "/" form reads day, month, year
        {u"2007-01-02 10:00:00", Utc(2007, 1, 2, 10)},
        {u"\n  Mon, 02 Jan 2007 10:00:00 GMT\n", Utc(2007, 1, 2, 10)},
        {u"Mon,\u00a002 Jan 2007\t10:00:00 GMT", Utc(2007, 1, 2, 10)},
        {u"Sat, 30 Jun 2007 23:30:00 -0100", Utc(2007, 7, 1, 0, 30)}, // zone crosses midnight
        // Dates inside the daylight-saving period of any zone read the same as in winter.
        {u"Mon, 02 Jul 2007 10:00:00 GMT", Utc(2007, 7, 2, 10)},
        {u"Sun, 14 Jan 2007 03:00:00 +0000", Utc(2007, 1, 14, 3)},
        {u"2007-03-11T02:30:00Z", Utc(2007, 3, 11, 2, 30)}, // a local hour that does not exist in New York
        {u"2007-11-04T01:30:00Z", Utc(2007, 11, 4, 1, 30)}, // an hour that exists twice there
        {u"Tue, 10 Jul 2007 08:15:00 aedt", Utc(2007, 7, 9, 21, 15)},
        // Unreadable or oddly shaped texts give the current time; dates before 1970 give 0.
        {u"", kNow},
        {u"   ", kNow},
        {u"Mon, 02 Jan 2007", kNow}, // four tokens
        {u"one two three four five six seven", kNow},
        {u"Mon, 02 Foo 2007 10:00:00 GMT", kNow},
        {u"Mon, 31 Feb 2007 10:00:00 GMT", kNow},
        {u"2007T", kNow},
        {u"2007-02-30T10:00:00Z", kNow}, // no such day
        {u"T10:00:00Z", kNow},           // no calendar date
        {u"Thu, 01 Jan 1969 10:00:00 GMT", 0},
        {u"Thu, 01 Jan 1970 00:30:00 +0100", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseFeedDate(c.text), Resolve(c.expected)) << WideToUtf8(c.text);
}

// Faults that made correct dates come out wrong.
TEST_P(FeedDateTest, ZonesAreNeverLost) {
    const Case cases[] = {
        // W3C dates with fractional seconds or without seconds keep their zone.
        {u"2007-01-02T10:00:00.123+08:00", Utc(2007, 1, 2, 2)},
        {u"2007-01-02T10:00+08:00", Utc(2007, 1, 2, 2)},
        {u"2007-01-02T10:00-08:00", Utc(2007, 1, 2, 18)},
        {u"2007-01-02T10:00Z", Utc(2007, 1, 2, 10)}, // short W3C date is still read as W3C
        // A three-token date keeps its zone, in either numeric form or by name.
        {u"2007-01-02 10:00:00 -0500", Utc(2007, 1, 2, 15)},
        {u"2007-01-02 10:00:00 +05:30", Utc(2007, 1, 2, 4, 30)},
        {u"2007-01-02 10:00:00 PDT", Utc(2007, 1, 2, 17)},
        {u"2007-01-02 10:00:00 GMT", Utc(2007, 1, 2, 10)},
        // An RFC 822 zone written with a colon is read too.
        {u"Tue, 02 Jan 2007 10:00:00 -01:01", Utc(2007, 1, 2, 11, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseFeedDate(c.text), Resolve(c.expected)) << WideToUtf8(c.text);
}

TEST_P(FeedDateTest, EnglishNamesWhateverTheDeviceLanguage) {
    nztest::ScopedEnv language("LANG", "de_DE.UTF-8");
    EXPECT_EQ(ParseFeedDate(u"Tue, 02 Oct 2007 10:00:00 GMT"), Utc(2007, 10, 2, 10));
    EXPECT_EQ(ParseFeedDate(u"Wednesday, 05 December 2007 10:00:00 GMT"), Utc(2007, 12, 5, 10));
    // German names are not month names here.
    EXPECT_EQ(ParseFeedDate(u"Di, 02 Okt 2007 10:00:00 GMT"), kNowSeconds);
}

// Public date samples, with the values our rules give (not those of the suite they come from).
TEST_P(FeedDateTest, CorpusSamples) {
    const std::map<std::string, int64_t> expected = {
        {"-0312", kNow},
        {"031231", kNow},
        {"03-12-31", 0}, // month/day/year: 1931
        {"-03-12", kNow},
        {"03335", kNow},
        {"2003-12-31T10:14:55.1234Z", Utc(2003, 12, 31, 10, 14, 55)},
        {"2003-012-31T10:14:55+00:00", kNow}, // not at the W3C position: unreadable
        {"Thu, 30 Apr 2015 08:57:00 MET", Utc(2015, 4, 30, 8, 57)},
        {"Thu, 30 Apr 2015 08:57:00 MEST", Utc(2015, 4, 30, 8, 57)},
        {"Thu, 01 Jan 0100 00:00:01 +0100", 0},
        {"Thu, 01 Jan 04 19:48:21 GMT", Utc(2004, 1, 1, 19, 48, 21)},
        {"Thu, 01 Jan 2004 19:48:21 GMT", Utc(2004, 1, 1, 19, 48, 21)},
        {"Thu,  5 Apr 2012 10:00:00 GMT", Utc(2012, 4, 5, 10)},
        {"Wed, 19 Aug 2009 18:28:00 Etc/GMT", Utc(2009, 8, 19, 18, 28)},
        {"Wed, 19 Feb 2012 22:40:00 GMT-01:01", Utc(2012, 2, 19, 22, 40)},
        {"Wed, 19 Feb 2012 22:40:00 -01:01", Utc(2012, 2, 19, 23, 41)},
        {"Mon, 13 Feb, 2012 06:28:00 UTC", Utc(2012, 2, 13, 6, 28)},
        {"Thu, 01 Jan 2004 00:00 GMT", Utc(2004, 1, 1)},
        {"Thu, 01 Jan 2004", kNow},
        {"Mon, 26 January 2004 16:31:00 AT", Utc(2004, 1, 26, 16, 31)},
        {"Mon, 26 January 2004 16:31:00 ET", Utc(2004, 1, 26, 16, 31)},
        {"Mon, 26 January 2004 16:31:00 CT", Utc(2004, 1, 26, 16, 31)},
        {"Mon, 26 January 2004 16:31:00 MT", Utc(2004, 1, 26, 16, 31)},
        {"Mon, 26 January 2004 16:31:00 PT", Utc(2004, 1, 26, 16, 31)},
        {"Thu Aug 30 2012 17:26:16 +0200", Utc(2012, 8, 30, 15, 26, 16)},
        {"Fri,24 Nov 2023 18:28:36 -0000", Utc(2023, 11, 24, 18, 28, 36)},
        {"Sun, 16 Dec 2012 1:2:3:4 GMT", kNow},
        {"Sun, 16 zzz 2012 11:47:32 GMT", kNow},
        {"Sun, Dec x 2012 11:47:32 GMT", kNow},
        {"Sun, 16 Dec zz 11:47:32 GMT", kNow},
        {"Sun, 16 Dec 2012 11:47:32 +zz:00", Utc(2012, 12, 16, 11, 47, 32)},
        {"Sun, 16 Dec 2012 11:47:32 +00:zz", Utc(2012, 12, 16, 11, 47, 32)},
        {"Sun, 99 Jun 2009 12:00:00 GMT", kNow},
        {"Sun Jan  4 16:29:06 2004", 0}, // "20" goes before the third token: year 204
        {"Sun Jul 15 01:16:00 +0000 2012", kNow},
        {"2003-12-31T10:14:55Z", Utc(2003, 12, 31, 10, 14, 55)},
        {"2003-12-31T10:14:55-08:00", Utc(2003, 12, 31, 18, 14, 55)},
        {"2003-12-31T18:14:55+08:00", Utc(2003, 12, 31, 10, 14, 55)},
        {"2007-04-23T23:25:47.538+10:00", Utc(2007, 4, 23, 13, 25, 47)},
        {"2003-12-31", Utc(2003, 12, 31)},
        {"2003-12", Utc(2003, 12, 1)},
        {"2003", kNow},
        {"2004-02-28T18:14:55-08:00", Utc(2004, 2, 29, 2, 14, 55)},
        {"2003-02-28T18:14:55-08:00", Utc(2003, 3, 1, 2, 14, 55)},
        {"2000-02-28T18:14:55-08:00", Utc(2000, 2, 29, 2, 14, 55)},
        {"9999-12-31T23:59:59-99:99", Utc(1970, 12, 31, 23, 59, 59)}, // year out of range, zone ignored
        {"2003-12-31T25:14:55Z", Utc(2003, 12, 31, 0, 14, 55)},       // fields out of range become 0
        {"2003-12-31T10:61:55Z", Utc(2003, 12, 31, 10, 0, 55)},
        {"2003-12-31T10:14:61Z", Utc(2003, 12, 31, 10, 14, 0)},
        {"22013", kNow},
        {"013", kNow},
        {"2013-01-27-01", kNow},
        {"2013-01-28T11:30:00-06:00Textra", Utc(2013, 1, 28, 11, 30)},
        {"2013-xx-27", kNow},
        {"2013-01-28T09:xx:00Z", Utc(2013, 1, 28, 9)},
        {"2013-01-28T09:00:00+00:xx", Utc(2013, 1, 28, 9)},
        {"2004-07-08 23:56:58 -00:20", Utc(2004, 7, 9, 0, 16, 58)},
        {"2004-07-08 23:56:58", Utc(2004, 7, 8, 23, 56, 58)},
        {"2004-07-08 23:56:58.0", Utc(2004, 7, 8, 23, 56, 58)},
    };

    std::ifstream in(nztest::CorpusDir() / "feeds/feedparser/date-cases.tsv");
    ASSERT_TRUE(in) << "date-cases.tsv missing";
    std::string line;
    size_t seen = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        const std::string input = line.substr(a + 1, b - a - 1);
        const auto it = expected.find(input);
        ASSERT_NE(it, expected.end()) << "no expected value for " << input;
        EXPECT_EQ(ParseFeedDate(Utf8ToWide(input)), Resolve(it->second)) << input;
        ++seen;
    }
    EXPECT_EQ(seen, expected.size());
}

INSTANTIATE_TEST_SUITE_P(TimeZones, FeedDateTest, ::testing::ValuesIn(kZones));

TEST(FeedZoneTest, TableAndNumericZones) {
    EXPECT_EQ(GetFeedZoneTable().size(), 47u);
    struct ZoneCase {
        const char16_t* zone;
        bool applied;
        int64_t shift; // seconds added to the date
    };
    const ZoneCase cases[] = {
        {u"EST", true, 5 * 3600},
        {u"  acdt ", true, -(10 * 3600 + 1800)},
        {u"hnt", true, 3 * 3600 + 1800},
        {u"NFT", true, -(11 * 3600 + 1800)},
        {u"+0530", true, -(5 * 3600 + 1800)},
        {u"-0800", true, 8 * 3600},
        {u"+05:30", true, -(5 * 3600 + 1800)},
        {u"-00:00", true, 0},
        {u"GMT", false, 0},
        {u"Z", false, 0},
        {u"", false, 0},
        {u"+5", false, 0},
        {u"+053", false, 0},
        {u"0530+", false, 0},
        {u"+2500", false, 0},
        {u"+05:3x", false, 0},
    };
    for (const auto& c : cases) {
        int64_t date = 1'000'000;
        EXPECT_EQ(ZoneAbbrevToUtc(c.zone, date), c.applied) << WideToUtf8(c.zone);
        EXPECT_EQ(date, 1'000'000 + c.shift) << WideToUtf8(c.zone);
        date = 1'000'000;
        EXPECT_EQ(W3cZoneToUtc(c.zone, date), c.applied) << WideToUtf8(c.zone);
        EXPECT_EQ(date, 1'000'000 + c.shift) << WideToUtf8(c.zone);
    }
}

TEST(DateTextTest, AcceptedAndRejectedShapes) {
    struct TextCase {
        const char16_t* text;
        std::optional<DateFields> fields;
    };
    const TextCase cases[] = {
        {u"02 Jan 2007 10:00:00", DateFields{2007, 1, 2, 10, 0, 0}},
        {u"Jan 2, 2007", DateFields{2007, 1, 2, 0, 0, 0}},
        {u"2007 Sept 3", DateFields{2007, 9, 3, 0, 0, 0}},
        {u"January 2007", DateFields{2007, 1, 1, 0, 0, 0}},
        {u"1/2/2007 10:05 PM", DateFields{2007, 1, 2, 22, 5, 0}},
        {u"13/2/2007 12:05am", DateFields{2007, 2, 13, 0, 5, 0}},
        {u"2007.01.02", DateFields{2007, 1, 2, 0, 0, 0}},
        {u"29 feb 2000", DateFields{2000, 2, 29, 0, 0, 0}},
        {u"1 Jan 99", DateFields{1999, 1, 1, 0, 0, 0}},
        {u"1 Jan 29", DateFields{2029, 1, 1, 0, 0, 0}},
        {u"29 Feb 1900", std::nullopt},
        {u"Jan 2", std::nullopt},
        {u"10:00:00", std::nullopt},
        {u"2007-01-02 24:00", std::nullopt},
        {u"2007-01-02 13:00 PM", std::nullopt},
        {u"Jan Feb 2007", std::nullopt},
        {u"2007-01-02 10:00:00 GMT", std::nullopt},
        {u"2007-01-02 10:00 10:00", std::nullopt},
        {u"(2007-01-02)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDateText(c.text), c.fields) << WideToUtf8(c.text);
}

} // namespace
