// The time scope of a question found without any model: English phrases ("this afternoon",
// "last week", "between 2 and 4pm yesterday", "next friday", "march 5", "the last 20 minutes")
// become a span of the local clock. Pure apart from the clock the caller gives; the four
// expressions are compiled once and shared read-only by every thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "retrieval/time_span.h"

namespace vantlecor::retrieval::plan {

struct DetectedSpan {
  std::string min;  // bound texts as time_span.h writes them; max excluded
  std::string max;
  // The whole local day around a part of a day or a clock range, searched when the span finds
  // nothing; absent for every other phrase.
  std::optional<BoundTexts> day;
  bool operator==(const DetectedSpan&) const = default;
};

// The first rule that matches the lower-cased question, against the local clock of `clock`.
// Nothing when no rule matches or today's local midnight is not a single instant.
std::optional<DetectedSpan> parse_relative_day_phrase(std::string_view question, const base::Clock& clock);

// True when `phrase` occurs in `text` with no letter or digit (any script) right before or after
// it; occurrences are tried left to right.
bool contains_phrase(std::string_view text, std::string_view phrase);

// "last 20 minutes", "past 2 hours", "last hour": the minutes; only the first "last " and then
// the first "past " are looked at.
std::optional<std::int64_t> recent_minutes_phrase(std::string_view text);

struct ClockRange {
  unsigned start_hour = 0;
  unsigned start_minute = 0;
  unsigned end_hour = 0;
  unsigned end_minute = 0;
  bool operator==(const ClockRange&) const = default;
};
// "between 2 and 4pm", "from 9:00 to 17:30": a range inside one day, start before end.
std::optional<ClockRange> clock_range_in_text(std::string_view text);

// True when the clock-range expression matches anywhere in `text` (accepted as a range or not).
bool mentions_clock_range(std::string_view text);

// The first weekday the weekday expression finds: the weekday word and whether "next" came
// before it.
struct WeekdayMention {
  bool next = false;
  std::string_view weekday;  // a view into the text
  bool operator==(const WeekdayMention&) const = default;
};
std::optional<WeekdayMention> weekday_mention(std::string_view text);

// The whole first match of the month-name date expression ("march 5th, 2025"), a view into
// the text.
std::optional<std::string_view> named_month_day_text(std::string_view text);

// "march 5", "may 5th, 2025" (a month name without a year takes `default_year`), else an ISO
// date; only valid calendar dates.
std::optional<std::chrono::year_month_day> date_in_text(std::string_view text, int default_year);

// The rules on their own, each against today's start `s` (the whole-day spans carry no day).
std::optional<DetectedSpan> named_span(std::string_view token, base::SystemTime s);
std::optional<DetectedSpan> year_phrase_span(std::string_view text, base::SystemTime s);
std::optional<DetectedSpan> weekday_phrase_span(std::string_view text, base::SystemTime s);
std::optional<DetectedSpan> date_phrase_span(std::string_view text, base::SystemTime s);

}  // namespace vantlecor::retrieval::plan
