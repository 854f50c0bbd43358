#include "time_resolution/relative_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "base/time.h"
#include "support/scoped_time_zone.h"
#include "time_resolution/time_of_day.h"

namespace vantlecor::time_resolution {
namespace {

using namespace std::chrono;

std::optional<std::string> at_text(std::optional<seconds> t) {
  if (!t) return std::nullopt;
  return base::format_rfc3339(base::SystemTime(*t));
}

TEST(TimeOfDay, ReadsClockTimesAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::string> time;  // as an instant on 1970-01-01
  };
  const Case cases[] = {
      {"5pm", "1970-01-01T17:00:00Z"},
      {"5:30 pm", "1970-01-01T17:30:00Z"},
      {"12am", "1970-01-01T00:00:00Z"},
      {"12pm", "1970-01-01T12:00:00Z"},
      {"12:15am", "1970-01-01T00:15:00Z"},
      {"5PM", "1970-01-01T17:00:00Z"},
      {" +9 : 05 am ", "1970-01-01T09:05:00Z"},
      {"17:30", "1970-01-01T17:30:00Z"},
      {"17:30:45", "1970-01-01T17:30:00Z"},
      {"00:00", "1970-01-01T00:00:00Z"},
      {"0pm", std::nullopt},
      {"13pm", std::nullopt},
      {"5:75pm", std::nullopt},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"17", std::nullopt},
      {"9am tomorrow", std::nullopt},
      {"5 p.m.", std::nullopt},
      {"-1:00", std::nullopt},
      {"4294967296:00", std::nullopt},
      {"am", std::nullopt},
      {"", std::nullopt},
      {"12 am", "1970-01-01T00:00:00Z"},
      {"11:59\u00a0PM", "1970-01-01T23:59:00Z"},
      {"1 am", "1970-01-01T01:00:00Z"},
      {"12:00:30 pm", "1970-01-01T12:00:00Z"},  // a third piece is ignored
      {"amazing 5pm", std::nullopt},
      {"5 pm pm", std::nullopt},
      {"\u0665pm", std::nullopt},  // a digit of another script
      {"23:59", "1970-01-01T23:59:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(at_text(parse_time_of_day(c.text)), c.time) << c.text;
}

TEST(TimeOfDay, HourAndMinuteAreReadWithoutARangeCheck) {
  using Pair = std::pair<std::uint32_t, std::uint32_t>;
  struct Case {
    const char* text;
    std::optional<Pair> read;
  };
  const Case cases[] = {
      {"25:99", Pair{25, 99}}, {" +7 : 08 ", Pair{7, 8}}, {"1:2:3", Pair{1, 2}}, {"4294967295:0", Pair{4294967295u, 0}},
      {"7", std::nullopt},     {":5", std::nullopt},      {"5:", std::nullopt},  {"-1:00", std::nullopt},
      {"1:-5", std::nullopt},  {"++1:00", std::nullopt},  {"1:x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hour_minute(c.text), c.read) << c.text;
}

// Wednesday 2025-03-05 10:15:00 UTC: the same date on the local clock east (Berlin, UTC+1) and
// west (New York, UTC-5 until the clocks go forward on Sunday 9 March) of UTC.
const base::SystemTime kAnchor = sys_days(year{2025} / March / 5) + 10h + 15min;

struct ZoneCase {
  const char* phrase;
  std::optional<std::string> berlin;
  std::optional<std::string> new_york;
};

void expect_in_both_zones(const std::vector<ZoneCase>& cases, base::SystemTime anchor) {
  for (const auto& [zone, column] :
       {std::pair{"Europe/Berlin", &ZoneCase::berlin}, std::pair{"America/New_York", &ZoneCase::new_york}}) {
    vantlecor::test::ScopedTimeZone tz(zone);
    for (const ZoneCase& c : cases) {
      const auto got = resolve_relative_date(c.phrase, anchor);
      EXPECT_EQ(got ? std::optional(base::format_rfc3339(*got)) : std::nullopt, c.*column) << zone << ": " << c.phrase;
    }
  }
}

TEST(RelativeDate, TheFormsThatResolveAreReadOnTheLocalClock) {
  expect_in_both_zones(
      {
          // Forms that resolved before, now on the local clock.
          {"friday 9am", "2025-03-07T08:00:00Z", "2025-03-07T14:00:00Z"},
          {"next friday 9am", "2025-03-14T08:00:00Z", "2025-03-14T13:00:00Z"},
          {"friday at 14:30", "2025-03-07T13:30:00Z", "2025-03-07T19:30:00Z"},
          {"wednesday at 17:00", "2025-03-12T16:00:00Z", "2025-03-12T21:00:00Z"},  // its own weekday: a week on
          {"next wednesday 5pm", "2025-03-12T16:00:00Z", "2025-03-12T21:00:00Z"},
          {"FRIDAY 9AM", "2025-03-07T08:00:00Z", "2025-03-07T14:00:00Z"},
          {"  Tomorrow 9am \n", "2025-03-06T08:00:00Z", "2025-03-06T14:00:00Z"},
          {"tomorrow 12am", "2025-03-05T23:00:00Z", "2025-03-06T05:00:00Z"},
          {"tomorrow at 7:30", "2025-03-06T06:30:00Z", "2025-03-06T12:30:00Z"},
          {"today 12pm", "2025-03-05T11:00:00Z", "2025-03-05T17:00:00Z"},
          {"tonight", "2025-03-05T18:00:00Z", "2025-03-06T00:00:00Z"},
          {"tonight at 11pm", "2025-03-05T22:00:00Z", "2025-03-06T04:00:00Z"},
          {"tonight sometime", "2025-03-05T18:00:00Z", "2025-03-06T00:00:00Z"},
          {"at 7:45am", "2025-03-05T06:45:00Z", "2025-03-05T12:45:00Z"},
          {"2025-04-01", "2025-04-01T07:00:00Z", "2025-04-01T13:00:00Z"},
          {"2025-04-01t10:00:00+02:00", "2025-04-01T08:00:00Z", "2025-04-01T08:00:00Z"},
          {"2025-04-01 10:00:00Z", "2025-04-01T10:00:00Z", "2025-04-01T10:00:00Z"},
          // Rows that gave nothing before: a day without a time, short names, leading words.
          {"monday", "2025-03-10T08:00:00Z", "2025-03-10T13:00:00Z"},
          {"friday", "2025-03-07T08:00:00Z", "2025-03-07T14:00:00Z"},
          {"today", "2025-03-05T08:00:00Z", "2025-03-05T14:00:00Z"},
          {"tomorrow", "2025-03-06T08:00:00Z", "2025-03-06T14:00:00Z"},
          {"fri 9am", "2025-03-07T08:00:00Z", "2025-03-07T14:00:00Z"},
          {"by friday 9am", "2025-03-07T08:00:00Z", "2025-03-07T14:00:00Z"},
          {"march 3 9am", "2025-03-03T08:00:00Z", "2025-03-03T14:00:00Z"},
          // End of day and noon, before or after the day, or alone for today.
          {"by EOD Friday", "2025-03-07T16:00:00Z", "2025-03-07T22:00:00Z"},
          {"friday eod", "2025-03-07T16:00:00Z", "2025-03-07T22:00:00Z"},
          {"eod", "2025-03-05T16:00:00Z", "2025-03-05T22:00:00Z"},
          {"end of day tomorrow", "2025-03-06T16:00:00Z", "2025-03-06T22:00:00Z"},
          {"before cob thursday", "2025-03-06T16:00:00Z", "2025-03-06T22:00:00Z"},
          {"eob", "2025-03-05T16:00:00Z", "2025-03-05T22:00:00Z"},
          {"noon", "2025-03-05T11:00:00Z", "2025-03-05T17:00:00Z"},
          {"tomorrow at noon", "2025-03-06T11:00:00Z", "2025-03-06T17:00:00Z"},
          // Leading words and three-letter weekdays.
          {"due thu", "2025-03-06T08:00:00Z", "2025-03-06T14:00:00Z"},
          {"no later than sat", "2025-03-08T08:00:00Z", "2025-03-08T14:00:00Z"},
          {"on sun at 10:30", "2025-03-09T09:30:00Z", "2025-03-09T14:30:00Z"},
          {"next tue", "2025-03-18T08:00:00Z", "2025-03-18T13:00:00Z"},
          {"by 2025-04-01", "2025-04-01T07:00:00Z", "2025-04-01T13:00:00Z"},
          // A wall time the clocks skip (New York, 9 March): the first instant after the gap.
          {"sun 2:30am", "2025-03-09T01:30:00Z", "2025-03-09T07:00:00Z"},
          // Month dates: the occurrence nearest the anchor's date without a year.
          {"may 8", "2025-05-08T07:00:00Z", "2025-05-08T13:00:00Z"},
          {"May 8th", "2025-05-08T07:00:00Z", "2025-05-08T13:00:00Z"},
          {"8 may", "2025-05-08T07:00:00Z", "2025-05-08T13:00:00Z"},
          {"8th of may", "2025-05-08T07:00:00Z", "2025-05-08T13:00:00Z"},
          {"May 8, 2026", "2026-05-08T07:00:00Z", "2026-05-08T13:00:00Z"},
          {"may 8 2026 at 3pm", "2026-05-08T13:00:00Z", "2026-05-08T19:00:00Z"},
          {"8th of May, 2024", "2024-05-08T07:00:00Z", "2024-05-08T13:00:00Z"},
          {"dec 25", "2024-12-25T08:00:00Z", "2024-12-25T14:00:00Z"},
          {"sep 30 eod", "2024-09-30T15:00:00Z", "2024-09-30T21:00:00Z"},
          {"January 2nd noon", "2025-01-02T11:00:00Z", "2025-01-02T17:00:00Z"},
          {"feb 29", "2024-02-29T08:00:00Z", "2024-02-29T14:00:00Z"},
      },
      kAnchor);
}

TEST(RelativeDate, RefusesWhatNamesNoDayAndTime) {
  const std::vector<ZoneCase> refusals = {
      {"today 13pm", {}, {}},
      {"today 24:00", {}, {}},
      {"at 9", {}, {}},
      {"2025-04-01 10:00", {}, {}},
      {"as of monday", {}, {}},
      {"next week", {}, {}},
      {"in two days", {}, {}},
      {"fridays 9am", {}, {}},
      {"at", {}, {}},
      {"", {}, {}},
      {"by", {}, {}},
      {"feb 30", {}, {}},
      {"may 32", {}, {}},
      {"may 8, 10000", {}, {}},
      {"8 may 99999", {}, {}},
      {"mayday", {}, {}},
      {"sunny", {}, {}},
      {"month", {}, {}},
      {"eod friday 5pm", {}, {}},
      {"tomorrow eod 5pm", {}, {}},
      {"5 pm", {}, {}},
  };
  expect_in_both_zones(refusals, kAnchor);
}

TEST(RelativeDate, DaysCountFromTheAnchorsLocalDate) {
  // 02:00 UTC on 5 March is still the evening of 4 March in New York.
  const base::SystemTime anchor = sys_days(year{2025} / March / 5) + 2h;
  expect_in_both_zones({{"tomorrow 9am", "2025-03-06T08:00:00Z", "2025-03-05T14:00:00Z"},
                        {"today", "2025-03-05T08:00:00Z", "2025-03-04T14:00:00Z"},
                        {"wed eod", "2025-03-12T16:00:00Z", "2025-03-05T22:00:00Z"}},
                       anchor);
}

}  // namespace
}  // namespace vantlecor::time_resolution
