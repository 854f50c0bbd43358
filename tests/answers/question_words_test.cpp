// Time windows and names read from a question, on a manual clock in a chosen time zone.
#include <gtest/gtest.h>

#include "answers/question_words.h"
#include "base/time.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::answers {
namespace {

base::SystemTime at(std::string_view rfc3339) { return base::parse_rfc3339(rfc3339).value(); }

std::optional<TimeWindowArgs> window_at(std::string_view question, std::string_view now) {
  base::ManualClock clock(at(now));
  return resolve_relative_time_phrase(question, clock);
}

TEST(RelativeTimePhrase, TheFirstGroupDecidesTheWindow) {
  test::ScopedTimeZone zone("America/New_York");  // UTC-4 in May
  struct Case {
    const char* question;
    const char* now;
    std::optional<TimeWindowArgs> window;
  };
  const Case cases[] = {
      {"What did I do today?", "2026-05-07T04:20:00Z",
       TimeWindowArgs{"2026-05-07T04:00:00+00:00", "2026-05-07T04:20:00+00:00", 1}},
      {"Yesterday and today, what happened?", "2026-05-07T15:00:00.5Z",
       TimeWindowArgs{"2026-05-06T04:00:00+00:00", "2026-05-07T03:59:59+00:00", 23}},
      {"So far today's meetings", "2026-05-07T15:00:00.123456Z",
       TimeWindowArgs{"2026-05-07T04:00:00+00:00", "2026-05-07T15:00:00.123456+00:00", 11}},
      {"anything in the last 24 hours", "2026-05-07T15:00:00.25Z",
       TimeWindowArgs{"2026-05-06T15:00:00.250+00:00", "2026-05-07T15:00:00.250+00:00", 24}},
      // Thursday 7 May: the week began on Sunday 3 May.
      {"What happened recently, and last week?", "2026-05-07T15:00:00Z",
       TimeWindowArgs{"2026-04-26T04:00:00+00:00", "2026-05-03T04:00:00+00:00", 168}},
      {"This week's plan, this morning", "2026-05-07T15:00:00Z",
       TimeWindowArgs{"2026-05-07T04:00:00+00:00", "2026-05-07T15:00:00+00:00", 11}},
      {"What was I doing lately", "2026-05-07T15:00:00Z",
       TimeWindowArgs{"2026-04-30T15:00:00+00:00", "2026-05-07T15:00:00+00:00", 168}},
      {"over the past days", "2026-05-07T15:00:00Z",
       TimeWindowArgs{"2026-05-06T15:00:00+00:00", "2026-05-07T15:00:00+00:00", 24}},
      // Sunday 10 May and Saturday 9 May local.
      {"THIS WEEK", "2026-05-10T15:00:00Z",
       TimeWindowArgs{"2026-05-10T04:00:00+00:00", "2026-05-17T04:00:00+00:00", 168}},
      {"this week", "2026-05-09T15:00:00Z",
       TimeWindowArgs{"2026-05-03T04:00:00+00:00", "2026-05-10T04:00:00+00:00", 168}},
      {"Who is Ada?", "2026-05-07T15:00:00Z", std::nullopt},
      {"", "2026-05-07T15:00:00Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(window_at(c.question, c.now), c.window) << c.question << " at " << c.now;
}

TEST(RelativeTimePhrase, NoWindowOnADayWhoseMidnightTheClocksSkip) {
  // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018.
  test::ScopedTimeZone zone("America/Sao_Paulo");
  EXPECT_FALSE(window_at("what did I do today", "2018-11-04T15:00:00Z"));
  EXPECT_FALSE(window_at("the last 24 hours", "2018-11-04T15:00:00Z"));
  EXPECT_TRUE(window_at("what did I do today", "2018-11-05T15:00:00Z"));
}

TEST(CapitalizedEntities, OnlyNamesAreKept) {
  struct Case {
    const char* question;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"What did Alice and Bob say about ACME and the R2 plan?", {"Alice", "Bob"}},
      {"Did Maya email Maya's boss? maya said Maya would.", {"Maya"}},
      {"Is O'Brien coming?", {"Brien"}},
      {"Tell me about Élodie and Łukasz in Zürich", {"Élodie", "Łukasz", "Zürich"}},
      {"Summarize My Week", {"Week"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_capitalized_entities(c.question), c.names) << c.question;
}

}  // namespace
}  // namespace vantlecor::answers
