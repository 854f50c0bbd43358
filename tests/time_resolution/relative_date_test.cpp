#include "time_resolution/relative_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "base/time.h"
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
  };
  for (const auto& c : cases) EXPECT_EQ(at_text(parse_time_of_day(c.text)), c.time) << c.text;
}

TEST(RelativeDate, ResolvesEachFormAgainstOneAnchor) {
  // Wednesday 2025-03-05 10:15:00 UTC.
  const base::SystemTime anchor = sys_days(year{2025} / March / 5) + 10h + 15min;
  struct Case {
    const char* phrase;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"friday 9am", "2025-03-07T09:00:00Z"},
      {"next friday 9am", "2025-03-14T09:00:00Z"},
      {"friday at 14:30", "2025-03-07T14:30:00Z"},
      {"wednesday at 17:00", "2025-03-12T17:00:00Z"},  // the anchor's own weekday: a week on
      {"next wednesday 5pm", "2025-03-12T17:00:00Z"},
      {"tuesday 8am", "2025-03-11T08:00:00Z"},
      {"sunday at 12pm", "2025-03-09T12:00:00Z"},
      {"FRIDAY 9AM", "2025-03-07T09:00:00Z"},
      {"  Tomorrow 9am \n", "2025-03-06T09:00:00Z"},
      {"tomorrow 12am", "2025-03-06T00:00:00Z"},
      {"tomorrow at 7:30", "2025-03-06T07:30:00Z"},
      {"today 12pm", "2025-03-05T12:00:00Z"},
      {"tonight", "2025-03-05T19:00:00Z"},
      {"tonight at 11pm", "2025-03-05T23:00:00Z"},
      {"tonight sometime", "2025-03-05T19:00:00Z"},
      {"at 7:45am", "2025-03-05T07:45:00Z"},
      {"2025-04-01", "2025-04-01T09:00:00Z"},
      {"2025-04-01t10:00:00+02:00", "2025-04-01T08:00:00Z"},
      {"2025-04-01 10:00:00Z", "2025-04-01T10:00:00Z"},
      // Refusals.
      {"monday", std::nullopt},
      {"friday", std::nullopt},
      {"today", std::nullopt},
      {"tomorrow", std::nullopt},
      {"today 13pm", std::nullopt},
      {"today 24:00", std::nullopt},
      {"at 9", std::nullopt},
      {"2025-04-01 10:00", std::nullopt},
      {"as of monday", std::nullopt},
      {"by friday 9am", std::nullopt},
      {"next week", std::nullopt},
      {"in two days", std::nullopt},
      {"march 3 9am", std::nullopt},
      {"fri 9am", std::nullopt},
      {"fridays 9am", std::nullopt},
      {"at", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = resolve_relative_date(c.phrase, anchor);
    EXPECT_EQ(got ? std::optional(base::format_rfc3339(*got)) : std::nullopt, c.resolved) << c.phrase;
  }
}

TEST(RelativeDate, TomorrowIsTheDayAfterTheAnchorsUtcDate) {
  // 2025-03-04T22:30:00-05:00 is 03:30 UTC on the 5th, so tomorrow is the 6th.
  const auto anchor = base::parse_rfc3339("2025-03-04T22:30:00-05:00");
  ASSERT_TRUE(anchor.has_value());
  const auto got = resolve_relative_date("tomorrow 9am", *anchor);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(base::format_rfc3339(*got, base::Fraction::Auto, base::Zone::Colon), "2025-03-06T09:00:00+00:00");
}

}  // namespace
}  // namespace vantlecor::time_resolution
