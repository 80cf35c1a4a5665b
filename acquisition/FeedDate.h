// Feed dates: RFC 822 and W3C texts (and looser forms) to seconds since 1970 UTC.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Any date text of a feed as seconds since 1970-01-01 00:00:00 UTC. Never fails: an empty or
// unreadable text gives the current time, a date before 1970 gives 0. The calendar fields are taken
// as UTC and the written zone is applied to them, so the device's own zone plays no part.
int64_t ParseFeedDate(std::u16string_view text);

// The W3C form ("2007-01-02T10:00:00+08:00", also "/"-separated day/month/year dates).
int64_t ParseW3cDate(std::u16string_view text);

// Working dates are seconds of the calendar fields read as UTC. Applying a zone moves the date by
// minus the zone's offset east of UTC, so that it reads UTC. Both accept a zone name of the table, or
// a numeric zone written sign, hh, mm ("+0800") or sign, hh, ":", mm ("+08:00"); anything else leaves
// the date unchanged (read as UTC) and answers false.
bool ZoneAbbrevToUtc(std::u16string_view zone, int64_t& date);
bool W3cZoneToUtc(std::u16string_view zone, int64_t& date);

struct ZoneName {
    std::u16string_view name; // lower case
    int offsetMinutes;        // east of UTC
};
// The zone names that the zone functions know, first match wins.
std::span<const ZoneName> GetFeedZoneTable();
