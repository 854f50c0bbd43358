#include "base/local_time.h"

#include <array>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "base/error_kinds.h"
#include "base/time.h"

namespace vantlecor::base {

namespace {

// A day inside each end of the representable years, so that any zone offset stays inside.
constexpr std::int64_t kLocalTimeSecondsPerDay = 86'400;

std::int64_t local_time_bound(date::year_month_day ymd) {
  return static_cast<std::int64_t>(date::sys_days{ymd}.time_since_epoch().count()) * kLocalTimeSecondsPerDay;
}

// The system's own zone, found again at most once a second: finding it reads the file system
// on every call, which would cost more than the conversion itself, and a change of the system's
// zone still shows within the second. `mutex` guards the other two.
const date::time_zone* system_time_zone() {
  static std::mutex mutex;
  static const date::time_zone* zone = nullptr;
  static std::chrono::steady_clock::time_point found_at;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex);
  if (zone == nullptr || now - found_at >= std::chrono::seconds(1)) {
    zone = date::current_zone();
    found_at = now;
  }
  return zone;
}

Result<const date::time_zone*> local_time_zone() {
  try {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
      std::string_view name(tz);
      if (name.front() == ':') name.remove_prefix(1);
      return date::locate_zone(name);
    }
    return system_time_zone();
  } catch (const std::exception& e) {
    return fail(fmt::format("local time zone unavailable: {}", e.what()));
  }
}

}  // namespace

Result<LocalDateTime> local_date_time(std::int64_t unix_seconds) {
  static const std::int64_t lowest = local_time_bound(date::year::min() / 1 / 2);
  static const std::int64_t highest = local_time_bound(date::year::max() / 12 / 30);
  if (unix_seconds < lowest || unix_seconds > highest)
    return fail(fmt::format("time {} is out of range", unix_seconds), kInvalidInput);
  const date::time_zone* zone = VTRY(local_time_zone());
  try {
    const date::sys_seconds instant{std::chrono::seconds(unix_seconds)};
    const auto info = zone->get_info(instant);
    const auto local = instant + info.offset;
    const auto day = std::chrono::floor<date::days>(local);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss time{local - day};
    LocalDateTime out;
    out.year = static_cast<int>(ymd.year());
    out.month = static_cast<unsigned>(ymd.month());
    out.day = static_cast<unsigned>(ymd.day());
    out.weekday = date::weekday{day}.c_encoding();
    out.hour = static_cast<unsigned>(time.hours().count());
    out.minute = static_cast<unsigned>(time.minutes().count());
    out.second = static_cast<unsigned>(time.seconds().count());
    out.offset_seconds = info.offset.count();
    return out;
  } catch (const std::exception& e) {
    return fail(fmt::format("time {} is out of range: {}", unix_seconds, e.what()), kInvalidInput);
  }
}

Result<std::chrono::sys_days> local_date(SystemTime t) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  const LocalDateTime local = VTRY(local_date_time(seconds));
  return std::chrono::sys_days{std::chrono::year{local.year} / std::chrono::month{local.month} /
                               std::chrono::day{local.day}};
}

Result<LocalInstant> local_instant(std::chrono::sys_seconds reading) {
  const date::time_zone* zone = VTRY(local_time_zone());
  try {
    const date::local_seconds local{reading.time_since_epoch()};
    const date::local_info info = zone->get_info(local);
    // first.end is the transition: for a skipped reading, the first instant after the gap.
    if (info.result == date::local_info::nonexistent) return LocalInstant{LocalFit::Skipped, SystemTime{info.first.end}};
    const date::sys_seconds earliest{local.time_since_epoch() - info.first.offset};
    if (info.result != date::local_info::ambiguous) return LocalInstant{LocalFit::Unique, SystemTime{earliest}};
    const date::sys_seconds latest{local.time_since_epoch() - info.second.offset};
    return LocalInstant{LocalFit::Repeated, SystemTime{earliest}, SystemTime{latest}};
  } catch (const std::exception& e) {
    return fail(fmt::format("local time out of range: {}", e.what()), kInvalidInput);
  }
}

namespace {

// `day` at `time_of_day` as a local reading, inside what SystemTime holds (nanoseconds in 64
// bits: about 292 years either side of 1970).
Result<LocalInstant> bounded_local_instant(std::chrono::sys_days day, std::chrono::seconds time_of_day) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 86'400;
  const std::int64_t local =
      static_cast<std::int64_t>(day.time_since_epoch().count()) * kLocalTimeSecondsPerDay + time_of_day.count();
  if (local > kLimit || local < -kLimit)
    return fail(fmt::format("local time {} is out of range", local), kInvalidInput);
  return local_instant(std::chrono::sys_seconds{std::chrono::seconds(local)});
}

}  // namespace

Result<LocalInstants> local_instants(std::chrono::sys_days day, std::chrono::seconds time_of_day) {
  const LocalInstant at = VTRY(bounded_local_instant(day, time_of_day));
  LocalInstants out;
  if (at.fit == LocalFit::Skipped) return out;
  out.count = at.fit == LocalFit::Repeated ? 2 : 1;
  out.earlier = at.first;
  if (out.count == 2) out.later = at.second;
  return out;
}

Result<SystemTime> local_wall_instant(std::chrono::sys_days day, std::chrono::seconds time_of_day) {
  const LocalInstant at = VTRY(bounded_local_instant(day, time_of_day));
  return at.first;
}

Result<SystemTime> local_midnight(std::chrono::sys_days day) { return local_wall_instant(day, {}); }

std::string format_clock_12h(unsigned hour, unsigned minute) {
  const unsigned hour12 = hour % 12 == 0 ? 12 : hour % 12;
  return fmt::format("{}:{:02} {}", hour12, minute, hour < 12 ? "AM" : "PM");
}

std::string_view english_weekday_name(unsigned weekday) {
  static constexpr std::array<std::string_view, 7> kNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                          "Thursday", "Friday", "Saturday"};
  return weekday < kNames.size() ? kNames[weekday] : std::string_view{};
}

std::string_view english_month_name(unsigned month) {
  static constexpr std::array<std::string_view, 12> kNames{"January", "February", "March",     "April",
                                                           "May",     "June",     "July",      "August",
                                                           "September", "October", "November", "December"};
  return month >= 1 && month <= kNames.size() ? kNames[month - 1] : std::string_view{};
}

std::string_view english_month_abbrev(unsigned month) { return english_month_name(month).substr(0, 3); }

namespace {

// The local reading of `timestamp`; none when it is not an RFC 3339 date-time.
std::optional<LocalDateTime> local_reading(std::string_view timestamp) {
  const auto instant = parse_rfc3339(timestamp);
  if (!instant) return std::nullopt;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(*instant).time_since_epoch().count();
  auto local = local_date_time(seconds);
  if (!local) return std::nullopt;
  return *local;
}

std::string local_date_text(const LocalDateTime& t) {
  return fmt::format("{} {} {}, {:04}", english_weekday_name(t.weekday % 7).substr(0, 3),
                     english_month_abbrev((t.month + 11) % 12 + 1), t.day, t.year);
}

}  // namespace

std::string format_local_datetime(std::string_view timestamp) {
  const auto local = local_reading(timestamp);
  if (!local) return std::string(timestamp);
  return fmt::format("{} {}", local_date_text(*local), format_clock_12h(local->hour, local->minute));
}

std::string format_local_date(std::string_view timestamp) {
  const auto local = local_reading(timestamp);
  if (!local) return std::string(timestamp);
  return local_date_text(*local);
}

}  // namespace vantlecor::base
