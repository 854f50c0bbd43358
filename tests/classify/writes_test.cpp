// A classification's outcome in the vault: failed attempts, the write-back, commitments with
// their ids and dates, and the channel memory, on a real vault seeded through the sync apply.
#include <gtest/gtest.h>

#include "base/thread_pool.h"
#include "classify/act.h"
#include "storage/channel_store_support.h"
#include "storage/classification_writes.h"
#include "storage/content_items.h"
#include "storage/message_queues.h"
#include "support/log_capture.h"

namespace vantlecor::classify {
namespace {

using storage::test::ChannelVaultTest;
using storage::test::must;
using vantlecor::test::ScopedTimeZone;
using namespace std::chrono_literals;

class ClassificationWritesTest : public ChannelVaultTest {
 protected:
  ActContext act() { return {.storage = *storage_, .clock = clock_, .urgent = {}}; }

  // The pending row of `server_id` as the classifier lists it.
  storage::PendingClassificationMessage pending(const std::string& server_id) {
    auto rows = must(storage::list_messages_pending_classification(*storage_, 50));
    for (auto& r : rows) {
      if (r.server_id == server_id) return r;
    }
    ADD_FAILURE() << server_id << " is not pending";
    return {};
  }
  std::string status(const std::string& server_id) {
    return row(
        "SELECT classification_status, classification_attempts FROM channel_messages_index "
        "WHERE server_id = '" +
        server_id + "'");
  }
};

TEST_F(ClassificationWritesTest, FailedAttemptsGiveUpAtTheThird) {
  apply_ok({message("a"), message("b")});
  EXPECT_EQ(status("a"), "pending|0");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(storage::record_classification_failure(*storage_, "a"));
  EXPECT_EQ(status("a"), "failed|3");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(storage::record_classification_failure(*storage_, "b"));
  ASSERT_TRUE(storage::set_message_classification(*storage_, "b", 2, false, false, std::nullopt, false, std::nullopt));
  EXPECT_EQ(status("b"), "done|2");
  // An id that matches no row is no error.
  EXPECT_TRUE(storage::record_classification_failure(*storage_, "nobody"));
  EXPECT_TRUE(storage::mark_message_classified(*storage_, "nobody"));
}

TEST_F(ClassificationWritesTest, WriteBackOfAnUrgentDecision) {
  apply_ok({message("a")});
  ASSERT_TRUE(storage::set_message_classification(*storage_, "a", 5, true, true, "approval", false, std::nullopt));
  EXPECT_EQ(row("SELECT interruption_level, reply_needed, is_decision_request, decision_kind, is_closure, "
                "quote(tone), classification_status FROM channel_messages_index WHERE server_id = 'a'"),
            "5|1|1|approval|0|NULL|done");
}

TEST_F(ClassificationWritesTest, SentCommitmentsAreStoredByMessageAndPosition) {
  ScopedTimeZone utc("UTC");
  clock_.set(*base::parse_rfc3339("2026-08-12T10:00:00.250Z"));  // a Wednesday
  MessageClassification c;
  c.extracted_deadline = *base::parse_rfc3339("2026-09-30T22:00:00Z");
  c.commitments = {
      {"send the deck", "by Monday", std::chrono::sys_days(2026y / 8 / 20), CommitmentDirection::IPromised,
       DeadlineKind::Tomorrow},
      {"call Ann", "by Friday", std::nullopt, CommitmentDirection::IPromised, DeadlineKind::None},
      {"review", "by Friday", std::nullopt, CommitmentDirection::TheyPromised, DeadlineKind::NextWeek},
      {"whenever", std::nullopt, std::nullopt, CommitmentDirection::TheyRequested, DeadlineKind::None},
  };
  persist_outbound_commitments(act(), "m-9", "Outbound", c);
  EXPECT_EQ(rows("SELECT server_commitment_id, description, due_date, committed_by, is_complete, "
                 "quote(related_thread_id), quote(related_identity_id), created_at, updated_at, source_item_id, "
                 "quote(contact_id), quote(contact_display_name) FROM channel_commitments ORDER BY id"),
            (std::vector<std::string>{
                "local:m-9:0|send the deck|2026-08-20|Outbound|0|NULL|NULL|2026-08-12T10:00:00.250+00:00|"
                "2026-08-12T10:00:00.250+00:00|m-9|NULL|NULL",
                "local:m-9:1|call Ann|2026-08-14|Outbound|0|NULL|NULL|2026-08-12T10:00:00.250+00:00|"
                "2026-08-12T10:00:00.250+00:00|m-9|NULL|NULL",
                "local:m-9:2|review|2026-08-24|Inbound|0|NULL|NULL|2026-08-12T10:00:00.250+00:00|"
                "2026-08-12T10:00:00.250+00:00|m-9|NULL|NULL",
                "local:m-9:3|whenever|2026-09-30|Inbound|0|NULL|NULL|2026-08-12T10:00:00.250+00:00|"
                "2026-08-12T10:00:00.250+00:00|m-9|NULL|NULL",
            }));

  // Again, shorter and changed: rows update in place; the first values of created_at,
  // committed_by and is_complete stay; the row past the new end is left as it was.
  exec(
      "UPDATE channel_commitments SET is_complete = 1, committed_by = 'Edited' WHERE server_commitment_id = "
      "'local:m-9:0'");
  clock_.set(*base::parse_rfc3339("2026-08-13T09:00:00Z"));
  MessageClassification again;
  again.commitments = {
      {"send the new deck", std::nullopt, std::nullopt, CommitmentDirection::TheyPromised, DeadlineKind::None},
      {"call Ann today", std::nullopt, std::nullopt, CommitmentDirection::IPromised, DeadlineKind::Today},
  };
  persist_outbound_commitments(act(), "m-9", "outbound", again);
  EXPECT_EQ(rows("SELECT server_commitment_id, description, quote(due_date), committed_by, is_complete, created_at, "
                 "updated_at FROM channel_commitments ORDER BY id"),
            (std::vector<std::string>{
                "local:m-9:0|send the new deck|NULL|Edited|1|2026-08-12T10:00:00.250+00:00|2026-08-13T09:00:00+00:00",
                "local:m-9:1|call Ann today|'2026-08-13'|Outbound|0|2026-08-12T10:00:00.250+00:00|"
                "2026-08-13T09:00:00+00:00",
                "local:m-9:2|review|'2026-08-24'|Inbound|0|2026-08-12T10:00:00.250+00:00|"
                "2026-08-12T10:00:00.250+00:00",
                "local:m-9:3|whenever|'2026-09-30'|Inbound|0|2026-08-12T10:00:00.250+00:00|"
                "2026-08-12T10:00:00.250+00:00",
            }));
}

TEST_F(ClassificationWritesTest, KindsUseTheLocalDateAndOtherDirectionsStoreNothing) {
  // 23:30 on Friday 14 August in UTC is Saturday morning in Tokyo: the kind reads the local
  // date, the phrase the UTC one.
  ScopedTimeZone tokyo("Asia/Tokyo");
  clock_.set(*base::parse_rfc3339("2026-08-14T23:30:00Z"));
  MessageClassification c;
  c.commitments = {
      {"kind", std::nullopt, std::nullopt, CommitmentDirection::IPromised, DeadlineKind::Today},
      {"phrase", "today", std::nullopt, CommitmentDirection::IPromised, DeadlineKind::None},
  };
  persist_outbound_commitments(act(), "m-1", "inbound", c);
  persist_outbound_commitments(act(), "m-1", "", c);
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_commitments"), 0);
  persist_outbound_commitments(act(), "m-1", "OUTBOUND", c);
  EXPECT_EQ(rows("SELECT description, due_date FROM channel_commitments ORDER BY id"),
            (std::vector<std::string>{"kind|2026-08-15", "phrase|2026-08-14"}));
}

TEST_F(ClassificationWritesTest, ReceivedMessageWritesBackItsMemoryAndThread) {
  auto m = message("r-1");
  m.body = std::string(700, 'x');
  m.subject = "";
  apply_ok({m});
  const storage::PendingClassificationMessage r = pending("r-1");
  MessageClassification c;
  c.level = 3;
  c.topics = {"\u00C9TAT Budget", "second"};
  c.commitments = {{"send it", std::nullopt, std::nullopt, CommitmentDirection::TheyRequested, DeadlineKind::None}};
  c.is_closure = true;
  c.tone = "neutral";
  EXPECT_EQ(act_on_received_message(act(), r, c), std::nullopt);
  EXPECT_EQ(row("SELECT interruption_level, reply_needed, is_closure, tone, classification_status "
                "FROM channel_messages_index WHERE server_id = 'r-1'"),
            "3|0|1|neutral|done");
  // A received message's commitments are not stored; its memory says it holds one.
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_commitments"), 0);
  const std::string stamp = storage::content_timestamp_text(clock_.now());
  EXPECT_EQ(row("SELECT server_memory_id, quote(entity_hash), topic_key, memory_kind, sensitivity_tier, content, "
                "created_at, updated_at FROM channel_memories"),
            "local:r-1|NULL|\u00E9tat budget|Commitment|MEDIUM|[via email] From ann@firm.com: (no subject). " +
                std::string(600, 'x') + "|" + stamp + "|" + stamp);
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_threads WHERE server_thread_id = 'th-1'"), 1);

  // Classified again later: the memory is rewritten in place and keeps its first stamp.
  const std::string first = stamp;
  clock_.advance(60s);
  MessageClassification bulk = bulk_prefilter_classification();
  EXPECT_EQ(act_on_received_message(act(), r, bulk), std::nullopt);
  const std::string later = storage::content_timestamp_text(clock_.now());
  EXPECT_EQ(row("SELECT COUNT(*), quote(topic_key), quote(memory_kind), created_at, updated_at FROM channel_memories"),
            "1|NULL|NULL|" + first + "|" + later);
  EXPECT_EQ(row("SELECT interruption_level, is_closure, quote(tone) FROM channel_messages_index "
                "WHERE server_id = 'r-1'"),
            "1|0|NULL");
}

TEST_F(ClassificationWritesTest, FailuresOfOneStepDoNotStopTheNext) {
  apply_ok({message("r-1")});
  const storage::PendingClassificationMessage r = pending("r-1");
  exec("DROP TABLE channel_memories");
  vantlecor::test::LogCapture logs;
  MessageClassification c;
  c.level = 2;
  act_on_received_message(act(), r, c);
  EXPECT_EQ(status("r-1"), "done|0");
  EXPECT_EQ(logs.messages("classify"), std::vector<std::string>{"memory upsert failed"});
}

TEST_F(ClassificationWritesTest, ASentMessageIsDoneEvenWithoutCommitments) {
  auto m = message("s-1");
  m.direction = "outbound";
  apply_ok({m});
  const storage::PendingClassificationMessage r = pending("s-1");
  act_on_sent_message(act(), r, MessageClassification{});
  EXPECT_EQ(status("s-1"), "done|0");
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_memories"), 0);
  EXPECT_EQ(row("SELECT interruption_level FROM channel_messages_index WHERE server_id = 's-1'"), "2");
}

TEST_F(ClassificationWritesTest, APoisonedWriterWritesNothing) {
  apply_ok({message("a")});
  storage_->writer.poison();
  auto failed = storage::record_classification_failure(*storage_, "a");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "lock poisoned: poisoned lock: another task failed inside");
  EXPECT_FALSE(storage::upsert_channel_memory(*storage_, {}));
}

TEST_F(ClassificationWritesTest, DatabaseErrorsNameTheirStatement) {
  apply_ok({message("a")});
  exec("DROP TABLE channel_commitments");
  auto failed = storage::upsert_channel_commitment(*storage_, {.server_commitment_id = "x", .description = "d"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "failed to upsert channel_commitment");
  ASSERT_NE(failed.error().cause, nullptr);
  exec("ALTER TABLE channel_messages_index RENAME TO gone");
  EXPECT_EQ(storage::mark_message_classified(*storage_, "a").error().message, "mark_message_classified");
  EXPECT_EQ(storage::record_classification_failure(*storage_, "a").error().message, "record_classification_failure");
  EXPECT_EQ(storage::set_message_classification(*storage_, "a", 1, false, false, std::nullopt, false, std::nullopt)
                .error()
                .message,
            "set_message_classification");
}

}  // namespace
}  // namespace vantlecor::classify
