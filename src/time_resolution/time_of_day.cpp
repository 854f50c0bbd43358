#include "time_resolution/time_of_day.h"

#include <string>

#include "base/text.h"
#include "base/time.h"

namespace vantlecor::time_resolution {

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_hour_minute(std::string_view text) {
  text = base::trim_unicode(text);
  const auto first = text.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view minutes = text.substr(first + 1);
  if (const auto second = minutes.find(':'); second != std::string_view::npos) minutes = minutes.substr(0, second);
  const auto h = base::read_clock_number(base::trim_unicode(text.substr(0, first)));
  const auto m = base::read_clock_number(base::trim_unicode(minutes));
  if (!h || !m) return std::nullopt;
  return std::pair{*h, *m};
}

std::optional<std::chrono::seconds> parse_time_of_day(std::string_view raw) {
  using std::chrono::hours;
  using std::chrono::minutes;
  const std::string text = base::ascii_lower(base::trim_unicode(raw));
  const std::string_view view = text;
  if (view.find("am") != std::string_view::npos || view.find("pm") != std::string_view::npos) {
    if (!view.ends_with("am") && !view.ends_with("pm")) return std::nullopt;
    const bool pm = view.ends_with("pm");
    const std::string_view rest = base::trim_unicode(view.substr(0, view.size() - 2));
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    if (const auto hm = parse_hour_minute(rest)) {
      hour = hm->first;
      minute = hm->second;
    } else if (const auto h = base::read_clock_number(rest)) {
      hour = *h;
    } else {
      return std::nullopt;
    }
    if (hour < 1 || hour > 12 || minute > 59) return std::nullopt;
    const std::uint32_t hour24 = (hour == 12 ? 0 : hour) + (pm ? 12 : 0);
    return hours(hour24) + minutes(minute);
  }
  const auto hm = parse_hour_minute(view);
  if (!hm || hm->first > 23 || hm->second > 59) return std::nullopt;
  return hours(hm->first) + minutes(hm->second);
}

}  // namespace vantlecor::time_resolution
