#include "retrieval/windows.h"

#include <chrono>

#include "base/local_time.h"
#include "base/time.h"

namespace vantlecor::retrieval {

namespace {

constexpr auto kLongestClockWindow = std::chrono::hours(48);
constexpr auto kRecentStart = std::chrono::hours(1);
constexpr auto kOneDay = std::chrono::hours(24);

std::optional<base::SystemTime> parsed_bound(const std::optional<std::string>& bound) {
  if (!bound) return std::nullopt;
  auto t = base::parse_rfc3339(*bound);
  if (!t) return std::nullopt;
  return *t;
}

}  // namespace

bool timestamp_in_window(std::string_view timestamp, const TimeWindow& window) {
  const auto t = base::parse_rfc3339(timestamp);
  if (!t) return false;
  if (const auto min = parsed_bound(window.min_timestamp); min && *t < *min) return false;
  if (const auto max = parsed_bound(window.max_timestamp); max && *t > *max) return false;
  return true;
}

std::optional<std::string> clock_time_in_window(const TimeWindow& window, std::uint32_t hour, std::uint32_t minute) {
  if (!window.min_timestamp || !window.max_timestamp) return std::nullopt;
  const auto min = base::parse_rfc3339_zoned(*window.min_timestamp);
  const auto max = parsed_bound(window.max_timestamp);
  if (!min || !max) return std::nullopt;
  if (*max - min->time > kLongestClockWindow) return std::nullopt;
  if (hour >= 24 || minute >= 60) return std::nullopt;
  const auto first_day = std::chrono::floor<std::chrono::days>(min->time + min->offset);
  for (const auto day : {first_day, first_day + std::chrono::days(1)}) {
    const std::chrono::sys_seconds reading{std::chrono::floor<std::chrono::seconds>(day) + std::chrono::hours(hour) +
                                           std::chrono::minutes(minute)};
    const auto at = base::local_instant(reading);
    if (!at || at->fit == base::LocalFit::Skipped) continue;
    if (at->first >= min->time && at->first < *max)
      return base::format_rfc3339(at->first, base::Fraction::None, base::Zone::Colon);
  }
  return std::nullopt;
}

bool window_is_forward_looking(const TimeWindow& window, const base::Clock& clock) {
  const auto min = parsed_bound(window.min_timestamp);
  const auto max = parsed_bound(window.max_timestamp);
  if (!min || !max) return false;
  const base::SystemTime now = clock.now();
  const auto today = base::local_date(now);
  if (!today) return false;
  const auto midnight = base::local_instant(std::chrono::sys_seconds{*today});
  if (!midnight || midnight->fit != base::LocalFit::Unique) return false;
  if (*min < now - kRecentStart) return false;
  return *max > midnight->first + kOneDay;
}

}  // namespace vantlecor::retrieval
