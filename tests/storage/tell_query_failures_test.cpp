#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/tell_queries.h"
#include "tells_support.h"

namespace vantlecor::storage::test {
namespace {

const CalendarTellWindow kWindow{"2026-03-10T00:00:00Z", "2026-03-24T00:00:00Z", "+0 seconds"};
CalendarTellWindow window_from(const std::string& start) { return {start, kWindow.end, kWindow.day_shift}; }

template <class R>
base::Status status_of(R result) {
  if (!result) return base::fail(std::move(result).error());
  return {};
}

struct TellQuery {
  std::string name;
  std::string table;                                                   // the table whose rows it reads first
  std::function<base::Status(Storage&, const std::string&)> run_from;  // with the first bound text given
  std::string first;                                                   // that text in a normal run
  std::string prepare_text;
  std::string bind_text;
  std::string collect_text;
};

std::vector<TellQuery> tell_queries() {
  static base::ManualClock clock{ChannelVaultTest::kNow};
  return {
      {"busy days", "channel_calendar_events",
       [](Storage& s, const std::string& a) { return status_of(query_calendar_busy_days(s, window_from(a))); },
       kWindow.start, "failed to prepare query_calendar_busy_days", "query_calendar_busy_days failed",
       "failed to collect busy days"},
      {"conflicts", "channel_calendar_events",
       [](Storage& s, const std::string& a) { return status_of(query_calendar_conflicts(s, window_from(a))); },
       kWindow.start, "failed to prepare query_calendar_conflicts", "query_calendar_conflicts failed",
       "failed to collect calendar conflicts"},
      {"deadlines", "channel_calendar_events",
       [](Storage& s, const std::string& a) { return status_of(query_upcoming_deadlines(s, window_from(a))); },
       kWindow.start, "failed to prepare query_upcoming_deadlines", "query_upcoming_deadlines failed",
       "failed to collect calendar deadlines"},
      {"milestones", "channel_calendar_events",
       [](Storage& s, const std::string& a) { return status_of(query_upcoming_milestones(s, window_from(a))); },
       kWindow.start, "failed to prepare query_upcoming_milestones", "query_upcoming_milestones failed",
       "failed to collect calendar milestones"},
      {"standouts", "channel_calendar_events",
       [](Storage& s, const std::string& a) { return status_of(query_calendar_standouts(s, window_from(a))); },
       kWindow.start, "failed to prepare query_calendar_standouts", "query_calendar_standouts failed",
       "failed to collect calendar standouts"},
      {"waiting", "channel_messages_index",
       [](Storage& s, const std::string& a) { return status_of(query_waiting_on_them(s, a, "2026-02-17T12:00:00Z")); },
       "2026-03-07T12:00:00Z", "failed to prepare query_waiting_on_them", "query_waiting_on_them failed",
       "failed to collect waiting threads"},
      {"due commitments", "channel_commitments",
       [](Storage& s, const std::string& a) { return status_of(query_due_commitment_tells(s, a, clock)); },
       "2026-03-10", "failed to prepare query_due_commitment_tells", "query_due_commitment_tells failed",
       "failed to collect due commitment tells"},
  };
}

class TellQueryFailuresTest : public TellsVaultTest {
 protected:
  // One row every query returns.
  void seed() {
    add_event({"rent", "Pay rent", "2026-03-12T09:00:00Z", "2026-03-12T10:00:00Z"});
    add_event({"party", "Party", "2026-03-12T09:30:00Z", "2026-03-12T10:30:00Z"});
    add_message({.server_id = "in", .thread_id = "t", .received_at = "2026-02-20T12:00:00Z", .direction = "inbound"});
    add_message({.server_id = "out", .thread_id = "t", .received_at = "2026-02-25T12:00:00Z"});
    add_commitment({"c", "2026-03-01"});
  }
  // Drops the vault files of one query's cases, so the next query's cases start afresh.
  void forget_case_vaults() {
    open_vault("between-queries.db");
    for (const char* stem : {"failure0", "failure1", "bind", "poisoned"}) {
      for (const char* suffix : {".db", ".db-wal", ".db-shm", ".db-journal"})
        std::filesystem::remove(path(std::string(stem) + suffix));
    }
  }
};

TEST_F(TellQueryFailuresTest, EachStepFailsWithItsTextOverTheCause) {
  for (const TellQuery& q : tell_queries()) {
    SCOPED_TRACE(q.name);
    const auto run = [&q](Storage& s) { return q.run_from(s, q.first); };
    std::vector<FailureCase> cases{
        {"DROP TABLE " + q.table, run, q.prepare_text + ": no such table: " + q.table},
        {failing_view_over(q.table), run, q.collect_text + ": integer overflow"},
    };
    expect_failures(cases, [&] { seed(); });

    open_vault("bind.db");
    seed();
    cap_bound_text_length(40);  // above any text the statements make, below the one bound here
    auto st = q.run_from(*storage_, std::string(41, '2'));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().chain(), q.bind_text + ": binding parameter 1 failed: string or blob too big");

    open_vault("poisoned.db");
    seed();
    storage_->writer.poison();  // the only connection, lent to reads too
    st = run(*storage_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
    forget_case_vaults();
  }
}

TEST_F(TellQueryFailuresTest, AnUnreadableRowFailsTheWholeList) {
  seed();
  add_event({"rent-2", "Pay rent", "2026-03-13T09:00:00Z", "2026-03-13T10:00:00Z"});
  exec("UPDATE channel_calendar_events SET location = X'00' WHERE server_event_id = 'rent-2'");
  auto rows = query_upcoming_deadlines(*storage_, kWindow);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().chain(), "failed to collect calendar deadlines: invalid column type at index 3");

  exec("UPDATE channel_commitments SET description = X'41'");
  base::ManualClock clock{ChannelVaultTest::kNow};
  auto due = query_due_commitment_tells(*storage_, "2026-03-10", clock);
  ASSERT_FALSE(due);
  EXPECT_EQ(due.error().chain(), "failed to collect due commitment tells: invalid column type at index 1");
}

}  // namespace
}  // namespace vantlecor::storage::test
