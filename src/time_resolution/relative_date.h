// Short date phrases a message or a model wrote ("tomorrow 9am", "next friday at 14:30",
// "tonight", a plain date) turned into one instant, deterministically, against an anchor the
// caller gives. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "base/clock.h"

namespace vantlecor::time_resolution {

// The instant `phrase` names, read in UTC against `anchor`, or nothing. The phrase is trimmed
// and lower-cased, then one of: an RFC 3339 timestamp; a date "YYYY-MM-DD" alone (09:00 that
// day); "[next ]<weekday>[ at] <time>" (the next such day after the anchor's, one week later
// with "next"); "today <time>", "tomorrow <time>", "tonight[ <time>]" (19:00 without one),
// "at <time>". The time part is read by parse_time_of_day and is required where shown.
// Anything else ("as of monday", "by friday", "next week", "fri 9am") gives nothing.
std::optional<base::SystemTime> resolve_relative_date(std::string_view phrase, base::SystemTime anchor);

}  // namespace vantlecor::time_resolution
