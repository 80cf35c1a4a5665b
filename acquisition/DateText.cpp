/*
 * Reads free-form date texts into calendar fields and turns fields into seconds from 1970.
 * ParseDateText scans the text once and sorts each run into one of four kinds: a skipped
 * separator, a word (am/pm, a month name or a day name), a time, or a bare number. It then assigns
 * the bare numbers to day, month and year by how many there are and which of them looks like a
 * year. DaysInMonth checks the assembled fields, and FieldsToUtcSeconds counts days with a
 * civil-calendar formula. Neither of these two checks its own input, so months must already be in
 * 1..12.
 */
#include "acquisition/DateText.h"

#include <array>
#include <string>
#include <vector>

namespace {

// A digit run read by ReadNumber; the digit count keeps leading zeros, so "07" has 2 digits and
// value 7, which IsYearLike and FullYear tell apart from "7".
struct Number {
    int value;
    int digits;
};

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsBlank(char16_t c) {
    // A comma counts as a blank, so "Jan 2, 2007" reads like "Jan 2 2007".
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u00a0' || c == u',';
}

constexpr std::array<std::u16string_view, 12> kMonths = {u"january",   u"february", u"march",    u"april",
                                                         u"may",       u"june",     u"july",     u"august",
                                                         u"september", u"october",  u"november", u"december"};
constexpr std::array<std::u16string_view, 7> kDays = {u"sunday",   u"monday", u"tuesday", u"wednesday",
                                                      u"thursday", u"friday", u"saturday"};

// 1..12 for a month name, 0 otherwise.
int MonthOf(std::u16string_view word) {
    // Words arrive lower-cased, so "JAN" matches too; "may" is both the full name and its three
    // letters.
    if (word == u"sept")
        return 9;
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (word == kMonths[i] || word == kMonths[i].substr(0, 3))
            return static_cast<int>(i) + 1;
    return 0;
}

bool IsDayName(std::u16string_view word) {
    for (auto day : kDays)
        if (word == day || word == day.substr(0, 3))
            return true;
    return false;
}

// Reads a run of at most `maxDigits` digits at `pos`.
std::optional<Number> ReadNumber(std::u16string_view s, size_t& pos, int maxDigits) {
    // Advances `pos` past each digit read; no digit at `pos`, or more than `maxDigits`, gives
    // none, so "20070102" fails the whole parse.
    Number n{0, 0};
    while (pos < s.size() && IsDigit(s[pos])) {
        if (++n.digits > maxDigits)
            return std::nullopt;
        n.value = n.value * 10 + (s[pos++] - u'0');
    }
    if (n.digits == 0)
        return std::nullopt;
    return n;
}

bool IsYearLike(const Number& n) {
    // "2007" and "45" are years, "07" and "31" are not.
    return n.digits >= 3 || n.value > 31;
}

int FullYear(const Number& n) {
    if (n.digits > 2)
        return n.value;
    // Two-digit years split at 30: "29" gives 2029, "30" gives 1930; three digits are taken as
    // written, "070" being year 70.
    return n.value < 30 ? 2000 + n.value : 1900 + n.value;
}

} // namespace

int DaysInMonth(int year, int month) {
    static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 and 2004 have a 29 February, 1900 does not; `month` must be 1..12 to index the table.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return kLengths[month - 1];
}

int64_t FieldsToUtcSeconds(const DateFields& f) {
    // Days from the civil date (proleptic Gregorian), shifted so that March starts the year.
    const int64_t y = f.year - (f.month <= 2 ? 1 : 0);
    // Floor division keeps `yoe` in 0..399 for negative years; 719468 puts day 0 at 1970-01-01.
    // Traced for 1970-01-01: y 1969, era 4, yoe 369, mp 10, doy 306, doe 135080, days
    // 584388+135080-719468 = 0. Hour, minute and second are added unchecked.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (f.month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + f.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

std::optional<DateFields> ParseDateText(std::u16string_view s) {
    std::vector<Number> numbers;
    int month = 0;
    bool haveTime = false;
    int hour = 0, minute = 0, second = 0;
    int ampm = 0; // 1 am, 2 pm

    size_t pos = 0;
    while (pos < s.size()) {
        const char16_t c = s[pos];
        if (IsBlank(c) || c == u'-' || c == u'/' || c == u'.') {
            ++pos;
        } else if (IsLetter(c)) {
            std::u16string word;
            // OR-ing 0x20 lower-cases the ASCII letters IsLetter admits.
            while (pos < s.size() && IsLetter(s[pos]))
                word += static_cast<char16_t>(s[pos++] | 0x20);
            if (word == u"am" || word == u"pm") {
                if (ampm != 0)
                    return std::nullopt;
                ampm = word == u"am" ? 1 : 2;
            } else if (int m = MonthOf(word)) {
                if (month != 0)
                    return std::nullopt;
                month = m;
            } else if (!IsDayName(word)) {
                return std::nullopt;
            }
        } else if (IsDigit(c)) {
            auto n = ReadNumber(s, pos, 4);
            if (!n)
                return std::nullopt;
            // A number followed by ':' starts the single allowed time, whose hour has at most two
            // digits.
            if (pos < s.size() && s[pos] == u':') {
                if (haveTime || n->digits > 2)
                    return std::nullopt;
                haveTime = true;
                hour = n->value;
                // ":mm" and ":ss", each two digits at most.
                auto readPart = [&](int& out) {
                    // Skips the ':'; a colon without digits after it, as in "10:", rejects the
                    // text.
                    ++pos;
                    const auto part = ReadNumber(s, pos, 2);
                    out = part ? part->value : 0;
                    return part.has_value();
                };
                if (!readPart(minute))
                    return std::nullopt;
                if (pos < s.size() && s[pos] == u':') {
                    if (!readPart(second))
                        return std::nullopt;
                    if (pos < s.size() && s[pos] == u'.') {
                        ++pos;
                        while (pos < s.size() && IsDigit(s[pos]))
                            ++pos;
                    }
                }
                if (pos < s.size() && !IsBlank(s[pos]) && !IsLetter(s[pos]))
                    return std::nullopt; // "1:2:3:4", "10:00+01"
            } else {
                if (pos < s.size() && IsLetter(s[pos]))
                    return std::nullopt; // "20zz"
                numbers.push_back(*n);
            }
        } else {
            return std::nullopt;
        }
    }

    DateFields f;
    if (month != 0) {
        // "Jan 2, 2007" gives numbers 2 and 2007, the first not year-like, so day 2; "2007 Jan 02"
        // puts the year first.
        if (numbers.size() == 2) {
            const bool yearFirst = IsYearLike(numbers[0]);
            const Number& day = yearFirst ? numbers[1] : numbers[0];
            const Number& year = yearFirst ? numbers[0] : numbers[1];
            if (day.digits > 2)
                return std::nullopt;
            f.day = day.value;
            f.year = FullYear(year);
        } else if (numbers.size() == 1 && IsYearLike(numbers[0])) {
            f.day = 1;
            f.year = FullYear(numbers[0]);
        } else {
            return std::nullopt;
        }
        f.month = month;
    } else if (numbers.size() == 3) {
        if (IsYearLike(numbers[0])) {
            f.year = FullYear(numbers[0]);
            f.month = numbers[1].value;
            f.day = numbers[2].value;
        } else {
            f.month = numbers[0].value;
            f.day = numbers[1].value;
            f.year = FullYear(numbers[2]);
            // "25/12/2007" has month 25 and day 12, so they swap to December 25.
            if (f.month > 12 && f.day <= 12)
                std::swap(f.month, f.day);
        }
    } else if (numbers.size() == 2 && IsYearLike(numbers[0])) {
        f.year = FullYear(numbers[0]);
        f.month = numbers[1].value;
        f.day = 1;
    } else {
        return std::nullopt;
    }

    if (ampm != 0) {
        if (!haveTime || hour < 1 || hour > 12)
            return std::nullopt;
        // 12 am becomes 0, 12 pm stays 12, 1 pm becomes 13.
        hour = hour % 12 + (ampm == 2 ? 12 : 0);
    }
    // The month is checked first so that DaysInMonth only sees 1..12; "2007-02-29" fails, 2007
    // being no leap year.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > DaysInMonth(f.year, f.month))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    f.hour = hour;
    f.minute = minute;
    f.second = second;
    return f;
}
