#include "retrieval/windows.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::retrieval {
namespace {

using Opt = std::optional<std::string>;

TimeWindow window(Opt min, Opt max) { return {.min_timestamp = std::move(min), .max_timestamp = std::move(max)}; }

TEST(TimestampInWindow, ComparesInstantsWithInclusiveBoundsAndIgnoresBadBounds) {
  struct Case {
    std::string timestamp;
    TimeWindow window;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"2026-07-01T10:00:00Z", window({}, {}), true},
      {"", window({}, {}), false},
      {"yesterday", window({}, {}), false},
      {"2026-07-01T10:00:00Z", window("2026-07-01T10:00:00Z", "2026-07-01T10:00:00Z"), true},
      {"2026-07-01T12:00:00+02:00", window("2026-07-01T10:00:00Z", {}), true},
      {"2026-07-01T09:59:59.999Z", window("2026-07-01T10:00:00Z", {}), false},
      {"2026-07-01T10:00:00.001Z", window({}, "2026-07-01T10:00:00Z"), false},
      {"2026-07-01T10:00:00Z", window("not a time", "2026-07-01T11:00:00+00:00"), true},
      {"2026-07-01T10:00:00Z", window("2026-07-01T11:00:00Z", "nor this"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timestamp + " in [" + c.window.min_timestamp.value_or("-") + ", " +
                 c.window.max_timestamp.value_or("-") + "]");
    EXPECT_EQ(timestamp_in_window(c.timestamp, c.window), c.inside);
  }
}

TEST(ClockTimeInWindow, FindsTheLocalClockTimeOnTheStartDayOrTheNext) {
  test::ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    std::string name;
    TimeWindow window;
    std::uint32_t hour, minute;
    Opt instant;
  };
  const std::vector<Case> cases = {
      {"today", window("2026-07-01T00:00:00+02:00", "2026-07-02T00:00:00+02:00"), 15, 0, "2026-07-01T13:00:00+00:00"},
      {"hour 25", window("2026-07-01T00:00:00+02:00", "2026-07-02T00:00:00+02:00"), 25, 0, {}},
      {"minute 60", window("2026-07-01T00:00:00+02:00", "2026-07-02T00:00:00+02:00"), 9, 60, {}},
      {"three days", window("2026-07-01T00:00:00+02:00", "2026-07-04T00:00:00+02:00"), 15, 0, {}},
      {"exactly 48 hours", window("2026-07-01T00:00:00+02:00", "2026-07-03T00:00:00+02:00"), 9, 0,
       "2026-07-01T07:00:00+00:00"},
      {"48 hours and a millisecond", window("2026-07-01T00:00:00+02:00", "2026-07-03T00:00:00.001+02:00"), 9, 0, {}},
      {"reversed", window("2026-07-02T00:00:00+02:00", "2026-07-01T00:00:00+02:00"), 9, 0, {}},
      {"starts at 20:00", window("2026-07-01T20:00:00+02:00", "2026-07-02T20:00:00+02:00"), 9, 0,
       "2026-07-02T07:00:00+00:00"},
      {"the end is excluded", window("2026-07-01T08:00:00+02:00", "2026-07-01T09:00:00+02:00"), 9, 0, {}},
      {"the start is included", window("2026-07-01T09:00:00+02:00", "2026-07-01T10:00:00+02:00"), 9, 0,
       "2026-07-01T07:00:00+00:00"},
      {"the start's own date", window("2026-07-01T23:00:00-05:00", "2026-07-02T23:00:00-05:00"), 12, 0,
       "2026-07-02T10:00:00+00:00"},
      {"skipped by the clocks, so the next day", window("2026-03-29T00:00:00+01:00", "2026-03-30T12:00:00+02:00"), 2,
       30, "2026-03-30T00:30:00+00:00"},
      {"passed twice, the earlier", window("2026-10-25T00:00:00+02:00", "2026-10-25T12:00:00+01:00"), 2, 30,
       "2026-10-25T00:30:00+00:00"},
      {"no end", window("2026-07-01T00:00:00+02:00", {}), 9, 0, {}},
      {"a bad start", window("soon", "2026-07-02T00:00:00+02:00"), 9, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clock_time_in_window(c.window, c.hour, c.minute), c.instant);
  }
}

TEST(WindowIsForwardLooking, StartsAtMostAnHourAgoAndEndsAfterTheLocalToday) {
  test::ScopedTimeZone zone("Europe/Berlin");
  // 12:00 local; today ends at 2026-07-01T22:00:00Z.
  const base::ManualClock clock(*base::parse_rfc3339("2026-07-01T10:00:00Z"));
  struct Case {
    std::string name;
    TimeWindow window;
    bool forward;
  };
  const std::vector<Case> cases = {
      {"only a start", window("2026-07-02T00:00:00Z", {}), false},
      {"only an end", window({}, "2026-07-09T00:00:00Z"), false},
      {"59 minutes ago to past today", window("2026-07-01T09:01:00Z", "2026-07-01T22:00:01Z"), true},
      {"61 minutes ago to next week", window("2026-07-01T08:59:00Z", "2026-07-08T00:00:00Z"), false},
      {"now to the end of today", window("2026-07-01T10:00:00Z", "2026-07-02T00:00:00+02:00"), false},
      {"now to the end of next week", window("2026-07-01T10:00:00Z", "2026-07-12T21:59:59+00:00"), true},
      {"tomorrow", window("2026-07-02T00:00:00+02:00", "2026-07-02T23:59:59+02:00"), true},
      {"a bad end", window("2026-07-02T00:00:00Z", "next week"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_is_forward_looking(c.window, clock), c.forward);
  }
}

TEST(WindowIsForwardLooking, IsFalseWhenTodaysMidnightIsSkippedOrRepeated) {
  const TimeWindow next_week = window("2026-09-06T12:00:00Z", "2026-09-20T00:00:00Z");
  {
    test::ScopedTimeZone zone("America/Santiago");  // skips 00:00-01:00 on 2026-09-06
    EXPECT_FALSE(window_is_forward_looking(next_week, base::ManualClock(*base::parse_rfc3339("2026-09-06T12:00:00Z"))));
    EXPECT_TRUE(window_is_forward_looking(window("2026-09-07T12:00:00Z", "2026-09-20T00:00:00Z"),
                                          base::ManualClock(*base::parse_rfc3339("2026-09-07T12:00:00Z"))));
  }
  test::ScopedTimeZone zone("America/Havana");  // passes midnight twice on 2026-11-01
  EXPECT_FALSE(window_is_forward_looking(window("2026-11-01T12:00:00Z", "2026-11-09T00:00:00Z"),
                                         base::ManualClock(*base::parse_rfc3339("2026-11-01T12:00:00Z"))));
}

}  // namespace
}  // namespace vantlecor::retrieval
