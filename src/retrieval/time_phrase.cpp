#include "retrieval/time_phrase.h"

#include <array>
#include <charconv>
#include <limits>

#include "base/regex.h"
#include "base/text.h"

namespace vantlecor::retrieval::plan {
namespace {

using base::SystemTime;
using std::chrono::days;
using std::chrono::sys_days;

const base::Regex& phrase_clock_range_re() {
  static const base::Regex re(
      "clock-range",
      R"((?:between|from)\s+(\d{1,2})(?::(\d{2}))?\s*(am|pm)?\s+(?:and|to|until|till|through|thru)\s+(\d{1,2})(?::(\d{2}))?\s*(am|pm)?)");
  return re;
}

const base::Regex& phrase_named_month_day_re() {
  static const base::Regex re(
      "named-month-day",
      R"(\b(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\s+(\d{1,2})(?:st|nd|rd|th)?(?:[\s,]+(\d{4}))?\b)");
  return re;
}

const base::Regex& phrase_weekday_re() {
  static const base::Regex re("weekday", R"(\b(next\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b)");
  return re;
}

const base::Regex& phrase_iso_date_re() {
  static const base::Regex re("iso-date", R"(\b(\d{4})-(\d{1,2})-(\d{1,2})\b)");
  return re;
}

// A run of ASCII digits as a number; nothing for anything else (other digits included).
template <class N>
std::optional<N> phrase_number_of(std::string_view digits) {
  N value{};
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty() || digits.front() == '-' ||
      digits.front() == '+')
    return std::nullopt;
  return value;
}

// The minutes named right after one "last " or "past ".
std::optional<std::int64_t> phrase_minutes_after(std::string_view rest) {
  rest = base::trim_unicode(rest);
  if (rest.starts_with("hour") || rest.starts_with("an hour")) return 60;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  const auto n = phrase_number_of<std::int64_t>(rest.substr(0, digits));
  if (!n) return std::nullopt;
  const std::string_view unit = base::trim_unicode(rest.substr(digits));
  if (unit.starts_with("min")) return *n;
  if (unit.starts_with("hour") && *n <= std::numeric_limits<std::int64_t>::max() / 60) return *n * 60;
  return std::nullopt;
}

DetectedSpan phrase_whole(const InstantSpan& span) {
  return {bound_text(span.min), bound_text(span.max), std::nullopt};
}

DetectedSpan phrase_sliced(const DaySlice& slice) { return {slice.part.min, slice.part.max, slice.day}; }

DetectedSpan phrase_day_part_on(SystemTime day, DayPart part) { return phrase_sliced(day_part_slice(day, part)); }

std::optional<DetectedSpan> phrase_recent_minutes_span(std::string_view text, SystemTime now) {
  const auto minutes = recent_minutes_phrase(text);
  constexpr std::int64_t kMaxMinutes = std::numeric_limits<std::int64_t>::max() / 60 / 1'000'000'000;
  if (!minutes || *minutes > kMaxMinutes) return std::nullopt;
  const auto min = checked_sub(now, std::chrono::minutes(*minutes));
  if (!min) return std::nullopt;
  return DetectedSpan{bound_text(*min), bound_text(now), std::nullopt};
}

std::optional<DetectedSpan> phrase_clock_range_span(std::string_view text, SystemTime s, int year) {
  const auto range = clock_range_in_text(text);
  if (!range) return std::nullopt;
  std::optional<SystemTime> day;
  if (const auto date = date_in_text(text, year)) day = single_local_midnight(sys_days{*date});
  if (!day) {
    if (contains_phrase(text, "yesterday"))
      day = s - days(1);
    else if (contains_phrase(text, "tomorrow"))
      day = s + days(1);
    else
      day = s;
  }
  const auto at = [&](unsigned hour, unsigned minute) {
    return bound_text(*day + std::chrono::hours(hour) + std::chrono::minutes(minute));
  };
  return DetectedSpan{at(range->start_hour, range->start_minute), at(range->end_hour, range->end_minute),
                      bound_texts(day_bounds(*day))};
}

// The first part-of-day phrase of the list found, on `day`.
struct phrase_PartPhrase {
  std::string_view phrase;
  std::optional<DayPart> part;  // none: the evening slice (18 to 24)
};

std::optional<DetectedSpan> phrase_part_of_day(std::string_view text, SystemTime day,
                                               const std::array<phrase_PartPhrase, 4>& phrases) {
  for (const auto& [phrase, part] : phrases) {
    if (!contains_phrase(text, phrase)) continue;
    return part ? phrase_day_part_on(day, *part) : phrase_sliced(evening_slice(day));
  }
  return std::nullopt;
}

bool phrase_any_phrase(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (const auto phrase : phrases) {
    if (contains_phrase(text, phrase)) return true;
  }
  return false;
}

}  // namespace

bool contains_phrase(std::string_view text, std::string_view phrase) {
  if (phrase.empty()) return false;
  for (std::size_t at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    if (!base::ends_with_alphanumeric(text.substr(0, at)) &&
        !base::starts_with_alphanumeric(text.substr(at + phrase.size())))
      return true;
  }
  return false;
}

std::optional<std::int64_t> recent_minutes_phrase(std::string_view text) {
  for (const std::string_view prefix : {"last ", "past "}) {
    const std::size_t at = text.find(prefix);
    if (at == std::string_view::npos) continue;
    if (auto minutes = phrase_minutes_after(text.substr(at + prefix.size()))) return minutes;
  }
  return std::nullopt;
}

bool mentions_clock_range(std::string_view text) { return phrase_clock_range_re().search(text); }

std::optional<WeekdayMention> weekday_mention(std::string_view text) {
  const auto m = phrase_weekday_re().find(text);
  if (!m) return std::nullopt;
  return WeekdayMention{m->groups[0].has_value(), m->group(text, 2)};
}

std::optional<std::string_view> named_month_day_text(std::string_view text) {
  const auto m = phrase_named_month_day_re().find(text);
  if (!m) return std::nullopt;
  return text.substr(m->whole.begin, m->whole.size());
}

std::optional<ClockRange> clock_range_in_text(std::string_view text) {
  const auto m = phrase_clock_range_re().find(text);
  if (!m) return std::nullopt;
  const auto start_hour = phrase_number_of<unsigned>(m->group(text, 1));
  const auto end_hour = phrase_number_of<unsigned>(m->group(text, 4));
  if (!start_hour || !end_hour) return std::nullopt;
  const bool start_minutes = m->groups[1].has_value();
  const bool end_minutes = m->groups[4].has_value();
  const auto start_minute = start_minutes ? phrase_number_of<unsigned>(m->group(text, 2)) : std::optional<unsigned>(0);
  const auto end_minute = end_minutes ? phrase_number_of<unsigned>(m->group(text, 5)) : std::optional<unsigned>(0);
  if (!start_minute || !end_minute) return std::nullopt;
  std::string_view start_ampm = m->group(text, 3);
  std::string_view end_ampm = m->group(text, 6);
  // Without am or pm on either side only a 24-hour range with minutes on both sides counts.
  if (start_ampm.empty() && end_ampm.empty() && !(start_minutes && end_minutes)) return std::nullopt;
  if (start_ampm.empty()) start_ampm = end_ampm;
  if (end_ampm.empty()) end_ampm = start_ampm;
  const auto to_24 = [](unsigned hour, std::string_view ampm) {
    if (ampm == "pm") return hour >= 12 ? hour : hour + 12;
    if (ampm == "am") return hour == 12 ? 0u : hour;
    return hour;
  };
  const ClockRange range{to_24(*start_hour, start_ampm), *start_minute, to_24(*end_hour, end_ampm), *end_minute};
  if (range.start_minute > 59 || range.end_minute > 59 || range.start_hour > 23 || range.end_hour > 23)
    return std::nullopt;
  if (range.start_hour * 60 + range.start_minute >= range.end_hour * 60 + range.end_minute) return std::nullopt;
  return range;
}

std::optional<std::chrono::year_month_day> date_in_text(std::string_view text, int default_year) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (const auto m = phrase_named_month_day_re().find(text)) {
    const std::string_view month = m->group(text, 1);
    const auto index = static_cast<unsigned>(std::ranges::find(kMonths, month) - kMonths.begin()) + 1;
    const auto day = phrase_number_of<unsigned>(m->group(text, 2));
    const auto year = m->groups[2] ? phrase_number_of<int>(m->group(text, 3)) : std::optional<int>(default_year);
    if (day && year) {
      const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{index},
                                             std::chrono::day{*day}};
      if (date.ok()) return date;
    }
  }
  if (const auto m = phrase_iso_date_re().find(text)) {
    const auto year = phrase_number_of<int>(m->group(text, 1));
    const auto month = phrase_number_of<unsigned>(m->group(text, 2));
    const auto day = phrase_number_of<unsigned>(m->group(text, 3));
    if (year && month && day) {
      const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{*month},
                                             std::chrono::day{*day}};
      if (date.ok()) return date;
    }
  }
  return std::nullopt;
}

std::optional<DetectedSpan> named_span(std::string_view token, SystemTime s) {
  const auto span = resolve_named(token, s);
  if (!span) return std::nullopt;
  return phrase_whole(*span);
}

std::optional<DetectedSpan> year_phrase_span(std::string_view text, SystemTime s) {
  if (contains_phrase(text, "last year")) return named_span("last_year", s);
  if (contains_phrase(text, "this year")) return named_span("this_year", s);
  if (phrase_any_phrase(text, {"past year", "last 12 months"})) return named_span("past_year", s);
  return std::nullopt;
}

std::optional<DetectedSpan> weekday_phrase_span(std::string_view text, SystemTime s) {
  const auto m = weekday_mention(text);
  if (!m) return std::nullopt;
  const auto day = enum_from_json<DayOfWeek>(m->weekday);
  if (!day) return std::nullopt;
  if (!m->next) {
    const auto span = resolve_weekday(*day, WeekdayDirection::Past, s);
    if (!span) return std::nullopt;
    return phrase_whole(*span);
  }
  // "next friday": the next such day strictly after today.
  const auto today = local_weekday(s);
  if (!today) return std::nullopt;
  int offset = (static_cast<int>(*day) - static_cast<int>(*today) + 7) % 7;
  if (offset == 0) offset = 7;
  return phrase_whole(day_bounds(s + days(offset)));
}

std::optional<DetectedSpan> date_phrase_span(std::string_view text, SystemTime s) {
  const auto today = local_ymd(s);
  if (!today) return std::nullopt;
  const auto date = date_in_text(text, static_cast<int>(today->year()));
  if (!date) return std::nullopt;
  const auto min = single_local_midnight(sys_days{*date});
  const auto max = single_local_midnight(sys_days{*date} + days(1));
  if (!min || !max) return std::nullopt;
  return phrase_whole({*min, *max});
}

std::optional<DetectedSpan> parse_relative_day_phrase(std::string_view question, const base::Clock& clock) {
  const SystemTime now = clock.now();
  const std::string text = base::to_lower(question);
  const auto start = today_start(now);
  if (!start) return std::nullopt;
  const auto today = local_ymd(*start);
  if (!today) return std::nullopt;
  const SystemTime s = *start;
  const SystemTime tomorrow = s + days(1);
  const SystemTime yesterday = s - days(1);

  if (auto span = phrase_recent_minutes_span(text, now)) return span;
  if (auto span = phrase_clock_range_span(text, s, static_cast<int>(today->year()))) return span;
  if (contains_phrase(text, "day after tomorrow")) return phrase_whole({s + days(2), s + days(3)});
  if (auto span = phrase_part_of_day(text, tomorrow,
                                     {{{"tomorrow morning", DayPart::Morning},
                                       {"tomorrow afternoon", DayPart::Afternoon},
                                       {"tomorrow evening", DayPart::Evening},
                                       {"tomorrow night", std::nullopt}}}))
    return span;
  if (contains_phrase(text, "tomorrow")) return named_span("tomorrow", s);
  if (auto span = phrase_part_of_day(text, yesterday,
                                     {{{"yesterday morning", DayPart::Morning},
                                       {"yesterday afternoon", DayPart::Afternoon},
                                       {"yesterday evening", DayPart::Evening},
                                       {"last night", std::nullopt}}}))
    return span;
  if (contains_phrase(text, "yesterday")) return named_span("yesterday", s);
  if (auto span = phrase_part_of_day(text, s,
                                     {{{"this morning", DayPart::Morning},
                                       {"this afternoon", DayPart::Afternoon},
                                       {"this evening", DayPart::Evening},
                                       {"tonight", std::nullopt}}}))
    return span;
  if (contains_phrase(text, "today")) return named_span("today", s);
  if (phrase_any_phrase(text, {"next week", "coming week", "upcoming week"})) return named_span("next_week", s);
  if (phrase_any_phrase(text, {"next month", "coming month", "upcoming month"})) return named_span("next_month", s);
  if (contains_phrase(text, "last week")) return named_span("last_week", s);
  if (contains_phrase(text, "this week")) return named_span("this_week", s);
  if (phrase_any_phrase(text, {"past week", "last 7 days", "past 7 days"})) return named_span("past_week", s);
  if (phrase_any_phrase(text, {"this month", "past month", "last month", "last 30 days", "past 30 days"}))
    return named_span("past_month", s);
  if (auto span = year_phrase_span(text, s)) return span;
  if (auto span = weekday_phrase_span(text, s)) return span;
  return date_phrase_span(text, s);
}

}  // namespace vantlecor::retrieval::plan
