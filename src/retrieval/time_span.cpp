#include "retrieval/time_span.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"

namespace vantlecor::retrieval::plan {
namespace {

using base::SystemTime;
using std::chrono::days;
using std::chrono::sys_days;

constexpr std::int64_t kSpanSecondsPerDay = 86'400;
constexpr std::int64_t kSpanSecondsPerHour = 3'600;
constexpr std::int64_t kSpanNanosPerSecond = 1'000'000'000;

std::optional<SystemTime> span_add_nanos(SystemTime t, __int128 nanos) {
  const __int128 sum = static_cast<__int128>(t.time_since_epoch().count()) + nanos;
  if (sum > std::numeric_limits<std::int64_t>::max() || sum < std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  return SystemTime{SystemTime::duration{static_cast<std::int64_t>(sum)}};
}

SystemTime span_plus_hours(SystemTime t, unsigned hours) { return t + std::chrono::hours(hours); }
SystemTime span_plus_days(SystemTime t, int n) { return t + days(n); }

// The earlier instant of a local reading, or nothing when the clocks skip it.
std::optional<SystemTime> span_earlier_local_instant(sys_days day, std::chrono::nanoseconds time_of_day) {
  const auto whole = std::chrono::floor<std::chrono::seconds>(time_of_day);
  const auto instants = base::local_instants(day, whole);
  if (!instants || instants->count == 0) return std::nullopt;
  return span_add_nanos(instants->earlier, (time_of_day - whole).count());
}

// A wall-clock reading written as a UTC instant, taken as local time.
std::optional<SystemTime> span_wall_clock_as_local(SystemTime wall) {
  const sys_days day = std::chrono::floor<days>(wall);
  return span_earlier_local_instant(day, wall - day);
}

bool span_is_digit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD" followed by `separator` and "HH:MM:SS" at the positions RFC 3339 uses.
bool span_naive_date_time_shape(std::string_view text, std::string_view separators) {
  if (text.size() < 19) return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!span_is_digit(text[i])) return false;
  return text[4] == '-' && text[7] == '-' && separators.find(text[10]) != std::string_view::npos && text[13] == ':' &&
         text[16] == ':';
}

// A naive date-time read as if it were UTC (the wall-clock reading as an instant).
std::optional<SystemTime> span_naive_as_utc(std::string_view text, bool fraction_allowed) {
  const std::string_view tail = text.substr(19);
  if (!tail.empty()) {
    if (!fraction_allowed || tail.front() != '.' || tail.size() < 2) return std::nullopt;
    if (!std::all_of(tail.begin() + 1, tail.end(), span_is_digit)) return std::nullopt;
  }
  auto t = base::parse_rfc3339(std::string(text) + "Z");
  if (!t) return std::nullopt;
  return *t;
}

InstantSpan span_week_at(SystemTime w, int first_day, int last_day) {
  return {span_plus_days(w, first_day), span_plus_days(w, last_day)};
}

std::optional<InstantSpan> span_year_span(int first_year, int last_year) {
  const auto min = year_start(first_year);
  const auto max = year_start(last_year);
  if (!min || !max) return std::nullopt;
  return InstantSpan{*min, *max};
}

std::optional<ResolvedSpan> span_resolved(const std::optional<InstantSpan>& span) {
  if (!span) return std::nullopt;
  return ResolvedSpan{bound_text(span->min), bound_text(span->max)};
}

std::optional<ResolvedSpan> span_resolve_explicit(const TimeSpec::Explicit& spec) {
  const auto read = [](const std::optional<std::string>& text) -> std::optional<SystemTime> {
    return text ? parse_local_datetime(*text) : std::nullopt;
  };
  const std::optional<SystemTime> min = read(spec.min);
  const std::optional<SystemTime> max = read(spec.max);
  if (!min && !max) return std::nullopt;
  if (!min) return ResolvedSpan{std::nullopt, bound_text(*max)};
  if (!max) return ResolvedSpan{bound_text(*min), std::nullopt};
  if (*min < *max) return ResolvedSpan{bound_text(*min), bound_text(*max)};
  // Not after min (one date given twice): the rest of min's local day.
  const auto date = local_ymd(*min);
  if (!date) return std::nullopt;
  const auto end = single_local_midnight(sys_days{*date} + days(1));
  if (!end) return std::nullopt;
  return ResolvedSpan{bound_text(*min), bound_text(*end)};
}

struct span_SpecResolver {
  SystemTime start;  // today's

  std::optional<ResolvedSpan> operator()(const TimeSpec::Explicit& s) const { return span_resolve_explicit(s); }
  std::optional<ResolvedSpan> operator()(const TimeSpec::Named& s) const {
    return span_resolved(resolve_named(s.value, start));
  }
  std::optional<ResolvedSpan> operator()(const TimeSpec::Weekday& s) const {
    return span_resolved(resolve_weekday(s.day, s.direction, start));
  }
  std::optional<ResolvedSpan> operator()(const TimeSpec::RelativeDays& s) const {
    const auto min = add_days(start, s.from_days);
    const auto max = add_days(start, s.to_days);
    if (!min || !max) return std::nullopt;
    return span_resolved(InstantSpan{*min, *max});
  }
};

struct span_DayPartRow {
  std::string_view lang;
  std::array<HourRange, 5> hours;  // by DayPart
};

constexpr std::array<span_DayPartRow, 6> kSpanDayPartRows{{
    {"es", {{{0, 6}, {6, 12}, {12, 20}, {19, 24}, {20, 24}}}},
    {"fr", {{{4, 9}, {4, 12}, {12, 18}, {18, 24}, {20, 24}}}},
    {"en", {{{4, 9}, {6, 12}, {12, 18}, {18, 22}, {20, 24}}}},
    {"pt", {{{4, 9}, {6, 12}, {12, 19}, {18, 24}, {20, 24}}}},
    {"de", {{{4, 9}, {5, 12}, {12, 18}, {18, 24}, {20, 24}}}},
    {"it", {{{4, 9}, {6, 12}, {12, 18}, {18, 24}, {20, 24}}}},
}};
constexpr std::size_t kSpanEnglishRow = 2;

bool span_is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string bound_text(SystemTime t) { return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon); }

InstantSpan day_bounds(SystemTime day_start) { return {day_start, span_plus_days(day_start, 1)}; }

BoundTexts bound_texts(const InstantSpan& span) { return {bound_text(span.min), bound_text(span.max)}; }

std::optional<SystemTime> add_days(SystemTime t, std::int64_t n) {
  return span_add_nanos(t, static_cast<__int128>(n) * kSpanSecondsPerDay * kSpanNanosPerSecond);
}

std::optional<SystemTime> add_hours(SystemTime t, std::int64_t n) {
  return span_add_nanos(t, static_cast<__int128>(n) * kSpanSecondsPerHour * kSpanNanosPerSecond);
}

std::optional<SystemTime> checked_sub(SystemTime t, std::chrono::nanoseconds d) {
  return span_add_nanos(t, -static_cast<__int128>(d.count()));
}

std::optional<std::chrono::year_month_day> local_ymd(SystemTime t) {
  const auto day = base::local_date(t);
  if (!day) return std::nullopt;
  return std::chrono::year_month_day{*day};
}

std::optional<SystemTime> single_local_midnight(sys_days day) {
  const auto instants = base::local_instants(day, std::chrono::seconds(0));
  if (!instants || instants->count != 1) return std::nullopt;
  return instants->earlier;
}

std::optional<SystemTime> today_start(SystemTime now) {
  const auto date = local_ymd(now);
  if (!date) return std::nullopt;
  return single_local_midnight(sys_days{*date});
}

std::optional<ResolvedSpan> resolve_time_spec(const TimeSpec& spec, SystemTime now) {
  const auto start = today_start(now);
  if (!start) return std::nullopt;
  return std::visit(span_SpecResolver{*start}, spec.value);
}

std::optional<InstantSpan> resolve_named(std::string_view token, SystemTime s) {
  std::string t = base::to_lower(base::trim_unicode(token));
  std::ranges::replace(t, ' ', '_');
  std::ranges::replace(t, '-', '_');
  const auto is = [&t](std::initializer_list<std::string_view> words) {
    return std::ranges::find(words, std::string_view(t)) != words.end();
  };
  if (t == "today") return day_bounds(s);
  if (t == "yesterday") return InstantSpan{span_plus_days(s, -1), s};
  if (t == "tomorrow") return InstantSpan{span_plus_days(s, 1), span_plus_days(s, 2)};
  if (t == "this_week") return week_bounds(s, WeekMode::Current);
  if (t == "last_week") return week_bounds(s, WeekMode::Previous);
  if (is({"next_week", "coming_week", "upcoming_week"})) return week_bounds(s, WeekMode::Next);
  if (is({"past_week", "last_7_days", "past_7_days"})) return InstantSpan{span_plus_days(s, -6), span_plus_days(s, 1)};
  if (is({"this_month", "last_month", "past_month", "last_30_days", "past_30_days"}))
    return InstantSpan{span_plus_days(s, -29), span_plus_days(s, 1)};
  if (is({"next_month", "coming_month", "upcoming_month"})) return InstantSpan{s, span_plus_days(s, 31)};
  if (is({"past_year", "last_12_months", "past_12_months", "last_365_days"}))
    return InstantSpan{span_plus_days(s, -364), span_plus_days(s, 1)};
  const bool this_year = is({"this_year", "year_to_date", "current_year"});
  if (this_year || t == "last_year") {
    const auto date = local_ymd(s);
    if (!date) return std::nullopt;
    const int year = static_cast<int>(date->year());
    return this_year ? span_year_span(year, year + 1) : span_year_span(year - 1, year);
  }
  return std::nullopt;  // "all_time" (an open-ended past) and unknown tokens
}

std::optional<DayOfWeek> local_weekday(SystemTime t) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  const auto local = base::local_date_time(seconds);
  if (!local) return std::nullopt;
  return static_cast<DayOfWeek>((local->weekday + 6) % 7);  // from Sunday = 0 to Monday = 0
}

std::optional<InstantSpan> resolve_weekday(DayOfWeek day, WeekdayDirection direction, SystemTime s) {
  const auto today = local_weekday(s);
  if (!today) return std::nullopt;
  int offset = static_cast<int>(day) - static_cast<int>(*today);
  if (direction == WeekdayDirection::Upcoming && offset < 0) offset += 7;
  if (direction == WeekdayDirection::Past && offset > 0) offset -= 7;
  return day_bounds(span_plus_days(s, offset));
}

std::optional<InstantSpan> week_bounds(SystemTime s, WeekMode mode) {
  const auto today = local_weekday(s);
  if (!today) return std::nullopt;
  const int back_to_sunday = *today == DayOfWeek::Sunday ? 0 : static_cast<int>(*today) + 1;
  const SystemTime w = span_plus_days(s, -back_to_sunday);
  switch (mode) {
    case WeekMode::Current: return span_week_at(w, 0, 7);
    case WeekMode::Previous: return span_week_at(w, -7, 0);
    case WeekMode::Next: return span_week_at(w, 7, 14);
  }
  return std::nullopt;
}

std::optional<SystemTime> year_start(int year) {
  return single_local_midnight(sys_days{std::chrono::year{year} / std::chrono::January / 1});
}

std::optional<SystemTime> parse_local_datetime(std::string_view text) {
  text = base::trim_unicode(text);
  if (const auto zoned = base::parse_rfc3339_zoned(text)) return span_wall_clock_as_local(zoned->time + zoned->offset);
  if (span_naive_date_time_shape(text, "T")) {
    if (const auto wall = span_naive_as_utc(text, false)) return span_wall_clock_as_local(*wall);
    return std::nullopt;
  }
  if (const auto day = base::parse_date(text)) return span_earlier_local_instant(*day, {});
  return std::nullopt;
}

std::optional<SystemTime> parse_utc_timestamp(std::string_view text) {
  text = base::trim_unicode(text);
  if (const auto t = base::parse_rfc3339(text)) return *t;
  if (!span_naive_date_time_shape(text, "T ")) return std::nullopt;
  return span_naive_as_utc(text, true);
}

HourRange day_part_hours(std::optional<std::string_view> lang, DayPart part) {
  std::size_t row = kSpanEnglishRow;
  if (lang && (lang->size() == 2 || (lang->size() > 2 && !span_is_continuation_byte((*lang)[2])))) {
    const std::string_view code = lang->substr(0, 2);
    for (std::size_t i = 0; i < kSpanDayPartRows.size(); ++i) {
      if (kSpanDayPartRows[i].lang == code) row = i;
    }
  }
  return kSpanDayPartRows[row].hours[static_cast<std::size_t>(part)];
}

InstantSpan hour_window(SystemTime day_start, unsigned start_hour, unsigned end_hour) {
  return {span_plus_hours(day_start, start_hour), span_plus_hours(day_start, end_hour)};
}

DaySlice day_part_slice(SystemTime day_start, DayPart part) {
  const HourRange hours = day_part_hours(std::nullopt, part);
  return {bound_texts(hour_window(day_start, hours.start, hours.end)), bound_texts(day_bounds(day_start))};
}

DaySlice evening_slice(SystemTime day_start) {
  return {bound_texts(hour_window(day_start, 18, 24)), bound_texts(day_bounds(day_start))};
}

TimeWindow TimeWindow::from_bounds(SystemTime min, SystemTime max) {
  const __int128 nanos = static_cast<__int128>(max.time_since_epoch().count()) - min.time_since_epoch().count();
  const __int128 hours = nanos / (static_cast<__int128>(kSpanSecondsPerHour) * kSpanNanosPerSecond);
  const auto clamped = static_cast<std::int32_t>(std::clamp<__int128>(hours, kMinWindowHours, kMaxWindowHours));
  return {bound_text(min), bound_text(max), clamped};
}

std::string log_form(const TimeWindow& window) {
  return fmt::format("TimeWindow {{ min_ts: \"{}\", max_ts: \"{}\", window_hours: {} }}", window.min_ts, window.max_ts,
                     window.window_hours);
}

}  // namespace vantlecor::retrieval::plan
