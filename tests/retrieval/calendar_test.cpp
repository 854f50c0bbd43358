// The calendar retrievers on a migrated vault: the events of a window as readable lines, and
// the keyword probe that finds events by a question's distinctive words.
#include "retrieval/calendar.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "retrieval/calendar_keyword.h"
#include "support/log_capture.h"
#include "support/scoped_time_zone.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::EventRow;
using window_test::candidate_ids;
using window_test::Step;
using window_test::window_of;
using window_test::WindowVault;
using Ids = std::vector<std::string>;

// Day `day` of March 2026 at `hour`:00 UTC, as the calendar stores it.
std::string march_at(int day, int hour = 9) { return fmt::format("2026-03-{:02}T{:02}:00:00+00:00", day, hour); }

TEST(LocalCalendar, WithoutABoundNothingIsRead) {
  WindowVault v;
  v.event({.id = "e", .title = "Standup", .start = march_at(10)});
  EXPECT_TRUE(retrieve_local_calendar(std::nullopt, v.sources()).empty());
  EXPECT_TRUE(retrieve_local_calendar(TimeWindow{}, v.sources()).empty());
  EXPECT_EQ(v.steps.count(), 0u);
}

// The clock reads 2026-03-10T12:00:00Z: an open end reaches 14 days ahead, an open start 7
// days back, both computed bounds included.
TEST(LocalCalendar, ASingleBoundIsWidenedFromNow) {
  WindowVault v;
  for (const auto& [id, start] : std::vector<std::pair<std::string, std::string>>{
           {"week-back-minus-1s", "2026-03-03T11:59:59+00:00"},
           {"week-back", "2026-03-03T12:00:00+00:00"},
           {"early-march", march_at(5)},
           {"two-weeks-ahead", "2026-03-24T12:00:00+00:00"},
           {"two-weeks-ahead-plus-1s", "2026-03-24T12:00:01+00:00"},
       })
    v.event({.id = id, .title = id, .start = start});
  struct Case {
    std::optional<std::string> min, max;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {march_at(4), std::nullopt, {"calendar:early-march", "calendar:two-weeks-ahead"}},
      {std::nullopt, march_at(6), {"calendar:week-back", "calendar:early-march"}},
      {march_at(1), march_at(31), {"calendar:week-back-minus-1s", "calendar:week-back", "calendar:early-march",
                             "calendar:two-weeks-ahead", "calendar:two-weeks-ahead-plus-1s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.min.value_or("-") + " .. " + c.max.value_or("-"));
    EXPECT_EQ(candidate_ids(retrieve_local_calendar(window_of(c.min, c.max), v.sources())), c.expected);
  }
}

TEST(LocalCalendar, KeepsTheThirtyEarliestEachAtRankOne) {
  WindowVault v;
  for (int i = 34; i >= 0; --i) v.event({.id = fmt::format("e{:02}", i), .title = "T", .start = march_at(1 + i % 28, i / 28 + 8)});
  const auto found = retrieve_local_calendar(window_of(march_at(1, 0), march_at(31)), v.sources());
  ASSERT_EQ(found.size(), 30u);
  EXPECT_EQ(found.front().timestamp, march_at(1, 8));
  for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1].timestamp, found[i].timestamp);
  for (const auto& c : found) {
    ASSERT_EQ(c.hits.size(), 1u);
    EXPECT_EQ(c.hits[0].retriever, "local-calendar");
    EXPECT_EQ(c.hits[0].rank, 1u);
    EXPECT_EQ(c.hits[0].score, 1.0f);
    EXPECT_EQ(c.score, 1.0f);
  }
}

TEST(LocalCalendar, EventLinesShowWhenWhatAndWhere) {
  WindowVault v;
  v.event({.id = "sync",
           .title = "Team sync",
           .start = "2026-01-05T15:30:00+00:00",
           .location = "Room 4",
           .description = "Agenda: budget",
           .organizer = "lead@example.com"});
  v.event({.id = "untitled", .title = std::nullopt, .start = "2026-01-05T16:00:00+00:00"});
  v.event({.id = "empty-title", .title = "", .start = "2026-01-05T17:00:00+00:00", .location = "  \t"});
  v.event({.id = "blank-description", .title = "Review", .start = "2026-01-05T18:00:00+00:00", .description = "\n\n"});
  const auto found = retrieve_local_calendar(window_of("2026-01-05T00:00:00+00:00", "2026-01-06T00:00:00+00:00"),
                                             v.sources());
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].id, "calendar:sync");
  EXPECT_EQ(found[0].source_type, "CalendarEvent");
  EXPECT_EQ(found[0].title, "Team sync");
  EXPECT_EQ(found[0].timestamp, "2026-01-05T15:30:00+00:00");
  EXPECT_EQ(found[0].text, "Monday, Jan 05, 2026 03:30 PM \u2014 Team sync \u2014 Room 4\nAgenda: budget");
  EXPECT_EQ(found[0].source_id, "lead@example.com");
  EXPECT_FALSE(found[0].origin);
  EXPECT_EQ(found[1].title, "(untitled event)");
  EXPECT_EQ(found[1].text, "Monday, Jan 05, 2026 04:00 PM \u2014 (untitled event)");
  EXPECT_FALSE(found[1].source_id);
  EXPECT_EQ(found[2].title, "");
  EXPECT_EQ(found[2].text, "Monday, Jan 05, 2026 05:00 PM \u2014 ");
  EXPECT_EQ(found[3].text, "Monday, Jan 05, 2026 06:00 PM \u2014 Review");
}

// An all-day event shows its UTC date in any zone; a timed one its local time, here the next
// day in a zone ahead of UTC. A start that does not parse is shown as stored.
TEST(LocalCalendar, DatesFollowTheZoneExceptForAllDayEvents) {
  struct Case {
    const char* zone;
    bool all_day;
    std::string start;
    std::string when;
  };
  const std::vector<Case> cases = {
      {"Pacific/Auckland", true, "2026-01-05T23:30:00+00:00", "Monday, Jan 05, 2026"},
      {"America/Los_Angeles", true, "2026-01-05T00:00:00+00:00", "Monday, Jan 05, 2026"},
      {"Europe/Berlin", false, "2026-01-05T23:30:00+00:00", "Tuesday, Jan 06, 2026 12:30 AM"},
      {"America/New_York", false, "2026-07-04T16:05:00Z", "Saturday, Jul 04, 2026 12:05 PM"},
      {"UTC", false, "2026-01-05T00:00:00+00:00", "Monday, Jan 05, 2026 12:00 AM"},
      {"Europe/Berlin", false, "next tuesday", "next tuesday"},
      {"Europe/Berlin", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.start);
    vantlecor::test::ScopedTimeZone zone(c.zone);
    storage::CalendarEventRow row{.server_event_id = "e",
                                  .title = "Launch",
                                  .start_at = c.start,
                                  .end_at = c.start,
                                  .organizer_email = std::nullopt,
                                  .attendees_json = std::nullopt,
                                  .description = std::nullopt,
                                  .location = std::nullopt,
                                  .all_day = c.all_day,
                                  .recurrence_uid = std::nullopt};
    const auto found = calendar_events_to_candidates({row}, "local-calendar-keyword");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, c.when + " \u2014 Launch");
    EXPECT_EQ(found[0].timestamp, c.start);
    EXPECT_EQ(found[0].hits[0].retriever, "local-calendar-keyword");
  }
}

TEST(LocalCalendar, AFailedReadIsLoggedAndGivesNothing) {
  window_test::expect_logged_failures(
      {
          {{}, true, "retrieve_local_calendar: storage error", "prepare query_calendar_events: no such table"},
          {{Step::Raise}, false, "retrieve_local_calendar: join error", "step raised"},
          {{Step::Refuse}, false, "retrieve_local_calendar: join error", "task was cancelled"},
      },
      [](WindowVault& v) { v.event({.id = "e", .title = "Standup", .start = march_at(10)}); },
      [](const StorageSources& s) { return retrieve_local_calendar(window_of(march_at(1), march_at(31)), s); });
}

// The probe over a whole month: `events` events, `matches` of them titled with the keyword.
// A keyword may match at most max(25, events / 20) of them; a used one brings its 10 earliest.
TEST(CalendarKeywordProbe, SkipsKeywordsThatMatchTooLargeAShare) {
  struct Case {
    int events;
    int matches;
    std::size_t returned;
  };
  const std::vector<Case> cases = {
      {100, 30, 0}, {100, 25, 10}, {100, 3, 3}, {1000, 40, 10}, {1000, 51, 0}, {1000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} events, {} matches", c.events, c.matches));
    WindowVault v;
    // Every stride-th event matches, up to the count; each has a start of its own.
    const int stride = c.events / std::max(c.matches, 1);
    for (int n = 0; n < c.events; ++n) {
      const bool match = n % stride == 0 && n / stride < c.matches;
      v.event({.id = fmt::format("e{:04}", n),
               .title = match ? "Falcon review" : "Weekly sync",
               .start = fmt::format("2026-03-{:02}T{:02}:{:02}:00+00:00", 1 + n % 28, n / 28 % 24, n % 60)});
    }
    const auto rows = retrieve_calendar_by_keyword(v.vault.storage, march_at(1, 0), march_at(31), {"falcon"});
    ASSERT_EQ(rows.size(), c.returned);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].title, "Falcon review");
      if (i > 0) {
        EXPECT_LE(rows[i - 1].start_at, rows[i].start_at);
      }
    }
  }
}

TEST(CalendarKeywordProbe, EachEventComesOnceAtItsFirstKeyword) {
  WindowVault v;
  v.event({.id = "budget-review", .title = "Budget review", .start = march_at(2)});
  v.event({.id = "falcon-review", .title = "Falcon review", .start = march_at(3)});
  v.event({.id = "falcon-kickoff", .title = "Kickoff", .start = march_at(5), .location = "Falcon room"});
  v.event({.id = "elsewhere", .title = "Falcon retro", .start = "2026-05-01T09:00:00+00:00"});
  const auto rows = retrieve_calendar_by_keyword(v.vault.storage, march_at(1, 0), march_at(31), {"Falcon", "review"});
  Ids found;
  for (const auto& r : rows) found.push_back(r.server_event_id);
  EXPECT_EQ(found, (Ids{"falcon-review", "falcon-kickoff", "budget-review"}));
  EXPECT_TRUE(retrieve_calendar_by_keyword(v.vault.storage, march_at(1, 0), march_at(31), {}).empty());
}

// A keyword the database refuses (a pattern past its length limit) costs only that keyword.
TEST(CalendarKeywordProbe, AFailingProbeSkipsOnlyItsKeyword) {
  WindowVault v;
  v.event({.id = "dentist", .title = "Dentist", .start = march_at(4)});
  vantlecor::test::LogCapture log;
  const std::string huge(60'000, 'q');
  const auto rows = retrieve_calendar_by_keyword(v.vault.storage, march_at(1, 0), march_at(31), {huge, "dentist"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].server_event_id, "dentist");
  ASSERT_EQ(log.count("calendar keyword probe: storage error"), 1);
  const auto warning = log.find("calendar keyword probe: storage error");
  EXPECT_EQ(warning->target, kRetrievalTarget);
  EXPECT_EQ(warning->fields.at("keyword"), huge);
  EXPECT_TRUE(warning->fields.at("error").starts_with("count calendar keyword hits: ")) << warning->fields.at("error");
}

// A blank keyword's pattern counts every event; within the threshold, the fetch runs without a
// filter and brings the window's ten earliest.
TEST(CalendarKeywordProbe, ABlankKeywordFetchesTheEarliestTen) {
  WindowVault v;
  for (int day = 12; day >= 1; --day) v.event({.id = fmt::format("d{:02}", day), .title = "T", .start = march_at(day)});
  const auto rows = retrieve_calendar_by_keyword(v.vault.storage, march_at(1, 0), march_at(31), {"   "});
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front().server_event_id, "d01");
  EXPECT_EQ(rows.back().server_event_id, "d10");
}

// A failed range count only sets the threshold to 25, silently.
TEST(CalendarKeywordProbe, AFailedStoreGivesNothingWithOneWarningPerKeyword) {
  WindowVault v;
  vantlecor::test::LogCapture log;
  EXPECT_TRUE(retrieve_calendar_by_keyword(*v.broken_sources().storage, march_at(1, 0), march_at(31), {"a1", "b2"}).empty());
  EXPECT_EQ(log.messages(kRetrievalTarget), (Ids{"calendar keyword probe: storage error", "calendar keyword probe: storage error"}));
}

}  // namespace
}  // namespace vantlecor::retrieval
