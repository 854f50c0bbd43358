// Wall-clock time in the local time zone, through the system's time-zone database. The zone
// is the one `TZ` names (a leading ':' allowed), else the system's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::base {

// A local calendar date and time of day, with the offset in force at that instant.
struct LocalDateTime {
  int year = 0;
  unsigned month = 0;    // 1..12
  unsigned day = 0;      // 1..31
  unsigned weekday = 0;  // 0 = Sunday .. 6 = Saturday
  unsigned hour = 0;     // 0..23
  unsigned minute = 0;
  unsigned second = 0;
  std::int64_t offset_seconds = 0;  // east of UTC
};

// English names whatever the machine's locale: the full weekday name (0 = Sunday .. 6 =
// Saturday), the full month name (1 = "January" .. 12 = "December") and its first three
// letters. Out-of-range numbers give an empty text.
std::string_view english_weekday_name(unsigned weekday);
std::string_view english_month_name(unsigned month);
std::string_view english_month_abbrev(unsigned month);

// The local date and time of the instant `unix_seconds`. Fails when the zone cannot be
// found, or when the instant has no calendar date we can represent (outside the years
// -32767 to 32767): "time {n} is out of range", of kind kInvalidInput.
Result<LocalDateTime> local_date_time(std::int64_t unix_seconds);

// The local calendar date of the instant `t`; errors as local_date_time.
Result<std::chrono::sys_days> local_date(SystemTime t);

// How often the local clock shows a reading: once, never (the clocks skip it) or twice (they
// pass it twice).
enum class LocalFit { Unique, Skipped, Repeated };

struct LocalInstant {
  LocalFit fit = LocalFit::Unique;
  // The instant, or the earlier of two; for a skipped reading the first instant after the gap.
  SystemTime first;
  SystemTime second;  // the later of two, for a repeated reading
};

// When the local clock reads `reading` (the wall-clock date and time written as if it were
// UTC). Fails when the zone cannot be found or the reading is out of its range.
Result<LocalInstant> local_instant(std::chrono::sys_seconds reading);

// The same reading as `time_of_day` on `day`, counted: none when the clocks skip it (a gap), two
// when they pass it twice (an overlap, earlier first), else one. Fails as local_instant does,
// and when an instant lies outside what SystemTime holds.
struct LocalInstants {
  int count = 0;       // 0, 1 or 2
  SystemTime earlier;  // meaningful when count >= 1
  SystemTime later;    // meaningful when count == 2
};
Result<LocalInstants> local_instants(std::chrono::sys_days day, std::chrono::seconds time_of_day);

// The instant the local clock reads `time_of_day` on `day`: a reading the clocks skip gives the
// first instant after the gap, one they pass twice its earlier instant. Fails as local_instants.
Result<SystemTime> local_wall_instant(std::chrono::sys_days day, std::chrono::seconds time_of_day);

// The instant local midnight starts `day`, as local_wall_instant reads it.
Result<SystemTime> local_midnight(std::chrono::sys_days day);

// A time of day on the 12-hour clock: "9:00 AM", "12:00 AM" (midnight), "12:05 PM", "8:00 PM".
std::string format_clock_12h(unsigned hour, unsigned minute);

// An RFC 3339 timestamp shown in local time, the way models and users read it:
// "Thu May 7, 2026 9:05 PM" (date and time) or "Thu May 7, 2026" (date alone). Any other text,
// the empty text included, comes back unchanged, as does a timestamp the zone cannot place.
std::string format_local_datetime(std::string_view timestamp);
std::string format_local_date(std::string_view timestamp);

}  // namespace vantlecor::base
