// The schedule check's text: the example byte for byte, the period of a UTC day and of a day
// west of UTC, the upcoming events in every stored shape, and a read that fails.
#include <gtest/gtest.h>

#include "retrieval/schedule_check.h"
#include "support/scoped_time_zone.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::Step;
using window_test::WindowVault;

constexpr const char* kFinding =
    ": I looked at the user's calendar and connected channels — there are no events scheduled and nothing awaiting "
    "their reply in that window.";
constexpr const char* kListHeader =
    "\n\nThe user's next upcoming calendar events (these fall AFTER the window above, not within it) are:";

TEST(SchedulePeriod, DatesInTheirOwnOffset) {
  struct Case {
    std::optional<std::string> min, max;
    std::string period;
  };
  const Case cases[] = {
      {"2026-03-10T00:00:00+00:00", "2026-03-11T00:00:00+00:00", "Tuesday, Mar 10, 2026"},
      {"2026-03-10T05:00:00+00:00", "2026-03-11T05:00:00+00:00",
       "Tuesday, Mar 10, 2026 through Wednesday, Mar 11, 2026"},
      {"2026-03-10T00:00:00-05:00", "2026-03-11T00:00:00-05:00", "Tuesday, Mar 10, 2026"},
      {"2026-03-08T00:00:00+00:00", "2026-03-15T00:00:00+00:00", "Sunday, Mar 08, 2026 through Saturday, Mar 14, 2026"},
      {"2026-03-10T00:00:00+00:00", std::nullopt, "Tuesday, Mar 10, 2026"},
      {"2026-03-10T00:00:00+00:00", "soon", "Tuesday, Mar 10, 2026"},
      {"tomorrow", "2026-03-11T00:00:00+00:00", "the period you asked about"},
      {std::nullopt, std::nullopt, "the period you asked about"},
  };
  // The machine's zone plays no part.
  test::ScopedTimeZone zone("America/Los_Angeles");
  for (const auto& c : cases) EXPECT_EQ(schedule_period({c.min, c.max}), c.period) << c.period;
}

TEST(ScheduleCheck, TheExampleByteForByte) {
  WindowVault v("2026-03-10T08:00:00Z");
  v.event({.id = "e1", .title = "Dentist", .start = "2026-03-12T09:30:00+00:00"});
  const ContextSource source = schedule_check({"2026-03-10T00:00:00+00:00", "2026-03-11T00:00:00+00:00"}, v.sources());
  EXPECT_EQ(source, (ContextSource{.content_item_id = "synthetic:schedule-status",
                                   .source_type = "ScheduleStatus",
                                   .source_id = "",
                                   .title = "Schedule check",
                                   .app_name = "Calendar",
                                   .timestamp = "2026-03-10T08:00:00+00:00",
                                   .chunk_text = "Schedule check for Tuesday, Mar 10, 2026: I looked at the user's "
                                                 "calendar and connected channels — there are no events scheduled and "
                                                 "nothing awaiting their reply in that window.\n\nThe user's next "
                                                 "upcoming calendar events (these fall AFTER the window above, not "
                                                 "within it) are:\n- Dentist — Thursday, Mar 12, 2026 09:30 AM",
                                   .similarity = 1.0f}));
}

TEST(ScheduleCheck, UpcomingEventsInEveryShape) {
  const std::string period = "Schedule check for Tuesday, Mar 10, 2026";
  const std::string none = period + kFinding + " There are no upcoming calendar events on record either.";
  const TimeWindow day{"2026-03-10T00:00:00+00:00", "2026-03-11T00:00:00+00:00"};
  {
    WindowVault v("2026-03-10T08:00:00Z");
    v.event({.id = "past", .title = "Gone", .start = "2026-03-10T07:00:00+00:00"});
    v.event({.id = "far", .title = "Too far", .start = "2026-06-09T09:00:00+00:00"});
    EXPECT_EQ(schedule_check(day, v.sources()).chunk_text, none) << "nothing in the next 90 days";
  }
  {
    WindowVault v("2026-03-10T08:00:00Z");
    v.event({.id = "4", .title = "Fourth", .start = "2026-03-20T09:00:00+00:00"});
    v.event({.id = "1", .title = std::nullopt, .start = "2026-03-11T17:05:00-05:00"});
    v.event({.id = "3", .title = "", .start = "2026-03-13"});
    v.event({.id = "2", .title = "Offsite", .start = "2026-03-12T00:00:00+00:00", .all_day = true});
    EXPECT_EQ(schedule_check(day, v.sources()).chunk_text, period + kFinding + kListHeader +
                                                               "\n- (untitled event) — Wednesday, Mar 11, 2026 05:05 PM"
                                                               "\n- Offsite — Thursday, Mar 12, 2026"
                                                               "\n-  — 2026-03-13");
  }
  {
    WindowVault v("2026-03-10T08:00:00Z");
    v.event({.id = "e1", .title = "Dentist", .start = "2026-03-12T09:30:00+00:00"});
    for (const auto& script : {std::vector<Step>{Step::Raise}, std::vector<Step>{Step::Refuse}}) {
      v.steps = test::ScriptedSteps(script);
      EXPECT_EQ(schedule_check(day, v.sources()).chunk_text, none) << "a failed read counts as no events";
    }
    v.steps = test::ScriptedSteps();
    EXPECT_EQ(schedule_check(day, v.broken_sources()).chunk_text, none);
  }
}

}  // namespace
}  // namespace vantlecor::retrieval
