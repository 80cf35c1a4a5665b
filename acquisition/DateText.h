// Our reading of free-form date texts, in place of the platform's date-text parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct DateFields {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const DateFields&) const = default;
};

// Reads a date with an optional time of day. Month and day names are always English, whatever the
// device language (full names or their first three letters, also "Sept"); day names are skipped.
// Accepted shapes:
//   - a month name with a day and a year in either order ("02 Jan 2007", "Jan 2, 2007"), or with a
//     year alone ("January 2007": the first day);
//   - numbers: year-month-day when the first number is a year (four digits or above 31, as
//     "2007-01-02" or "2007/1/2"), else month/day/year ("1/2/2007"), taken as day/month/year when the
//     month cannot be one; a year and a month alone ("2007-01") give the first day;
//   - a time "h:mm" or "h:mm:ss" with optional fraction of a second (dropped) and optional AM/PM.
// Separators are blanks, commas and, between numbers, "-", "/" and ".". Two-digit years read as
// 1930..2029. Anything else (unknown words, a missing year, impossible fields, a time without a date)
// is rejected.
std::optional<DateFields> ParseDateText(std::u16string_view text);

// Seconds since 1970-01-01 of the fields read as UTC (negative before 1970).
int64_t FieldsToUtcSeconds(const DateFields& f);

// Days in a month of the proleptic Gregorian calendar.
int DaysInMonth(int year, int month);
