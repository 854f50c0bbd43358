#include "retrieval/time_span.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::retrieval::plan {
namespace {

using test::ScopedTimeZone;

base::SystemTime ts_at(std::string_view rfc3339) { return base::parse_rfc3339(rfc3339).value(); }

ResolvedSpan ts_both(std::string min, std::string max) { return {std::move(min), std::move(max)}; }

TimeSpec ts_named(std::string token) { return TimeSpec{TimeSpec::Named{std::move(token), {}, {}}}; }

struct ts_SpanCase {
  const char* name;
  TimeSpec spec;
  std::optional<ResolvedSpan> expected;
};

void ts_expect_spans(const std::vector<ts_SpanCase>& cases, base::SystemTime now) {
  for (const auto& c : cases) EXPECT_EQ(resolve_time_spec(c.spec, now), c.expected) << c.name;
}

// Thursday 5 March 2026, one hour east of UTC: today starts at 23:00 UTC the day before.
TEST(ResolveTimeSpec, NamedTokensEastOfUtc) {
  ScopedTimeZone zone("Europe/Berlin");
  ts_expect_spans(
      {
          {"today", ts_named("today"), ts_both("2026-03-04T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"yesterday", ts_named("yesterday"), ts_both("2026-03-03T23:00:00+00:00", "2026-03-04T23:00:00+00:00")},
          {"tomorrow", ts_named("tomorrow"), ts_both("2026-03-05T23:00:00+00:00", "2026-03-06T23:00:00+00:00")},
          {"this_week from Sunday", ts_named("this_week"),
           ts_both("2026-02-28T23:00:00+00:00", "2026-03-07T23:00:00+00:00")},
          {"last_week", ts_named("last_week"), ts_both("2026-02-21T23:00:00+00:00", "2026-02-28T23:00:00+00:00")},
          {"next_week", ts_named("next_week"), ts_both("2026-03-07T23:00:00+00:00", "2026-03-14T23:00:00+00:00")},
          {"coming_week", ts_named("coming_week"), ts_both("2026-03-07T23:00:00+00:00", "2026-03-14T23:00:00+00:00")},
          {"upcoming_week", ts_named("upcoming_week"),
           ts_both("2026-03-07T23:00:00+00:00", "2026-03-14T23:00:00+00:00")},
          {"past_week", ts_named("past_week"), ts_both("2026-02-26T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"last_7_days", ts_named("last_7_days"), ts_both("2026-02-26T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"past_7_days", ts_named("past_7_days"), ts_both("2026-02-26T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"this_month", ts_named("this_month"), ts_both("2026-02-03T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"last_month", ts_named("last_month"), ts_both("2026-02-03T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"past_month", ts_named("past_month"), ts_both("2026-02-03T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"last_30_days", ts_named("last_30_days"), ts_both("2026-02-03T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"past_30_days", ts_named("past_30_days"), ts_both("2026-02-03T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"Past 30 Days", ts_named(" Past 30 Days "),
           ts_both("2026-02-03T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"past-30-days", ts_named("past-30-days"), ts_both("2026-02-03T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          // 31 exact days across the spring change: local 01:00 on 5 April.
          {"next_month", ts_named("next_month"), ts_both("2026-03-04T23:00:00+00:00", "2026-04-04T23:00:00+00:00")},
          {"coming_month", ts_named("coming_month"), ts_both("2026-03-04T23:00:00+00:00", "2026-04-04T23:00:00+00:00")},
          {"upcoming_month", ts_named("upcoming_month"),
           ts_both("2026-03-04T23:00:00+00:00", "2026-04-04T23:00:00+00:00")},
          {"this_year", ts_named("this_year"), ts_both("2025-12-31T23:00:00+00:00", "2026-12-31T23:00:00+00:00")},
          {"year_to_date", ts_named("year_to_date"), ts_both("2025-12-31T23:00:00+00:00", "2026-12-31T23:00:00+00:00")},
          {"current_year", ts_named("current_year"), ts_both("2025-12-31T23:00:00+00:00", "2026-12-31T23:00:00+00:00")},
          {"last_year", ts_named("last_year"), ts_both("2024-12-31T23:00:00+00:00", "2025-12-31T23:00:00+00:00")},
          {"past_year", ts_named("past_year"), ts_both("2025-03-05T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"last_12_months", ts_named("last_12_months"),
           ts_both("2025-03-05T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"past_12_months", ts_named("past_12_months"),
           ts_both("2025-03-05T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"last_365_days", ts_named("last_365_days"),
           ts_both("2025-03-05T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"all_time", ts_named("all_time"), std::nullopt},
          {"outside the vocabulary", ts_named("fortnight"), std::nullopt},
      },
      ts_at("2026-03-05T10:00:00+01:00"));
}

TEST(ResolveTimeSpec, NamedTokensWestOfUtc) {
  ScopedTimeZone zone("America/New_York");
  ts_expect_spans(
      {
          {"today", ts_named("today"), ts_both("2026-03-05T05:00:00+00:00", "2026-03-06T05:00:00+00:00")},
          {"this_week", ts_named("this_week"), ts_both("2026-03-01T05:00:00+00:00", "2026-03-08T05:00:00+00:00")},
          // The spring change on 8 March: a week of exact days ends at local 01:00.
          {"next_week", ts_named("next_week"), ts_both("2026-03-08T05:00:00+00:00", "2026-03-15T05:00:00+00:00")},
          {"this_year", ts_named("this_year"), ts_both("2026-01-01T05:00:00+00:00", "2027-01-01T05:00:00+00:00")},
      },
      ts_at("2026-03-05T23:30:00-05:00"));
}

TEST(ResolveTimeSpec, WeeksStartOnSunday) {
  ScopedTimeZone zone("Europe/Berlin");
  // On a Sunday the week starts today.
  ts_expect_spans({{"this_week on Sunday", ts_named("this_week"),
                    ts_both("2026-02-28T23:00:00+00:00", "2026-03-07T23:00:00+00:00")}},
                  ts_at("2026-03-01T12:00:00+01:00"));
  // On a Saturday it started six days earlier, and the next week starts tomorrow.
  ts_expect_spans({{"this_week on Saturday", ts_named("this_week"),
                    ts_both("2026-02-28T23:00:00+00:00", "2026-03-07T23:00:00+00:00")},
                   {"next_week on Saturday", ts_named("next_week"),
                    ts_both("2026-03-07T23:00:00+00:00", "2026-03-14T23:00:00+00:00")}},
                  ts_at("2026-03-07T12:00:00+01:00"));
}

TEST(ResolveTimeSpec, MonthAndYearTokensAtTheMonthStart) {
  ScopedTimeZone zone("Europe/Berlin");
  // On the 3rd the rolling month reaches 29 days back into the previous month.
  ts_expect_spans({{"this_month on the 3rd", ts_named("this_month"),
                    ts_both("2026-02-01T23:00:00+00:00", "2026-03-03T23:00:00+00:00")},
                   {"next_month on the 3rd", ts_named("next_month"),
                    ts_both("2026-03-02T23:00:00+00:00", "2026-04-02T23:00:00+00:00")}},
                  ts_at("2026-03-03T08:00:00+01:00"));
  // On 1 January last_year is the whole previous year; year_to_date the whole current one.
  ts_expect_spans({{"last_year on 1 January", ts_named("last_year"),
                    ts_both("2024-12-31T23:00:00+00:00", "2025-12-31T23:00:00+00:00")},
                   {"year_to_date on 1 January", ts_named("year_to_date"),
                    ts_both("2025-12-31T23:00:00+00:00", "2026-12-31T23:00:00+00:00")},
                   {"this_month on the 1st", ts_named("this_month"),
                    ts_both("2025-12-02T23:00:00+00:00", "2026-01-01T23:00:00+00:00")}},
                  ts_at("2026-01-01T09:00:00+01:00"));
}

TEST(ResolveTimeSpec, WeekdaysAndRelativeDays) {
  ScopedTimeZone zone("America/New_York");
  const auto weekday = [](DayOfWeek d, WeekdayDirection dir) { return TimeSpec{TimeSpec::Weekday{d, dir, {}, {}}}; };
  const auto relative = [](std::int64_t from, std::int64_t to) {
    return TimeSpec{TimeSpec::RelativeDays{from, to, {}, {}}};
  };
  // Tuesday 3 March 2026; today starts at 05:00 UTC.
  ts_expect_spans(
      {
          {"today's weekday upcoming", weekday(DayOfWeek::Tuesday, WeekdayDirection::Upcoming),
           ts_both("2026-03-03T05:00:00+00:00", "2026-03-04T05:00:00+00:00")},
          {"today's weekday past", weekday(DayOfWeek::Tuesday, WeekdayDirection::Past),
           ts_both("2026-03-03T05:00:00+00:00", "2026-03-04T05:00:00+00:00")},
          {"monday past is yesterday", weekday(DayOfWeek::Monday, WeekdayDirection::Past),
           ts_both("2026-03-02T05:00:00+00:00", "2026-03-03T05:00:00+00:00")},
          {"monday upcoming is six days on", weekday(DayOfWeek::Monday, WeekdayDirection::Upcoming),
           ts_both("2026-03-09T05:00:00+00:00", "2026-03-10T05:00:00+00:00")},
          {"-7 to 0: the week before today", relative(-7, 0),
           ts_both("2026-02-24T05:00:00+00:00", "2026-03-03T05:00:00+00:00")},
          {"0 to 1: today", relative(0, 1), ts_both("2026-03-03T05:00:00+00:00", "2026-03-04T05:00:00+00:00")},
          {"reversed is accepted here", relative(3, 1),
           ts_both("2026-03-06T05:00:00+00:00", "2026-03-04T05:00:00+00:00")},
          {"offset past what an instant holds", relative(-1'000'000'000'000, 0), std::nullopt},
          {"most negative offset", relative(INT64_MIN, INT64_MAX), std::nullopt},
      },
      ts_at("2026-03-03T09:00:00-05:00"));
}

TEST(ResolveTimeSpec, ExplicitBounds) {
  ScopedTimeZone zone("Europe/Berlin");
  const auto span = [](std::optional<std::string> min, std::optional<std::string> max) {
    return TimeSpec{TimeSpec::Explicit{std::move(min), std::move(max)}};
  };
  ts_expect_spans(
      {
          {"same date twice is that day", span("2026-03-05", "2026-03-05"),
           ts_both("2026-03-04T23:00:00+00:00", "2026-03-05T23:00:00+00:00")},
          {"min alone", span("2026-03-05T10:00:00", std::nullopt), ResolvedSpan{"2026-03-05T09:00:00+00:00", {}}},
          {"max alone", span("garbage", "2026-03-06"), ResolvedSpan{{}, "2026-03-05T23:00:00+00:00"}},
          {"min after max: the rest of min's day", span("2026-03-06T10:00:00", "2026-03-05"),
           ts_both("2026-03-06T09:00:00+00:00", "2026-03-06T23:00:00+00:00")},
          {"Z read as local: two hours east in summer", span("2026-06-10T10:00:00Z", "2026-06-10T12:00:00+05:00"),
           ts_both("2026-06-10T08:00:00+00:00", "2026-06-10T10:00:00+00:00")},
          {"a fraction is kept", span(" 2026-03-05T10:00:00.5+05:00 ", std::nullopt),
           ResolvedSpan{"2026-03-05T09:00:00.500+00:00", {}}},
          {"a reading the clocks skip does not read", span("2026-03-29T02:30:00", std::nullopt), std::nullopt},
          {"a reading they pass twice is the earlier", span("2026-10-25T02:30:00", std::nullopt),
           ResolvedSpan{"2026-10-25T00:30:00+00:00", {}}},
          {"neither bound", span(std::nullopt, std::nullopt), std::nullopt},
          {"impossible date", span("2026-02-30", std::nullopt), std::nullopt},
          {"naive form with a fraction", span("2026-03-05T10:00:00.5", std::nullopt), std::nullopt},
      },
      ts_at("2026-03-05T10:00:00+01:00"));
}

TEST(ResolveTimeSpec, PastWeekStaysExactDaysAcrossTheSpringChange) {
  ScopedTimeZone zone("Europe/Berlin");
  // Tuesday 31 March, after the change of 29 March: the earlier bound is local 23:00.
  ts_expect_spans(
      {{"past_week", ts_named("past_week"), ts_both("2026-03-24T22:00:00+00:00", "2026-03-31T22:00:00+00:00")}},
      ts_at("2026-03-31T12:00:00+02:00"));
}

TEST(ResolveTimeSpec, NoSpanWhenTodaysMidnightIsNotOneInstant) {
  // Havana skips midnight on 8 March 2026 and passes it twice on 1 November 2026.
  ScopedTimeZone zone("America/Havana");
  for (const char* now : {"2026-03-08T12:00:00-04:00", "2026-11-01T12:00:00-05:00"}) {
    EXPECT_EQ(resolve_time_spec(ts_named("today"), ts_at(now)), std::nullopt) << now;
    EXPECT_EQ(resolve_time_spec(TimeSpec{TimeSpec::RelativeDays{-1, 0, {}, {}}}, ts_at(now)), std::nullopt) << now;
  }
  EXPECT_EQ(resolve_time_spec(ts_named("today"), ts_at("2026-03-09T12:00:00-04:00")),
            ts_both("2026-03-09T04:00:00+00:00", "2026-03-10T04:00:00+00:00"));
}

TEST(DayPartHours, RowByLanguage) {
  struct Case {
    std::optional<std::string_view> lang;
    DayPart part;
    HourRange hours;
  };
  const std::vector<Case> cases = {
      {"es-MX", DayPart::Afternoon, {12, 20}},     {"es", DayPart::EarlyMorning, {0, 6}},
      {"ES", DayPart::Afternoon, {12, 18}},        {"xx", DayPart::Evening, {18, 22}},
      {std::nullopt, DayPart::Morning, {6, 12}},   {"en", DayPart::Evening, {18, 22}},
      {"de", DayPart::Evening, {18, 24}},          {"fr", DayPart::Morning, {4, 12}},
      {"pt", DayPart::Afternoon, {12, 19}},        {"it", DayPart::Night, {20, 24}},
      {"e", DayPart::Afternoon, {12, 18}},         {"es\xC3\xB1", DayPart::Afternoon, {12, 20}},
      {"e\xC3\xB1", DayPart::Afternoon, {12, 18}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(day_part_hours(c.lang, c.part), c.hours) << (c.lang ? *c.lang : "none") << " " << log_name(c.part);
}

TEST(DaySlices, PartsWithTheirWholeDay) {
  ScopedTimeZone zone("Europe/Berlin");
  const base::SystemTime day = ts_at("2026-03-04T23:00:00Z");
  EXPECT_EQ(day_part_slice(day, DayPart::Evening),
            (DaySlice{{"2026-03-05T17:00:00+00:00", "2026-03-05T21:00:00+00:00"},
                      {"2026-03-04T23:00:00+00:00", "2026-03-05T23:00:00+00:00"}}));
  EXPECT_EQ(evening_slice(day).part, (BoundTexts{"2026-03-05T17:00:00+00:00", "2026-03-05T23:00:00+00:00"}));
}

TEST(TimeWindowFromBounds, WholeHoursKeptBetweenOneAndOneWeek) {
  const base::SystemTime t = ts_at("2026-03-05T10:00:00Z");
  struct Case {
    const char* name;
    base::SystemTime max;
    std::int32_t hours;
  };
  const std::vector<Case> cases = {
      {"30 minutes", t + std::chrono::minutes(30), 1},
      {"5 hours 59 minutes", t + std::chrono::minutes(359), 5},
      {"10 days", t + std::chrono::days(10), 168},
      {"max before min", t - std::chrono::hours(5), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeWindow::from_bounds(t, c.max).window_hours, c.hours) << c.name;
  const TimeWindow w = TimeWindow::from_bounds(t, t + std::chrono::hours(3));
  EXPECT_EQ(
      log_form(w),
      "TimeWindow { min_ts: \"2026-03-05T10:00:00+00:00\", max_ts: \"2026-03-05T13:00:00+00:00\", window_hours: 3 }");
}

TEST(ParseUtcTimestamp, StoredForms) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"2026-03-05T10:00:00+02:00", "2026-03-05T08:00:00+00:00"},
      {" 2026-03-05T10:00:00Z ", "2026-03-05T10:00:00+00:00"},
      {"2026-03-05T10:00:00.25", "2026-03-05T10:00:00.250+00:00"},
      {"2026-03-05 10:00:00.123456", "2026-03-05T10:00:00.123456+00:00"},
      {"2026-03-05T10:00:00", "2026-03-05T10:00:00+00:00"},
      {"2026-03-05 10:00:00", "2026-03-05T10:00:00+00:00"},
      {"2026-03-05", std::nullopt},
      {"2026-03-05T10:00", std::nullopt},
      {"2026-02-30 10:00:00", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto t = parse_utc_timestamp(text);
    EXPECT_EQ(t ? std::optional<std::string>(bound_text(*t)) : std::nullopt, expected) << text;
  }
}

TEST(CheckedArithmetic, NothingOnOverflow) {
  const base::SystemTime t = ts_at("2026-03-05T10:00:00Z");
  EXPECT_EQ(checked_sub(t, std::chrono::hours(1)), t - std::chrono::hours(1));
  EXPECT_EQ(checked_sub(base::SystemTime::min(), std::chrono::nanoseconds(1)), std::nullopt);
  EXPECT_EQ(add_days(t, 200'000), std::nullopt);
  EXPECT_EQ(add_hours(t, -2), t - std::chrono::hours(2));
}

}  // namespace
}  // namespace vantlecor::retrieval::plan
