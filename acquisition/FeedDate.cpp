/*
 * Turns feed dates into seconds since 1970 in UTC. ParseFeedDate splits a text into tokens and
 * hands a single "yyyy-mm-ddT..." token to ParseW3cDate. Otherwise it rebuilds the date part for
 * ParseDateText and keeps a trailing token as the zone. Both parsers convert the fields with
 * FieldsToUtcSeconds and then shift by the zone through ApplyZone. Any unreadable text gives
 * Now()'s value, and dates before 1970 give 0.
 */
#include "acquisition/FeedDate.h"

#include "acquisition/DateText.h"
#include "platform/text/Text.h"
#include "platform/kernel/Time.h"

#include <string>
#include <vector>

namespace {

// Minutes east of UTC, matched against the lower-cased zone; "gmt", "utc" and "z" are absent, so
// they leave a date unchanged, as UTC.
constexpr ZoneName kZones[] = {
    {u"acdt", 10 * 60 + 30},  {u"acst", 9 * 60 + 30},   {u"adt", -3 * 60},  {u"aedt", 11 * 60},
    {u"aest", 10 * 60},       {u"akdt", -8 * 60},       {u"akst", -9 * 60}, {u"ast", -4 * 60},
    {u"aswt", 8 * 60},        {u"bst", 1 * 60},         {u"cdt", -5 * 60},  {u"cedt", 2 * 60},
    {u"cst", -6 * 60},        {u"cxt", 7 * 60},         {u"edt", -4 * 60},  {u"eedt", 3 * 60},
    {u"eest", 3 * 60},        {u"eet", 2 * 60},         {u"est", -5 * 60},  {u"haa", -3 * 60},
    {u"hac", -5 * 60},        {u"hadt", -9 * 60},       {u"hae", -4 * 60},  {u"har", -6 * 60},
    {u"hast", -10 * 60},      {u"hat", -(2 * 60 + 30)}, {u"hay", -8 * 60},  {u"hna", -4 * 60},
    {u"hnc", -6 * 60},        {u"hne", -5 * 60},        {u"hnp", -8 * 60},  {u"hnr", -7 * 60},
    {u"hnt", -(3 * 60 + 30)}, {u"hny", -9 * 60},        {u"ist", 1 * 60},   {u"mdt", -6 * 60},
    {u"mesz", 2 * 60},        {u"mez", 1 * 60},         {u"mst", -7 * 60},  {u"ndt", -(2 * 60 + 30)},
    {u"nft", 11 * 60 + 30},   {u"nst", -(3 * 60 + 30)}, {u"pdt", -7 * 60},  {u"pst", -8 * 60},
    {u"wedt", 1 * 60},        {u"west", 1 * 60},        {u"wst", 8 * 60},
};
// Compilation fails if the table's count changes.
static_assert(std::size(kZones) == 47);

// No comma here, unlike DateText: "Tue," stays one token.
bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00a0' || c == u'\r' || c == u'\n';
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (IsSeparator(s.front()) || s.front() == u'\v' || s.front() == u'\f'))
        s.remove_prefix(1);
    while (!s.empty() && (IsSeparator(s.back()) || s.back() == u'\v' || s.back() == u'\f'))
        s.remove_suffix(1);
    return s;
}

// Runs of separators give no empty tokens; separators alone give none.
std::vector<std::u16string_view> SplitTokens(std::u16string_view s) {
    std::vector<std::u16string_view> tokens;
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && IsSeparator(s[pos]))
            ++pos;
        const size_t start = pos;
        while (pos < s.size() && !IsSeparator(s[pos]))
            ++pos;
        if (pos > start)
            tokens.push_back(s.substr(start, pos - start));
    }
    return tokens;
}

int TwoDigits(std::u16string_view s, size_t at) {
    return (s[at] - u'0') * 10 + (s[at + 1] - u'0');
}

// Shared by both zone functions: a zone written either way means the same thing.
bool ApplyZone(std::u16string_view zone, int64_t& date) {
    // Table names first, else exactly "+hhmm" or "+hh:mm". Subtracting the offset gives UTC:
    // "+0530" takes 19800 seconds off, while "-0500" and "EST" both add 18000. Anything unread
    // returns false and leaves `date` as it was.
    const std::u16string lower = MakeLower(Trim(zone));
    if (lower.empty())
        return false;
    for (const auto& z : kZones) {
        if (lower == z.name) {
            date -= static_cast<int64_t>(z.offsetMinutes) * 60;
            return true;
        }
    }
    const char16_t sign = lower[0];
    if (sign != u'+' && sign != u'-')
        return false;
    int hours = 0, minutes = 0;
    if (lower.size() == 5 && IsDigit(lower[1]) && IsDigit(lower[2]) && IsDigit(lower[3]) &&
        IsDigit(lower[4])) {
        hours = TwoDigits(lower, 1);
        minutes = TwoDigits(lower, 3);
    } else if (lower.size() == 6 && IsDigit(lower[1]) && IsDigit(lower[2]) && lower[3] == u':' &&
               IsDigit(lower[4]) && IsDigit(lower[5])) {
        hours = TwoDigits(lower, 1);
        minutes = TwoDigits(lower, 4);
    } else {
        return false;
    }
    if (hours > 23 || minutes > 59)
        return false;
    const int64_t offset = hours * 3600 + minutes * 60;
    date += sign == u'+' ? -offset : offset;
    return true;
}

int64_t Now() {
    return GetWallTime();
}

// The result of a working date: a date before 1970 gives 0.
int64_t ToResult(int64_t date) {
    return date < 0 ? 0 : date;
}

// Joins tokens first..last inclusive, each followed by a space; a year token under four characters
// gets "20" in front, so "07" becomes "2007".
std::u16string JoinTokens(const std::vector<std::u16string_view>& tokens, size_t first, size_t last,
                          size_t yearToken) {
    std::u16string text;
    for (size_t i = first; i <= last; ++i) {
        if (i == yearToken && tokens[i].size() < 4)
            text += u"20";
        text += tokens[i];
        text += u' ';
    }
    return text;
}

constexpr size_t kNoYearToken = static_cast<size_t>(-1);

} // namespace

std::span<const ZoneName> GetFeedZoneTable() {
    return kZones;
}

bool ZoneAbbrevToUtc(std::u16string_view zone, int64_t& date) {
    return ApplyZone(zone, date);
}

bool W3cZoneToUtc(std::u16string_view zone, int64_t& date) {
    return ApplyZone(zone, date);
}

int64_t ParseW3cDate(std::u16string_view text) {
    if (text.empty())
        return Now();
    size_t sep = text.find(u'T');
    if (sep == std::u16string_view::npos)
        sep = text.find(u't');
    if (sep == std::u16string_view::npos)
        return Now();

    // The zone is taken where it stands, whatever the length of the time before it.
    size_t zonePos = text.find(u'+');
    // Without '+' the last '-' is taken, skipping the date's hyphens; a sign at or before 'T'
    // means no zone. "2007-01-02T10:00:00-05:00": 'T' at 10, zone "-05:00" from 19, time
    // "10:00:00".
    if (zonePos == std::u16string_view::npos)
        zonePos = text.rfind(u'-');
    std::u16string_view zone;
    if (zonePos != std::u16string_view::npos && zonePos > sep)
        zone = text.substr(zonePos);
    else
        zonePos = text.size();

    const std::u16string_view datePart = text.substr(0, sep);
    const std::u16string_view timePart = text.substr(sep + 1, zonePos - sep - 1);

    auto split = [](std::u16string_view s, std::u16string_view seps) {
        std::vector<long> parts;
        size_t pos = 0;
        while (true) {
            const size_t end = s.find_first_of(seps, pos);
            parts.push_back(WideToLong(s.substr(pos, end == std::u16string_view::npos ? s.npos : end - pos)));
            if (end == std::u16string_view::npos)
                break;
            pos = end + 1;
        }
        // Missing parts read as 0: "10:00" gives second 0, "2007-01" gives day 0, later 1.
        parts.resize(std::max<size_t>(parts.size(), 3), 0);
        return parts;
    };

    // "dd/mm/yyyy" or "yyyy-mm-dd".
    const bool dayFirst = datePart.find(u'/', 1) != std::u16string_view::npos;
    if (!dayFirst && (datePart.size() < 2 || datePart.find(u'-', 1) == std::u16string_view::npos))
        return Now(); // no calendar date to convert
    const auto p = split(datePart, u"-/");
    long year = dayFirst ? p[2] : p[0];
    const long month = p[1];
    const long day = dayFirst ? p[0] : p[2];
    // Out-of-range years become 1970 and out-of-range months and days become 1; only a day too
    // large for its month rejects.
    if (year < 1970 || year > (dayFirst ? 2037 : 2038))
        year = 1970;

    DateFields f;
    f.year = static_cast<int>(year);
    f.month = month < 1 || month > 12 ? 1 : static_cast<int>(month);
    f.day = day < 1 || day > 31 ? 1 : static_cast<int>(day);
    if (f.day > DaysInMonth(f.year, f.month))
        return Now(); // "2007-02-30" names no day

    const auto t = split(timePart, u":");
    // Out-of-range time fields become 0 rather than failing.
    f.hour = t[0] < 0 || t[0] > 23 ? 0 : static_cast<int>(t[0]);
    f.minute = t[1] < 0 || t[1] > 59 ? 0 : static_cast<int>(t[1]);
    f.second = t[2] < 0 || t[2] > 59 ? 0 : static_cast<int>(t[2]);

    int64_t date = FieldsToUtcSeconds(f);
    // The result is unused, so an unread zone leaves the time as UTC.
    W3cZoneToUtc(zone, date);
    return ToResult(date);
}

int64_t ParseFeedDate(std::u16string_view original) {
    if (original.empty())
        return Now();

    std::u16string text(original);
    // "Tue,02 Jan 2007" gets a space after the comma and splits into "Tue," and "02".
    const size_t comma = text.find(u',', 1);
    if (comma != std::u16string::npos && comma + 1 < text.size() && text[comma + 1] != u' ')
        text.insert(comma + 1, 1, u' ');
    const bool hasComma = comma != std::u16string::npos;

    const auto tokens = SplitTokens(text);
    std::u16string toParse;
    std::u16string_view zone;
    // One token: a 'T' at index 10 means W3C, else ParseDateText reads it whole; two tokens, as
    // "2007-01-02 10:00", are read whole without zone.
    switch (tokens.size()) {
    case 1: {
        const std::u16string_view token = Trim(original);
        if (token.size() > 10 && (token[10] == u'T' || token[10] == u't'))
            return ParseW3cDate(token);
        toParse = original;
        break;
    }
    case 2:
        toParse = original;
        break;
    case 3:
        // "2007-01-02 10:00:00 -0500": the third token is the zone.
        toParse = JoinTokens(tokens, 0, 1, kNoYearToken);
        zone = tokens[2];
        break;
    case 5:
        // "02 Jan 07 10:00 EST" joins four tokens with token 2 as year; "Tue, 02 Jan 2007 10:00"
        // joins tokens 1..4 and reads no zone.
        if (!hasComma) {
            toParse = JoinTokens(tokens, 0, 3, 2);
            zone = tokens[4];
        } else {
            toParse = JoinTokens(tokens, 1, 4, kNoYearToken);
        }
        break;
    case 6:
        // "Tue, 02 Jan 07 10:00:00 GMT": the day name is dropped, token 3 is the year, the last is
        // the zone.
        toParse = JoinTokens(tokens, 1, 4, 3);
        zone = tokens[5];
        break;
    // Four tokens, none, or more than six give Now()'s value.
    default:
        return Now();
    }

    const auto fields = ParseDateText(toParse);
    if (!fields)
        return Now();
    int64_t date = FieldsToUtcSeconds(*fields);
    ZoneAbbrevToUtc(zone, date);
    return ToResult(date);
}
