#include "storage/commitments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_store_support.h"
#include "search_fixture.h"
#include "support/log_capture.h"

namespace vantlecor::storage::test {
namespace {

using Ids = std::vector<std::string>;

// 2025-03-05T03:00:00Z: still 2025-03-04 in New York, already the 5th in UTC.
constexpr base::SystemTime kLateEveningMarch4th{std::chrono::seconds(1741143600)};

class CommitmentsTest : public ChannelVaultTest {
 protected:
  struct Commitment {
    std::string id;
    std::optional<std::string> due;
    std::string description = "Send the deck";
    std::string extra_columns = {};  // ", column" pairs appended to the insert
    std::string extra_values = {};
  };
  void add(const Commitment& c) {
    exec("INSERT INTO channel_commitments (server_commitment_id, description, due_date, created_at, updated_at" +
         c.extra_columns + ") VALUES ('" + c.id + "', '" + c.description + "', " +
         (c.due ? "'" + *c.due + "'" : std::string("NULL")) + ", '2025-01-01T00:00:00+00:00', " +
         "'2025-01-01T00:00:00+00:00'" + c.extra_values + ")");
  }

  Ids open_ids(const std::optional<std::string>& due_before, std::size_t limit = 100) {
    Ids ids;
    for (const auto& r : must(query_open_commitments(*storage_, due_before, limit)))
      ids.push_back(r.server_commitment_id);
    return ids;
  }

  std::optional<OverdueCommitment> overdue(std::string_view cutoff) {
    base::ManualClock clock{kLateEveningMarch4th};
    return query_overdue_commitment(*storage_, cutoff, clock);
  }
  std::string overdue_id(std::string_view cutoff) {
    auto found = overdue(cutoff);
    return found ? found->server_commitment_id : "<none>";
  }
};

TEST_F(CommitmentsTest, OpenCommitmentsListDatedFirstAndHonourTheBound) {
  EXPECT_EQ(open_ids(std::nullopt), Ids{});
  add({"undated", std::nullopt});
  add({"late", "2026-05-22T00:00:00Z"});
  add({"edge", "2026-05-21T23:59:59Z"});
  add({"early", "2026-01-01"});
  add({"done", "2026-01-01", "x", ", is_complete", ", 1"});
  add({"dismissed", "2026-01-01", "x", ", dismissed_at", ", '2026-01-02T00:00:00Z'"});
  add({"snoozed", "2026-02-01", "x", ", snoozed_until", ", '2999-01-01T00:00:00Z'"});

  EXPECT_EQ(open_ids(std::nullopt), (Ids{"early", "snoozed", "edge", "late", "undated"}));
  EXPECT_EQ(open_ids(std::string("2026-05-21T23:59:59Z")), (Ids{"early", "snoozed", "edge", "undated"}));
  EXPECT_EQ(open_ids(std::nullopt, 0), Ids{"early"});
  EXPECT_EQ(open_ids(std::string("2026-05-21T23:59:59Z"), 2), (Ids{"early", "snoozed"}));

  exec(
      "UPDATE channel_commitments SET committed_by = 'me', contact_display_name = 'Ana' WHERE "
      "server_commitment_id = 'early'");
  auto rows = must(query_open_commitments(*storage_, std::nullopt, 1));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].description, "Send the deck");
  EXPECT_EQ(rows[0].due_date, "2026-01-01");
  EXPECT_EQ(rows[0].committed_by, "me");
  EXPECT_EQ(rows[0].contact_display_name, "Ana");
}

TEST_F(CommitmentsTest, OpenCommitmentsLimitIsClampedTo100) {
  for (int i = 0; i < 101; ++i) add({"c" + std::to_string(i), std::nullopt});
  EXPECT_EQ(open_ids(std::nullopt, 500).size(), 100u);
}

TEST_F(CommitmentsTest, OverdueComparesTheCutOffAsTextAndSkipsLiveSnoozes) {
  add({"with-time-today", "2025-03-04T09:00:00Z"});
  EXPECT_EQ(overdue_id("2025-03-04"), "<none>");  // the stamp sorts after the bare date
  add({"today", "2025-03-04"});
  EXPECT_EQ(overdue_id("2025-03-04"), "today");
  add({"yesterday-stamped", "2025-03-03T09:00:00Z"});
  EXPECT_EQ(overdue_id("2025-03-04"), "yesterday-stamped");
  add({"oldest", "2025-03-01", "x", ", snoozed_until", ", '2999-01-01T00:00:00Z'"});
  EXPECT_EQ(overdue_id("2025-03-04"), "yesterday-stamped");  // snoozed far into the future
  exec("UPDATE channel_commitments SET snoozed_until = '2000-01-01T00:00:00Z' WHERE server_commitment_id = 'oldest'");
  EXPECT_EQ(overdue_id("2025-03-04"), "oldest");  // that snooze has long ended
  exec("UPDATE channel_commitments SET dismissed_at = '2025-03-02T00:00:00Z' WHERE server_commitment_id = 'oldest'");
  exec("UPDATE channel_commitments SET is_complete = 1 WHERE server_commitment_id = 'yesterday-stamped'");
  EXPECT_EQ(overdue_id("2025-03-04"), "today");
}

TEST_F(CommitmentsTest, DaysOverdueCountFromTheLocalDate) {
  ScopedTimeZone zone("America/New_York");
  add({"c", "2025-03-01", "Pay Ana", ", source_item_id, contact_id, contact_display_name", ", 'ci-1', 'k-1', 'Ana'"});
  auto found = overdue("2025-03-04");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->days_overdue, 3);  // the local date is the 4th, though UTC is on the 5th
  EXPECT_EQ(found->description, "Pay Ana");
  EXPECT_EQ(found->due_date, "2025-03-01");
  EXPECT_EQ(found->source_item_id, "ci-1");
  EXPECT_EQ(found->contact_id, "k-1");
  EXPECT_EQ(found->contact_display_name, "Ana");
  EXPECT_EQ(found->completion_evidence_date, std::nullopt);  // no reference token

  const std::int64_t today = std::chrono::sys_days{std::chrono::year{2025} / 3 / 4}.time_since_epoch().count();
  struct Case {
    std::string due;
    std::int64_t days;
  };
  for (const Case& c : std::vector<Case>{{"2025-03-01", 3},
                                         {"2025-03-04", 0},
                                         {"2025-03-10", -6},
                                         {"2025-03-01T17:00:00Z", 0},
                                         {"2025-3-1", 0},
                                         {"soon", 0},
                                         {"2025-02-30", 0}}) {
    SCOPED_TRACE(c.due);
    EXPECT_EQ(days_overdue_on(c.due, today), c.days);
  }
}

TEST_F(CommitmentsTest, OverdueFindsCompletionEvidenceThroughTheSearch) {
  add({"pay", "2025-03-01", "Pay invoice INV-20931 by Friday"});
  {
    auto conn = storage_->writer.lock();
    insert_item_row(*conn, {.id = "receipt",
                            .timestamp = "2025-02-10T09:00:00+00:00",
                            .text = "Thank you for your payment of invoice 20931."});
    insert_item_row(*conn, {.id = "before",
                            .timestamp = "2024-12-01T09:00:00+00:00",
                            .text = "Thank you for your payment of invoice 20931."});
  }
  auto found = overdue("2025-03-04");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->completion_evidence_date, "2025-02-10");
}

TEST_F(CommitmentsTest, OverdueReadsADatabaseFailureAsNone) {
  add({"c", "2025-03-01"});
  exec("ALTER TABLE channel_commitments RENAME TO channel_commitments_kept");
  {
    vantlecor::test::LogCapture logs;
    EXPECT_EQ(overdue("2025-03-04"), std::nullopt);
    const auto events = logs.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, log::Level::Warn);
    EXPECT_EQ(events[0].message, "query_overdue_commitment failed; no overdue commitment reported");
    EXPECT_EQ(events[0].fields.at("error"), "no such table: channel_commitments");
  }
  exec("ALTER TABLE channel_commitments_kept RENAME TO channel_commitments");
  exec(failing_view_over("channel_commitments"));
  EXPECT_EQ(overdue("2025-03-04"), std::nullopt);
}

TEST_F(CommitmentsTest, PruneKeepsTheListedIdsOfOneMeetingOnly) {
  for (const char* id : {"m1-a", "m1-b", "m1-c"}) add({id, std::nullopt, "x", ", meeting_id", ", 'm1'"});
  for (const char* id : {"m2-a", "m2-b"}) add({id, std::nullopt, "x", ", meeting_id", ", 'm2'"});
  add({"loose", std::nullopt});
  const std::string ids = "SELECT server_commitment_id FROM channel_commitments ORDER BY server_commitment_id";

  ASSERT_TRUE(prune_meeting_commitments(*storage_, "m1", {"m1-a", "m1-c", "m2-a"}));
  EXPECT_EQ(rows(ids), (Ids{"loose", "m1-a", "m1-c", "m2-a", "m2-b"}));
  ASSERT_TRUE(prune_meeting_commitments(*storage_, "m2", {}));
  EXPECT_EQ(rows(ids), (Ids{"loose", "m1-a", "m1-c"}));
  ASSERT_TRUE(prune_meeting_commitments(*storage_, "m1", {"m1-c"}));
  EXPECT_EQ(rows(ids), (Ids{"loose", "m1-c"}));
}

TEST_F(CommitmentsTest, FailuresCarryTheirTexts) {
  const auto open = outcome_of([](Storage& s) { return query_open_commitments(s, std::nullopt, 5); });
  const auto clear = [](Storage& s) { return prune_meeting_commitments(s, "m1", {}); };
  const auto keep = [](Storage& s) { return prune_meeting_commitments(s, "m1", {"a"}); };
  expect_failures(
      {{"DROP TABLE channel_commitments", open, "prepare query_open_commitments: no such table: channel_commitments"},
       {failing_view_over("channel_commitments"), open, "integer overflow"},
       {"DROP TABLE channel_commitments", clear,
        "prune_meeting_commitments (clear): no such table: channel_commitments"},
       {"DROP TABLE channel_commitments", keep, "prune_meeting_commitments: no such table: channel_commitments"},
       {"CREATE TRIGGER no_prune BEFORE DELETE ON channel_commitments BEGIN SELECT RAISE(ABORT, 'kept'); "
        "END",
        keep, "prune_meeting_commitments: kept"}},
      [&] {
        add({"a", std::nullopt, "x", ", meeting_id", ", 'm1'"});
        add({"b", std::nullopt, "x", ", meeting_id", ", 'm1'"});
      });
}

TEST_F(CommitmentsTest, PoisonedWriterRefusesThePrune) {
  add({"a", std::nullopt, "x", ", meeting_id", ", 'm1'"});
  storage_->writer.poison();
  auto st = prune_meeting_commitments(*storage_, "m1", {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(number("SELECT count(*) FROM channel_commitments"), 1);
}

}  // namespace
}  // namespace vantlecor::storage::test
