// Symbolic time spans resolved against the local clock. Bounds are half-open ([min, max)) and
// written as RFC 3339 UTC texts with the offset "+00:00". Day and week offsets are exact
// 24-hour steps from today's local midnight; year starts and explicit dates go through the
// local time zone date by date. Weeks start on Sunday. Pure functions of their inputs and of
// the process's local time zone; safe from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "retrieval/plan.h"

namespace vantlecor::retrieval::plan {

// Two instants, min included and max excluded.
struct InstantSpan {
  base::SystemTime min;
  base::SystemTime max;
  bool operator==(const InstantSpan&) const = default;
};

// Two bound texts, min included and max excluded.
struct BoundTexts {
  std::string min;
  std::string max;
  bool operator==(const BoundTexts&) const = default;
};

// A resolved span; an explicit span may carry one bound alone, every other kind both.
struct ResolvedSpan {
  std::optional<std::string> min;
  std::optional<std::string> max;
  bool operator==(const ResolvedSpan&) const = default;
};

// A part of a day and the whole day around it: retrieval searches the part first and widens to
// the day when the part finds nothing.
struct DaySlice {
  BoundTexts part;
  BoundTexts day;
  bool operator==(const DaySlice&) const = default;
};

inline constexpr std::int32_t kMinWindowHours = 1;
inline constexpr std::int32_t kMaxWindowHours = 168;

struct TimeWindow {
  std::string min_ts;
  std::string max_ts;
  std::int32_t window_hours = kMinWindowHours;  // whole hours between the bounds, kept in 1..168
  bool operator==(const TimeWindow&) const = default;

  static TimeWindow from_bounds(base::SystemTime min, base::SystemTime max);
};
// TimeWindow { min_ts: "...", max_ts: "...", window_hours: N }
std::string log_form(const TimeWindow& window);

// Every token the named spans understand, in the order the planner's texts list them.
inline constexpr std::array<std::string_view, 28> kNamedSpanTokens = {
    "today",         "yesterday",    "tomorrow",    "this_week",      "last_week",      "next_week",     "coming_week",
    "upcoming_week", "past_week",    "last_7_days", "past_7_days",    "this_month",     "last_month",    "past_month",
    "last_30_days",  "past_30_days", "next_month",  "coming_month",   "upcoming_month", "last_year",     "this_year",
    "year_to_date",  "current_year", "past_year",   "last_12_months", "past_12_months", "last_365_days", "all_time"};

// A bound as these spans write it: UTC, "+00:00", a fraction only when the instant has one.
std::string bound_text(base::SystemTime t);
InstantSpan day_bounds(base::SystemTime day_start);
BoundTexts bound_texts(const InstantSpan& span);

// `t` moved by whole days or hours (exact 86,400 and 3,600 second steps), or by any duration;
// nothing when the result does not fit an instant.
std::optional<base::SystemTime> add_days(base::SystemTime t, std::int64_t days);
std::optional<base::SystemTime> add_hours(base::SystemTime t, std::int64_t hours);
std::optional<base::SystemTime> checked_sub(base::SystemTime t, std::chrono::nanoseconds d);

// Local midnight of the local date of `now`; nothing unless that local time is exactly one
// instant (never in a daylight-saving gap or overlap).
std::optional<base::SystemTime> today_start(base::SystemTime now);
// The local calendar date of `t`; nothing when the zone cannot be read.
std::optional<std::chrono::year_month_day> local_ymd(base::SystemTime t);
// Local midnight of `day`, when that local time is exactly one instant.
std::optional<base::SystemTime> single_local_midnight(std::chrono::sys_days day);

std::optional<ResolvedSpan> resolve_time_spec(const TimeSpec& spec, base::SystemTime now);
// The named arm: the token trimmed, lower-cased, blanks and hyphens made underscores.
// "all_time" and tokens outside kNamedSpanTokens give nothing.
std::optional<InstantSpan> resolve_named(std::string_view token, base::SystemTime today_start);

// The local weekday of `t`.
std::optional<DayOfWeek> local_weekday(base::SystemTime t);
// The whole day of the next (upcoming) or most recent (past) such weekday; today counts in both.
std::optional<InstantSpan> resolve_weekday(DayOfWeek day, WeekdayDirection direction, base::SystemTime today_start);

enum class WeekMode { Current = 0, Previous = 1, Next = 2 };
std::optional<InstantSpan> week_bounds(base::SystemTime today_start, WeekMode mode);
std::optional<base::SystemTime> year_start(int year);

// An explicit bound, its wall-clock reading taken as local time: RFC 3339 (the written offset
// or "Z" is dropped: models write local times with a "Z"), "%Y-%m-%dT%H:%M:%S" or "%Y-%m-%d"
// (local midnight). A reading the clocks skip does not read; one they pass twice gives the
// earlier instant.
std::optional<base::SystemTime> parse_local_datetime(std::string_view text);
// A stored timestamp: RFC 3339 by its offset, or a naive "T"- or space-separated date-time
// (optional fraction) taken as UTC.
std::optional<base::SystemTime> parse_utc_timestamp(std::string_view text);

struct HourRange {
  unsigned start = 0;  // clock hours of the day, [start, end); 24 is the next midnight
  unsigned end = 0;
  bool operator==(const HourRange&) const = default;
};
// The hours of a part of the day in the question's language (by its first two letters; "en"
// when absent or unknown).
HourRange day_part_hours(std::optional<std::string_view> lang, DayPart part);
InstantSpan hour_window(base::SystemTime day_start, unsigned start_hour, unsigned end_hour);
// The English hours of the part, with the whole day.
DaySlice day_part_slice(base::SystemTime day_start, DayPart part);
// 18:00 to midnight, with the whole day.
DaySlice evening_slice(base::SystemTime day_start);

}  // namespace vantlecor::retrieval::plan
