#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/tell_queries.h"
#include "tells_support.h"

namespace vantlecor::storage::test {
namespace {

using Ids = std::vector<std::string>;

// Day numbers from 2026-01-01: 2026-03-10 is day 68.
constexpr int kMarch10 = 68;

std::string march(int day) { return day_after_new_year(kMarch10 + day - 10); }

// A window of UTC midnights with no day shift.
CalendarTellWindow utc_window(const std::string& first_day, const std::string& last_day) {
  return {stamp_on(first_day, 0), stamp_on(last_day, 0), "+0 seconds"};
}

class CalendarTellsTest : public TellsVaultTest {
 protected:
  // `days` days from 2026-01-01 on, each with the given distinct meetings at 10:00, 11:00, ...
  void add_history(int first, int days, const std::vector<std::string>& titles) {
    for (int d = first; d < first + days; ++d) {
      for (std::size_t i = 0; i < titles.size(); ++i)
        add_meeting(fmt::format("h{}-{}", d, i), titles[i], stamp_on(day_after_new_year(d), 10 + static_cast<int>(i)));
    }
  }
  // Distinct 30-minute meetings "M1".."Mn" on `day` from `first_hour` on, ids "<day>-<n>".
  void add_day_of_meetings(const std::string& day, int count, int first_hour = 8) {
    for (int i = 0; i < count; ++i)
      add_meeting(fmt::format("{}-{}", day, i), fmt::format("M{}", i + 1), stamp_on(day, first_hour + i));
  }

  std::vector<BusyDayRow> busy(const CalendarTellWindow& w) { return must(query_calendar_busy_days(*storage_, w)); }

  static Ids ids_of(const std::vector<CalendarTellEventRow>& rows) {
    Ids ids;
    for (const auto& r : rows) ids.push_back(r.server_event_id);
    return ids;
  }
};

TEST_F(CalendarTellsTest, BusyDaysCountDistinctTitlesOfUsualLengthAgainstTheAverage) {
  add_history(0, 40, {"Standup", "Review"});  // two meetings a day
  add_day_of_meetings(march(12), 5);
  add_meeting("same-1", " m1", stamp_on(march(12), 15));  // the same key as M1: counts once
  add_meeting("same-2", "M1 ", stamp_on(march(12), 16));
  add_meeting("marathon", "Marathon", stamp_on(march(12), 6), 13 * 60);  // longer than 12 hours
  add_day_of_meetings(march(13), 4);
  add_meeting("five-minutes", "Quick", stamp_on(march(13), 18), 5);
  add_day_of_meetings(march(14), 4);
  add_meeting("twelve-hours", "Long", stamp_on(march(14), 0), 720);
  add_day_of_meetings(march(15), 4);
  add_meeting("four-minutes", "Blip", stamp_on(march(15), 18), 4);

  EXPECT_EQ(busy(utc_window(march(10), march(24))),
            (std::vector<BusyDayRow>{{march(12), 5}, {march(13), 5}}));  // the two earliest of three
  EXPECT_EQ(busy(utc_window(march(13), march(24))), (std::vector<BusyDayRow>{{march(13), 5}, {march(14), 5}}));
  EXPECT_EQ(busy(utc_window(march(1), march(12))), (std::vector<BusyDayRow>{{march(12), 5}}));  // end day inclusive
  EXPECT_EQ(busy(utc_window(march(15), march(24))), std::vector<BusyDayRow>{});
}

TEST_F(CalendarTellsTest, BusyDayNeedsTwiceTheAverage) {
  // Twenty days of three meetings and three of two: with the tested day the average is about 3.
  for (int on_day : {5, 6}) {
    SCOPED_TRACE(on_day);
    open_vault(fmt::format("average-{}.db", on_day));
    add_history(0, 20, {"A", "B", "C"});
    add_history(20, 3, {"A", "B"});
    add_day_of_meetings(march(12), on_day);
    const auto rows = busy(utc_window(march(10), march(24)));
    const std::vector<BusyDayRow> want =
        on_day == 6 ? std::vector<BusyDayRow>{{march(12), 6}} : std::vector<BusyDayRow>{};
    EXPECT_EQ(rows, want);
  }
}

TEST_F(CalendarTellsTest, BusyDaysFallOnTheLocalDateOfEitherSignOfOffset) {
  struct Case {
    std::string shift;
    int offset_seconds;
    int first_local_hour;  // chosen so that the UTC date differs from the local one
  };
  for (const Case& c : std::vector<Case>{{"-18000 seconds", -18000, 19}, {"+46800 seconds", 46800, 8}}) {
    SCOPED_TRACE(c.shift);
    open_vault("shift" + std::to_string(c.offset_seconds) + ".db");
    add_history(0, 40, {"Standup", "Review"});
    const auto local_midnight = must(base::parse_rfc3339(stamp_on(march(12), 0)));
    const auto utc_of_local = [&](int hour) {
      return local_midnight + std::chrono::hours{hour} - std::chrono::seconds{c.offset_seconds};
    };
    for (int i = 0; i < 5; ++i)
      add_meeting("e" + std::to_string(i), "M" + std::to_string(i),
                  base::format_rfc3339(utc_of_local(c.first_local_hour + i)));
    const CalendarTellWindow window{base::format_rfc3339(utc_of_local(0)), base::format_rfc3339(utc_of_local(14 * 24)),
                                    c.shift};
    EXPECT_EQ(busy(window), (std::vector<BusyDayRow>{{march(12), 5}}));
  }
}

TEST_F(CalendarTellsTest, ConflictsPairOverlappingEntriesUnlessBothAreRoutine) {
  // Routine by flag: two weekly meetings clashing is not news; one against a one-off call is.
  add_meeting("standup-16", "Standup", stamp_on(march(16), 9), 30, 1);
  add_meeting("sync-16", "Sync", stamp_on(march(16), 9, 15), 30, 1);
  add_meeting("standup-17", "Standup", stamp_on(march(17), 9), 30, 1);
  add_meeting("call-17", "Client call", stamp_on(march(17), 9, 15), 30);
  // Routine by frequency: "Gym" on three days of the history, unflagged, against a weekly class.
  add_history(0, 3, {"Gym"});
  add_meeting("gym-18", "Gym", stamp_on(march(18), 7), 60);
  add_meeting("yoga-18", "Yoga", stamp_on(march(18), 7, 30), 60, 1);
  // Two days only: still a one-off.
  add_history(3, 1, {"Lunch"});
  add_meeting("lunch-19", "Lunch", stamp_on(march(19), 12), 60);
  add_meeting("yoga-19", "Yoga", stamp_on(march(19), 12, 30), 60, 1);
  // Never pairs: the same key, touching events, a 3-minute event.
  add_meeting("review-a", " Review", stamp_on(march(20), 10), 60);
  add_meeting("review-b", "review ", stamp_on(march(20), 10, 30), 60);
  add_meeting("alpha", "Alpha", stamp_on(march(20), 13), 60);
  add_meeting("beta", "Beta", stamp_on(march(20), 14), 60);
  add_meeting("gamma", "Gamma", stamp_on(march(20), 15, 30), 60);
  add_meeting("ping", "Ping", stamp_on(march(20), 16), 3);
  // Merged per key and local day: the workshop spans 09:00 to 15:00 and takes in the dentist.
  add_meeting("workshop-b", "Workshop", stamp_on(march(21), 9), 60);
  add_meeting("workshop-a", "workshop", stamp_on(march(21), 14), 60);
  add_meeting("dentist", "Dentist", stamp_on(march(21), 12), 30);

  auto rows = must(query_calendar_conflicts(*storage_, utc_window(march(16), march(30))));
  EXPECT_EQ(rows, (std::vector<CalendarConflictRow>{
                      {"call-17", "standup-17", "Client call", "Standup", stamp_on(march(17), 9, 15)},
                      {"lunch-19", "yoga-19", "Lunch", "Yoga", stamp_on(march(19), 12)},
                      {"dentist", "workshop-a", "Dentist", "Workshop", stamp_on(march(21), 12)},
                  }));

  // A fourth pair later in the window does not come back (at most three).
  add_meeting("call-22", "Call", stamp_on(march(22), 9), 60);
  add_meeting("visit-22", "Visit", stamp_on(march(22), 9, 30), 60);
  EXPECT_EQ(must(query_calendar_conflicts(*storage_, utc_window(march(16), march(30)))).size(), 3u);
  EXPECT_EQ(must(query_calendar_conflicts(*storage_, utc_window(march(20), march(30)))).size(), 2u);
}

TEST_F(CalendarTellsTest, TitlePatternsDecideDeadlinesMilestonesAndStandouts) {
  struct Case {
    std::optional<std::string> title;
    int recurring;
    bool deadline;
    bool milestone;
    bool standout;
  };
  const std::vector<Case> cases{
      {"Pay rent", 0, true, false, false},
      {"Gym $20", 0, true, false, false},
      {"Payroll sync", 0, false, false, true},        // "pay " needs its space
      {"Due diligence call", 0, false, false, true},  // " due" needs its space
      {"Taxes due", 0, true, false, false},
      {"Cancel trial", 0, true, false, false},
      {"Passport expires", 0, true, false, false},
      {"Last day of school", 0, true, false, false},
      {"Car INSURANCE", 0, true, false, false},
      {"Grant deadline", 0, true, false, false},
      {"Mom's Birthday party", 0, false, true, false},
      {"Wedding anniversary", 0, false, true, false},
      {"Sam's b-day", 0, false, true, false},
      {"Dinner with Ana", 0, false, false, true},
      {"Monthly rent", 1, true, false, false},  // recurring: still a deadline, never a standout
      {"Birthday", 1, false, true, false},
      {"Book club", 1, false, false, false},
      {"   ", 0, false, false, false},
      {std::nullopt, 0, false, false, false},
  };
  const CalendarTellWindow window = utc_window(march(10), march(15));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.value_or("<null>"));
    exec("DELETE FROM channel_calendar_events");
    add_event({"e", c.title, stamp_on(march(12), 9), stamp_on(march(12), 10), c.recurring});
    EXPECT_EQ(must(query_upcoming_deadlines(*storage_, window)).size(), c.deadline ? 1u : 0u);
    EXPECT_EQ(must(query_upcoming_milestones(*storage_, window)).size(), c.milestone ? 1u : 0u);
    EXPECT_EQ(must(query_calendar_standouts(*storage_, window)).size(), c.standout ? 1u : 0u);
  }
}

TEST_F(CalendarTellsTest, StandoutTurnsRoutineOnItsThirdDayAnywhereInTheHistory) {
  const CalendarTellWindow window = utc_window(march(10), march(24));
  add_meeting("dinner-12", "Dinner with Ana", stamp_on(march(12), 19), 120);
  add_meeting("dinner-12-late", "dinner with ana", stamp_on(march(12), 21), 60);  // the same day
  add_history(5, 1, {"Dinner with Ana"});
  EXPECT_EQ(ids_of(must(query_calendar_standouts(*storage_, window))), Ids{"dinner-12"});
  add_history(200, 1, {"Dinner with Ana"});  // a third day, after the window
  EXPECT_EQ(ids_of(must(query_calendar_standouts(*storage_, window))), Ids{});
}

TEST_F(CalendarTellsTest, EntriesMergePerKeyAndLocalDayWithTheEarliestStart) {
  // 23:30 and 00:30 UTC: two UTC days, one local day an hour east or five hours west.
  add_event({"rent-a", "Pay rent", "2026-03-12T23:30:00Z", "2026-03-13T00:00:00Z", 0, 0, "Bank"});
  add_event({"rent-b", "pay rent ", "2026-03-13T00:30:00Z", "2026-03-13T01:00:00Z", 0, 1, "Bank"});
  struct Case {
    std::string shift;
    std::vector<CalendarTellEventRow> want;
  };
  const std::vector<Case> cases{
      {"+0 seconds",
       {{"rent-a", "Pay rent", "2026-03-12T23:30:00Z", "Bank", false},
        {"rent-b", "pay rent ", "2026-03-13T00:30:00Z", "Bank", true}}},
      {"+3600 seconds", {{"", "", "2026-03-12T23:30:00Z", "Bank", true}}},
      {"-18000 seconds", {{"", "", "2026-03-12T23:30:00Z", "Bank", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    auto rows = must(query_upcoming_deadlines(*storage_, {"2026-03-12T00:00:00Z", "2026-03-14T00:00:00Z", c.shift}));
    ASSERT_EQ(rows.size(), c.want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].start_at, c.want[i].start_at);
      EXPECT_EQ(rows[i].location, c.want[i].location);
      EXPECT_EQ(rows[i].all_day, c.want[i].all_day);
      if (c.want.size() == 2) {
        EXPECT_EQ(rows[i], c.want[i]);
      } else {
        EXPECT_TRUE(rows[i].server_event_id == "rent-a" || rows[i].server_event_id == "rent-b");
      }
    }
  }
}

TEST_F(CalendarTellsTest, EventQueriesKeepTheirRowLimitsEarliestFirst) {
  using Query = base::Result<std::vector<CalendarTellEventRow>> (*)(Storage&, const CalendarTellWindow&);
  struct Case {
    const char* name;
    Query query;
    std::string title;
    std::size_t limit;
  };
  for (const Case& c : std::vector<Case>{{"deadlines", query_upcoming_deadlines, "Rent", 3},
                                         {"milestones", query_upcoming_milestones, "Birthday", 3},
                                         {"standouts", query_calendar_standouts, "Party", 4}}) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM channel_calendar_events");
    Ids want;
    for (int i = 5; i >= 0; --i) {  // stored latest first
      const std::string id = fmt::format("{}-{}", c.name, i);
      add_meeting(id, fmt::format("{} {}", c.title, i), stamp_on(march(11 + i), 9), 60);
    }
    for (std::size_t i = 0; i < c.limit; ++i) want.push_back(fmt::format("{}-{}", c.name, i));
    EXPECT_EQ(ids_of(must(c.query(*storage_, utc_window(march(10), march(24))))), want);
  }
}

}  // namespace
}  // namespace vantlecor::storage::test
