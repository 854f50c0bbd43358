#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/tell_queries.h"
#include "tells_support.h"

namespace vantlecor::storage::test {
namespace {

using Ids = std::vector<std::string>;

// The tell builder's bounds at 2026-03-10T12:00:00Z: 3 and 21 days back.
constexpr const char* kLater = "2026-03-07T12:00:00Z";
constexpr const char* kEarlier = "2026-02-17T12:00:00Z";

// 2025-03-05T03:00:00Z: still 2025-03-04 in New York, already the 5th in UTC.
constexpr base::SystemTime kLateEveningMarch4th{std::chrono::seconds(1741143600)};

class WaitingAndDueTellsTest : public TellsVaultTest {
 protected:
  Ids waiting_ids() {
    Ids ids;
    for (const auto& r : must(query_waiting_on_them(*storage_, kLater, kEarlier))) ids.push_back(r.thread_id);
    return ids;
  }
  // A thread where the other side wrote first and the user answered last at `sent_at`.
  void add_answered_thread(const std::string& thread, const std::string& sent_at, Message last = {}) {
    add_message({.server_id = thread + "-in",
                 .thread_id = thread,
                 .received_at = "2026-02-01T09:00:00Z",
                 .direction = "inbound"});
    last.server_id = thread + "-out";
    last.thread_id = thread;
    last.received_at = sent_at;
    add_message(last);
  }

  std::vector<OverdueCommitment> due(const std::string& cutoff) {
    base::ManualClock clock{kLateEveningMarch4th};
    return must(query_due_commitment_tells(*storage_, cutoff, clock));
  }
  Ids due_ids(const std::string& cutoff) {
    Ids ids;
    for (const auto& c : due(cutoff)) ids.push_back(c.server_commitment_id);
    return ids;
  }
};

TEST_F(WaitingAndDueTellsTest, WaitingThreadNeedsTheUsersOldEnoughLastWordInATwoWayConversation) {
  add_answered_thread("waiting", "2026-02-28T12:00:00Z");
  add_answered_thread("sent-2-days-ago", "2026-03-08T12:00:00Z");
  add_answered_thread("at-later-bound", kLater);
  add_answered_thread("at-earlier-bound", kEarlier);
  add_answered_thread("too-old", "2026-02-10T12:00:00Z");
  add_answered_thread("short-text", "2026-02-27T12:00:00Z", {.text = std::string(59, 'x')});
  add_answered_thread("calendar-notice", "2026-02-26T12:00:00Z", {.title = " Team OFFSITE"});
  add_event({"offsite", "team offsite ", "2026-04-01T09:00:00Z", "2026-04-01T17:00:00Z"});
  add_message({.server_id = "mine-1", .thread_id = "only-mine", .received_at = "2026-02-20T12:00:00Z"});
  add_message({.server_id = "mine-2", .thread_id = "only-mine", .received_at = "2026-02-25T12:00:00Z"});
  add_answered_thread("they-replied", "2026-02-24T12:00:00Z");
  add_message({.server_id = "reply",
               .thread_id = "they-replied",
               .received_at = "2026-02-25T12:00:00Z",
               .direction = "inbound"});
  add_answered_thread("  ", "2026-02-23T12:00:00Z");  // a blank thread id is no thread
  add_answered_thread("replied-since", "2026-02-22T12:00:00Z");
  add_message({.server_id = "reply-since",
               .thread_id = "replied-since",
               .received_at = "2026-03-09T12:00:00Z",
               .direction = "inbound"});  // after the later bound, still the thread's latest word
  // Of two messages at the same time, the one stored last is the thread's latest.
  add_message({.server_id = "tie-mine-in",
               .thread_id = "tie-mine-last",
               .received_at = "2026-02-21T12:00:00Z",
               .direction = "inbound"});
  add_message({.server_id = "tie-mine-out", .thread_id = "tie-mine-last", .received_at = "2026-02-21T12:00:00Z"});
  add_message({.server_id = "tie-theirs", .thread_id = "tie-theirs-last", .received_at = "2026-02-20T12:00:00Z"});
  add_message({.server_id = "tie-theirs-in",
               .thread_id = "tie-theirs-last",
               .received_at = "2026-02-20T12:00:00Z",
               .direction = "inbound"});

  EXPECT_EQ(waiting_ids(), (Ids{"waiting", "tie-mine-last", "at-earlier-bound"}));
  auto rows = must(query_waiting_on_them(*storage_, kLater, kEarlier));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (WaitingThreadRow{"waiting", "2026-02-28T12:00:00Z", "Quote for the roof"}));

  add_answered_thread("newer-1", "2026-03-01T12:00:00Z");
  add_answered_thread("newer-2", "2026-03-02T12:00:00Z");
  EXPECT_EQ(waiting_ids(), (Ids{"newer-2", "newer-1", "waiting"}));  // the three most recent
  exec("DELETE FROM channel_messages_index WHERE thread_id IN ('newer-1', 'newer-2', 'waiting', 'tie-mine-last')");
  EXPECT_EQ(waiting_ids(), (Ids{"at-earlier-bound"}));  // the earlier bound is inclusive
}

TEST_F(WaitingAndDueTellsTest, DueCommitmentsLeaveOutDismissedSnoozedAndMutedOnes) {
  ScopedTimeZone zone("America/New_York");
  add_commitment({"today", "2025-03-04"});
  add_commitment({"stamped-today", "2025-03-04T09:00:00Z"});  // sorts after the bare cutoff
  add_commitment({"old", "2025-03-01"});
  add_commitment({"undated", std::nullopt});
  add_commitment({.id = "done", .due = "2025-02-01", .complete = 1});
  add_commitment({.id = "dismissed", .due = "2025-02-01", .dismissed_at = "2025-02-02T00:00:00Z"});
  add_commitment({.id = "snoozed", .due = "2025-02-01", .snoozed_until = "2999-01-01T00:00:00Z"});
  add_commitment({.id = "snooze-ended", .due = "2025-02-02", .snoozed_until = "2000-01-01T00:00:00Z"});
  add_message({.server_id = "spam",
               .thread_id = "t-spam",
               .received_at = "2025-01-01T00:00:00Z",
               .direction = "inbound",
               .sender = "promo@shop.example"});
  add_message({.server_id = "ann",
               .thread_id = "t-ann",
               .received_at = "2025-01-01T00:00:00Z",
               .direction = "inbound",
               .sender = "ann@firm.example"});
  exec(
      "INSERT INTO muted_senders (sender_email_lower, muted_at) VALUES ('promo@shop.example', '2025-01-02T00:00:00Z')");
  add_commitment({.id = "muted", .due = "2025-02-03", .source_item_id = "ci-spam"});
  add_commitment({.id = "from-ann", .due = "2025-02-04", .source_item_id = "ci-ann"});

  EXPECT_EQ(due_ids("2025-03-04"), (Ids{"snooze-ended", "from-ann", "old", "today"}));

  const auto rows = due("2025-03-10");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].server_commitment_id, "old");
  EXPECT_EQ(rows[2].days_overdue, 3);  // the local date is the 4th, though UTC is on the 5th
  EXPECT_EQ(rows[3].server_commitment_id, "today");
  EXPECT_EQ(rows[3].days_overdue, 0);
  EXPECT_EQ(rows[4].server_commitment_id, "stamped-today");
  EXPECT_EQ(rows[4].days_overdue, 0);  // a due date with a time counts as due today
  EXPECT_EQ(rows[1].source_item_id, "ci-ann");

  add_commitment({"later", "2025-03-06"});
  EXPECT_EQ(due_ids("2025-03-10"), (Ids{"snooze-ended", "from-ann", "old", "today", "stamped-today"}));  // five of six
  exec("DELETE FROM channel_commitments WHERE server_commitment_id IN ('snooze-ended', 'from-ann', 'old')");
  const auto with_later = due("2025-03-10");
  ASSERT_EQ(with_later.size(), 3u);
  EXPECT_EQ(with_later[2].server_commitment_id, "later");
  EXPECT_EQ(with_later[2].days_overdue, -2);
}

TEST_F(WaitingAndDueTellsTest, DueCommitmentsCarryTheirCompletionEvidence) {
  add_commitment({.id = "pay", .due = "2025-03-01", .description = "Pay invoice INV-20931 by Friday"});
  add_commitment({.id = "call", .due = "2025-03-02", .description = "Call Ana back"});
  {
    auto conn = writer_guard();
    insert_item_row(*conn, {.id = "receipt",
                            .timestamp = "2025-02-10T09:00:00+00:00",
                            .text = "Thank you for your payment of invoice 20931."});
  }
  const auto rows = due("2025-03-04");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].completion_evidence_date, "2025-02-10");
  EXPECT_EQ(rows[0].description, "Pay invoice INV-20931 by Friday");
  EXPECT_EQ(rows[1].completion_evidence_date, std::nullopt);  // no reference token, no search
}

}  // namespace
}  // namespace vantlecor::storage::test
