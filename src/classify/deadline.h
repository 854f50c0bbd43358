// A commitment's deadline as one calendar date: a kind token against the user's local date,
// or a free phrase ("by tomorrow", "next friday", "2026-09-01") against the UTC date. Pure
// apart from the local time zone.
// Weekdays count Monday 0 to Sunday 6.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "classify/answer.h"

namespace vantlecor::classify {

// The Monday after the coming one (from a Monday, the next Monday).
std::chrono::sys_days next_week_date(std::chrono::sys_days day);

// `kind` must not be None (None gives `today`).
std::chrono::sys_days resolve_deadline_kind(DeadlineKind kind, std::chrono::sys_days today);

// Today is the UTC date of `now`. A phrase none of the rules here knows goes, exactly as
// given, to the short date phrases of time_resolution: the local date of the instant it names.
std::optional<std::chrono::sys_days> resolve_deadline_phrase(std::string_view phrase, base::SystemTime now);

}  // namespace vantlecor::classify
