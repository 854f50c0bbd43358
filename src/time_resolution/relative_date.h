// Short date phrases a message or a model wrote ("tomorrow 9am", "next friday at 14:30",
// "by EOD Friday", "May 8th", a plain date) turned into one instant, deterministically, against
// an anchor the caller gives, on the local clock. Pure; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/clock.h"

namespace vantlecor::time_resolution {

// The words that may come before a due date ("by friday", "no later than may 8"); lower case,
// each with its space.
inline constexpr std::array<std::string_view, 5> kDueDateLeadWords{"by ", "before ", "due ", "on ", "no later than "};

// The instant `phrase` names against `anchor`, or nothing. The phrase is trimmed and lower-cased
// and loses its leading due-date words; then it is an RFC 3339 timestamp, a date "YYYY-MM-DD"
// (09:00 local that day), or a day with an optional time: "[next ]<weekday>" (full or
// three-letter name; the next such day after the anchor's, a week later with "next"), "today",
// "tomorrow", "tonight", or a month date ("may 8", "may 8th, 2026", "8 may", "8th of may"; the
// occurrence nearest the anchor's date without a year). The time follows the day, optionally
// after "at": a clock time (parse_time_of_day), "noon", or "eod", "end of day", "cob", "eob"
// (17:00), which may also come before the day. Without a time a day is 09:00 and tonight 19:00;
// "at <time>" and a named time alone are today. Days and times are read on the local clock: a
// time the clocks skip is the first instant after the gap, one they pass twice the earlier.
// Anything else ("as of monday", "next week", "feb 30") gives nothing.
std::optional<base::SystemTime> resolve_relative_date(std::string_view phrase, base::SystemTime anchor);

}  // namespace vantlecor::time_resolution
