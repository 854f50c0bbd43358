#include "retrieval/time_phrase.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::retrieval::plan {
namespace {

using test::ScopedTimeZone;

base::SystemTime tp_at(std::string_view rfc3339) { return base::parse_rfc3339(rfc3339).value(); }

// Bound texts are written in full below; these keep the table short ("03-05T14:00").
std::string tp_utc(std::string_view short_form) { return "2026-" + std::string(short_form) + ":00+00:00"; }

std::optional<DetectedSpan> tp_span(std::string_view min, std::string_view max) {
  return DetectedSpan{tp_utc(min), tp_utc(max), std::nullopt};
}
std::optional<DetectedSpan> tp_part(std::string_view min, std::string_view max, std::string_view day_min,
                                    std::string_view day_max) {
  return DetectedSpan{tp_utc(min), tp_utc(max), BoundTexts{tp_utc(day_min), tp_utc(day_max)}};
}

struct tp_PhraseCase {
  const char* question;
  std::optional<DetectedSpan> expected;
};

void tp_expect_phrases(const std::vector<tp_PhraseCase>& cases, base::SystemTime now) {
  const base::ManualClock clock(now);
  for (const auto& c : cases) EXPECT_EQ(parse_relative_day_phrase(c.question, clock), c.expected) << c.question;
}

// Thursday 5 March 2026 at 15:30 in Berlin (14:30 UTC): today starts 03-04T23:00 UTC.
TEST(ParseRelativeDayPhrase, EveryRuleInOrderEastOfUtc) {
  ScopedTimeZone zone("Europe/Berlin");
  tp_expect_phrases(
      {
          // 1. Recent minutes.
          {"what did I do in the last 30 minutes", tp_span("03-05T14:00", "03-05T14:30")},
          {"the past 2 hours", tp_span("03-05T12:30", "03-05T14:30")},
          {"the last hour", tp_span("03-05T13:30", "03-05T14:30")},
          {"over the past an hour", tp_span("03-05T13:30", "03-05T14:30")},
          {"last  5 mins", tp_span("03-05T14:25", "03-05T14:30")},
          {"last 7 days", tp_span("02-26T23:00", "03-05T23:00")},
          {"last week, and in the last 20 minutes", tp_span("02-21T23:00", "02-28T23:00")},
          {"last 99999999999999999999 minutes", std::nullopt},
          // 2. Clock ranges.
          {"between 2 and 4pm yesterday", tp_part("03-04T13:00", "03-04T15:00", "03-03T23:00", "03-04T23:00")},
          {"from 9:00 to 17:30", tp_part("03-05T08:00", "03-05T16:30", "03-04T23:00", "03-05T23:00")},
          {"from 12am until 12:30am", tp_part("03-04T23:00", "03-04T23:30", "03-04T23:00", "03-05T23:00")},
          {"between 2 and 4pm the day after tomorrow",
           tp_part("03-06T13:00", "03-06T15:00", "03-05T23:00", "03-06T23:00")},
          {"between 2 and 4pm on march 10", tp_part("03-10T13:00", "03-10T15:00", "03-09T23:00", "03-10T23:00")},
          {"between 9 and 17", std::nullopt},
          {"from 10pm to 2am", std::nullopt},
          {"between 11 and 1pm", std::nullopt},
          {"between 9:75 and 10:00", std::nullopt},
          // 3 to 9. Days and their parts.
          {"the day after tomorrow", tp_span("03-06T23:00", "03-07T23:00")},
          {"tomorrow morning", tp_part("03-06T05:00", "03-06T11:00", "03-05T23:00", "03-06T23:00")},
          {"tomorrow afternoon", tp_part("03-06T11:00", "03-06T17:00", "03-05T23:00", "03-06T23:00")},
          {"tomorrow evening", tp_part("03-06T17:00", "03-06T21:00", "03-05T23:00", "03-06T23:00")},
          {"tomorrow night", tp_part("03-06T17:00", "03-06T23:00", "03-05T23:00", "03-06T23:00")},
          {"what's on tomorrow", tp_span("03-05T23:00", "03-06T23:00")},
          {"yesterday morning", tp_part("03-04T05:00", "03-04T11:00", "03-03T23:00", "03-04T23:00")},
          {"yesterday afternoon", tp_part("03-04T11:00", "03-04T17:00", "03-03T23:00", "03-04T23:00")},
          {"yesterday evening", tp_part("03-04T17:00", "03-04T21:00", "03-03T23:00", "03-04T23:00")},
          {"last night", tp_part("03-04T17:00", "03-04T23:00", "03-03T23:00", "03-04T23:00")},
          {"Yesterday", tp_span("03-03T23:00", "03-04T23:00")},
          {"this morning", tp_part("03-05T05:00", "03-05T11:00", "03-04T23:00", "03-05T23:00")},
          {"WHAT DID I DO THIS AFTERNOON", tp_part("03-05T11:00", "03-05T17:00", "03-04T23:00", "03-05T23:00")},
          {"this evening", tp_part("03-05T17:00", "03-05T21:00", "03-04T23:00", "03-05T23:00")},
          {"tonight", tp_part("03-05T17:00", "03-05T23:00", "03-04T23:00", "03-05T23:00")},
          {"today's meetings", tp_span("03-04T23:00", "03-05T23:00")},
          {"todays meetings", std::nullopt},
          // 10 to 13. Weeks, months, years.
          {"next week", tp_span("03-07T23:00", "03-14T23:00")},
          {"the coming month", tp_span("03-04T23:00", "04-04T23:00")},
          {"this week", tp_span("02-28T23:00", "03-07T23:00")},
          {"the past week", tp_span("02-26T23:00", "03-05T23:00")},
          {"last month", tp_span("02-03T23:00", "03-05T23:00")},
          {"past 30 days", tp_span("02-03T23:00", "03-05T23:00")},
          {"last year", DetectedSpan{"2024-12-31T23:00:00+00:00", "2025-12-31T23:00:00+00:00", std::nullopt}},
          {"this year", DetectedSpan{"2025-12-31T23:00:00+00:00", "2026-12-31T23:00:00+00:00", std::nullopt}},
          {"the last 12 months", DetectedSpan{"2025-03-05T23:00:00+00:00", "2026-03-05T23:00:00+00:00", std::nullopt}},
          // 14. Weekdays.
          {"on friday", tp_span("02-26T23:00", "02-27T23:00")},
          {"on thursday", tp_span("03-04T23:00", "03-05T23:00")},
          {"next thursday", tp_span("03-11T23:00", "03-12T23:00")},
          {"next   monday", tp_span("03-08T23:00", "03-09T23:00")},
          {"mondays", std::nullopt},
          // 15. Dates.
          {"march 10", tp_span("03-09T23:00", "03-10T23:00")},
          {"may 5th, 2025", DetectedSpan{"2025-05-04T22:00:00+00:00", "2025-05-05T22:00:00+00:00", std::nullopt}},
          {"february 30 or 2026-03-10", tp_span("03-09T23:00", "03-10T23:00")},
          {"february 30", std::nullopt},
          {"what is new", std::nullopt},
      },
      tp_at("2026-03-05T15:30:00+01:00"));
}

TEST(ParseRelativeDayPhrase, WestOfUtcAndTheSpringChange) {
  ScopedTimeZone zone("America/New_York");
  // Sunday 8 March 2026: midnight is still standard time; 02:00 became 03:00.
  tp_expect_phrases(
      {
          // Hours are counted from midnight: 12 hours on is 13:00 on the clock.
          {"this afternoon", tp_part("03-08T17:00", "03-08T23:00", "03-08T05:00", "03-09T05:00")},
          {"today", tp_span("03-08T05:00", "03-09T05:00")},
          {"tomorrow", tp_span("03-09T05:00", "03-10T05:00")},
          // A date goes through the zone: local midnight of 9 March is 04:00 UTC.
          {"march 9", tp_span("03-09T04:00", "03-10T04:00")},
          {"this week", tp_span("03-08T05:00", "03-15T05:00")},
          {"on sunday", tp_span("03-08T05:00", "03-09T05:00")},
          {"next sunday", tp_span("03-15T05:00", "03-16T05:00")},
      },
      tp_at("2026-03-08T12:00:00-04:00"));
  // A month-name date later in the year is this year's, in the future.
  tp_expect_phrases(
      {{"december 28", DetectedSpan{"2027-12-28T05:00:00+00:00", "2027-12-29T05:00:00+00:00", std::nullopt}}},
      tp_at("2027-01-03T10:00:00-05:00"));
}

TEST(ParseRelativeDayPhrase, TheAutumnChangeEastOfUtc) {
  ScopedTimeZone zone("Europe/Berlin");
  // Sunday 25 October 2026: midnight was summer time, 03:00 became 02:00.
  tp_expect_phrases(
      {
          {"tonight", DetectedSpan{"2026-10-25T16:00:00+00:00", "2026-10-25T22:00:00+00:00",
                                   BoundTexts{"2026-10-24T22:00:00+00:00", "2026-10-25T22:00:00+00:00"}}},
          {"yesterday", DetectedSpan{"2026-10-23T22:00:00+00:00", "2026-10-24T22:00:00+00:00", std::nullopt}},
          {"october 26", DetectedSpan{"2026-10-25T23:00:00+00:00", "2026-10-26T23:00:00+00:00", std::nullopt}},
      },
      tp_at("2026-10-25T12:00:00+01:00"));
}

TEST(ParseRelativeDayPhrase, NothingWhenTodaysMidnightIsNotOneInstant) {
  ScopedTimeZone zone("America/Havana");
  const base::ManualClock clock(tp_at("2026-03-08T12:00:00-04:00"));
  EXPECT_EQ(parse_relative_day_phrase("the last 5 minutes", clock), std::nullopt);
  EXPECT_EQ(parse_relative_day_phrase("today", clock), std::nullopt);
}

TEST(ContainsPhrase, BoundedByAnythingButLettersAndDigits) {
  const std::vector<std::tuple<std::string_view, std::string_view, bool>> cases = {
      {"today", "today", true},
      {"what about today?", "today", true},
      {"today\u2019s plan", "today", true},
      {"todays plan", "today", false},
      {"\u00e9today", "today", false},
      {"today\u00e9", "today", false},
      {"today2", "today", false},
      {"today\u0663", "today", false},  // an Arabic-Indic digit
      {"todays and today", "today", true},
      {"", "today", false},
      {"\xFFtoday\xFF", "today", true},
  };
  for (const auto& [text, phrase, expected] : cases) EXPECT_EQ(contains_phrase(text, phrase), expected) << text;
}

TEST(TimePhraseParts, OnTheirOwn) {
  EXPECT_EQ(recent_minutes_phrase("past 3 hours"), 180);
  EXPECT_EQ(recent_minutes_phrase("last night, past 10 min"), 10);
  EXPECT_EQ(recent_minutes_phrase("last \u0663 minutes"), std::nullopt);
  EXPECT_EQ(clock_range_in_text("between 9:15am and 5pm"), (ClockRange{9, 15, 17, 0}));
  EXPECT_EQ(clock_range_in_text("from 12pm to 1pm"), (ClockRange{12, 0, 13, 0}));
  EXPECT_EQ(clock_range_in_text("from 24:00 to 25:00"), std::nullopt);
  EXPECT_EQ(date_in_text("sept 9", 2026), std::chrono::year{2026} / 9 / 9);
  EXPECT_EQ(date_in_text("feb 29", 2028), std::chrono::year{2028} / 2 / 29);
  EXPECT_EQ(date_in_text("feb 29", 2026), std::nullopt);
  EXPECT_EQ(date_in_text("2026-13-01", 2026), std::nullopt);
}

}  // namespace
}  // namespace vantlecor::retrieval::plan
