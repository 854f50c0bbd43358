#include "time_resolution/relative_date.h"

#include <array>
#include <chrono>
#include <string>

#include "base/text.h"
#include "base/time.h"
#include "time_resolution/time_of_day.h"

namespace vantlecor::time_resolution {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Weekday names by their number counted from Sunday.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                           "thursday", "friday", "saturday"};

// What follows a day word: leading white space, then an optional "at " and white space again.
std::string_view time_part(std::string_view rest) {
  rest = base::trim_unicode(rest);
  if (rest.starts_with("at ")) rest = base::trim_unicode(rest.substr(3));
  return rest;
}

sys_days day_of(base::SystemTime t) { return std::chrono::floor<days>(t); }

base::SystemTime on_day(sys_days day, std::chrono::seconds time) { return base::SystemTime(day) + time; }

// The number of the weekday whose full name `s` begins with, if any.
std::optional<unsigned> leading_weekday(std::string_view s) {
  for (unsigned n = 0; n < kWeekdayNames.size(); ++n) {
    if (s.starts_with(kWeekdayNames[n])) return n;
  }
  return std::nullopt;
}

}  // namespace

std::optional<base::SystemTime> resolve_relative_date(std::string_view phrase, base::SystemTime anchor) {
  const std::string lowered = base::to_lower(base::trim_unicode(phrase));
  const std::string_view t = lowered;
  if (auto instant = base::parse_rfc3339(t)) return *instant;
  if (auto day = base::parse_date(t)) return on_day(*day, std::chrono::hours(9));
  if (t.size() < 3) return std::nullopt;
  // A phrase that begins with a weekday's name is decided there, whether or not it resolves.
  const bool next = t.starts_with("next ");
  const std::string_view s = next ? t.substr(5) : t;
  if (const auto n = s.size() >= 6 ? leading_weekday(s) : std::nullopt) {
    const auto time = parse_time_of_day(time_part(s.substr(kWeekdayNames[*n].size())));
    if (!time) return std::nullopt;
    const sys_days anchor_day = day_of(anchor);
    const unsigned w = std::chrono::weekday(anchor_day).c_encoding();
    const unsigned d = (*n + 7 - w) % 7;
    const unsigned offset = next ? d + 7 : (d == 0 ? 7 : d);
    return on_day(anchor_day + days(offset), *time);
  }
  const sys_days today = day_of(anchor);
  if (t.starts_with("today")) {
    const auto time = parse_time_of_day(time_part(t.substr(5)));
    if (!time) return std::nullopt;
    return on_day(today, *time);
  }
  if (t.size() >= 8 && t.starts_with("tomorrow")) {
    const auto time = parse_time_of_day(time_part(t.substr(8)));
    if (!time) return std::nullopt;
    return on_day(day_of(anchor + std::chrono::hours(24)), *time);
  }
  if (t.size() >= 7 && t.starts_with("tonight")) {
    const auto time = parse_time_of_day(time_part(t.substr(7)));
    return on_day(today, time.value_or(std::chrono::hours(19)));
  }
  if (t.starts_with("at ")) {
    const auto time = parse_time_of_day(base::trim_unicode(t.substr(3)));
    if (!time) return std::nullopt;
    return on_day(today, *time);
  }
  return std::nullopt;
}

}  // namespace vantlecor::time_resolution
