#include "storage/message_queues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_store_support.h"

namespace vantlecor::storage::test {
namespace {

using Ids = std::vector<std::string>;

class MessageQueuesTest : public ChannelVaultTest {
 protected:
  // The same vault with a pool of readers, so that reads and the writer can be told apart.
  void use_read_pool() {
    auto pool = storage_open_read_pool(path("memory.db"), test_key(9));
    ASSERT_FALSE(pool.empty());
    Connection writer_conn = std::move(*storage_->writer.lock());
    storage_ = std::make_shared<Storage>(std::move(writer_conn), std::move(pool));
  }

  std::string bulk_of(const std::string& id) {
    return row("SELECT coalesce(is_bulk, 'NULL') FROM channel_messages_index WHERE server_id = '" + id + "'");
  }
};

TEST_F(MessageQueuesTest, PendingClassificationIsNewestFirstAndOnlyPending) {
  EXPECT_TRUE(must(list_messages_pending_classification(*storage_, 8)).empty());
  std::vector<BatchMessage> ms;
  for (int i = 0; i < 22; ++i) {
    ms.push_back(message(fmt::format("p{:02}", i), fmt::format("2026-03-01T10:{:02}:00Z", i)));
    ms.back().thread_id.reset();
  }
  ms[0].recipients_json = R"(["me@x.org"])";
  ms[0].subject.reset();
  apply_ok(ms);
  exec(
      "UPDATE channel_messages_index SET classification_status = 'pending';"
      "UPDATE channel_messages_index SET classification_status = NULL WHERE server_id = 'p21';"
      "UPDATE channel_messages_index SET classification_status = 'done' WHERE server_id = 'p20';");

  Ids ids;
  for (const auto& m : must(list_messages_pending_classification(*storage_, 8))) ids.push_back(m.server_id);
  EXPECT_EQ(ids, (Ids{"p19", "p18", "p17", "p16", "p15", "p14", "p13", "p12"}));

  auto all = must(list_messages_pending_classification(*storage_, 100));
  ASSERT_EQ(all.size(), 20u);
  const PendingClassificationMessage& oldest = all.back();
  EXPECT_EQ(oldest.content_item_id, row("SELECT id FROM content_items WHERE source_id = 'p00'"));
  EXPECT_EQ(oldest.channel_type, "email");
  EXPECT_EQ(oldest.sender, "Ann Lee <Ann@Firm.com>");
  EXPECT_EQ(oldest.sender_address, "ann@firm.com");
  EXPECT_EQ(oldest.title, "");
  EXPECT_EQ(oldest.text, "Can we meet on Friday?");
  EXPECT_EQ(oldest.received_at, "2026-03-01T10:00:00Z");
  EXPECT_FALSE(oldest.thread_id.has_value());
  EXPECT_EQ(oldest.direction, "inbound");
  EXPECT_EQ(oldest.recipients_json, R"(["me@x.org"])");
  EXPECT_FALSE(all.front().recipients_json.has_value());
}

TEST_F(MessageQueuesTest, BulkBackfillJudgesSenderThenBody) {
  std::vector<BatchMessage> ms = {message("noreply"), message("footer"), message("plain"), message("no-address")};
  ms[0].sender_raw = "Shop News <no-reply@shop.example>";
  ms[1].body = "Hello. To stop these, unsubscribe here.";
  ms[3].sender_raw = "Support Team";
  ms[3].body = "Click to Unsubscribe";
  apply_ok(ms);
  exec("UPDATE channel_messages_index SET is_bulk = NULL");
  EXPECT_EQ(must(backfill_bulk_classification(*storage_)), 4u);
  EXPECT_EQ(bulk_of("noreply"), "1");
  EXPECT_EQ(bulk_of("footer"), "1");
  EXPECT_EQ(bulk_of("plain"), "0");
  EXPECT_EQ(bulk_of("no-address"), "1");
  EXPECT_EQ(must(backfill_bulk_classification(*storage_)), 0u);
}

TEST_F(MessageQueuesTest, BulkBackfillRunsPagesOf500) {
  std::vector<BatchMessage> ms;
  for (int i = 0; i < 1200; ++i) {
    ms.push_back(message("b" + std::to_string(i)));
    ms.back().thread_id.reset();
  }
  apply_ok(ms);
  exec("UPDATE channel_messages_index SET is_bulk = NULL");
  EXPECT_EQ(must(backfill_bulk_classification(*storage_)), 500u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_messages_index WHERE is_bulk IS NULL AND id <= 500"), 0);
  EXPECT_EQ(must(backfill_bulk_classification(*storage_)), 500u);
  EXPECT_EQ(must(backfill_bulk_classification(*storage_)), 200u);
  EXPECT_EQ(must(backfill_bulk_classification(*storage_)), 0u);
}

TEST_F(MessageQueuesTest, BulkBackfillTakesTheWriterOnlyForWork) {
  apply_ok({message("a")});
  use_read_pool();
  storage_->writer.poison();
  EXPECT_EQ(must(backfill_bulk_classification(*storage_)), 0u);  // nothing unflagged: writer untouched

  must(storage_->writer.lock()->exec("UPDATE channel_messages_index SET is_bulk = NULL"));
  auto failed = backfill_bulk_classification(*storage_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
}

TEST_F(MessageQueuesTest, OutboundSamplesReadOnTheWriterAndTheRestOnTheReadPool) {
  apply_ok({message("a")});
  use_read_pool();
  storage_->writer.poison();
  auto samples = query_recent_outbound_samples(*storage_, "2026", 1, 10, std::nullopt);
  ASSERT_FALSE(samples);
  EXPECT_EQ(samples.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
  EXPECT_TRUE(list_messages_pending_classification(*storage_, 8));
  EXPECT_TRUE(query_captured_messages(*storage_, {}, 8));
}

TEST_F(MessageQueuesTest, OutboundSamplesByLengthTimeAndRecipient) {
  std::vector<BatchMessage> ms = {message("s1", "2026-03-01T10:00:00Z"), message("s2", "2026-03-02T10:00:00Z"),
                                  message("s3", "2026-03-03T10:00:00Z"), message("in", "2026-03-04T10:00:00Z")};
  for (int i = 0; i < 3; ++i) ms[i].direction = "outbound";
  ms[0].body = std::string(20, 'a');
  ms[0].recipients_json = R"(["a_na@firm.com"])";
  ms[1].body = std::string(19, 'b') + "é";  // twenty characters, 21 bytes
  ms[1].recipients_json = R"(["ANNA@firm.com"])";
  ms[1].subject.reset();
  ms[2].body = std::string(19, 'c');
  ms[3].body = std::string(50, 'd');
  apply_ok(ms);

  const auto ids = [&](const std::string& since, std::uint32_t min_chars, std::uint32_t limit,
                       std::optional<std::string> recipient) {
    Ids out;
    for (const auto& s : must(query_recent_outbound_samples(*storage_, since, min_chars, limit, recipient)))
      out.push_back(s.received_at.substr(8, 2));
    return out;
  };
  EXPECT_EQ(ids("2026-01-01", 20, 80, {}), (Ids{"02", "01"}));  // exactly 20 characters count
  EXPECT_EQ(ids("2026-01-01", 19, 80, {}), (Ids{"03", "02", "01"}));
  EXPECT_EQ(ids("2026-03-02T10:00:00Z", 1, 80, {}), (Ids{"03", "02"}));
  EXPECT_EQ(ids("2026-01-01", 1, 1, {}), Ids{"03"});
  EXPECT_EQ(ids("2026-01-01", 1, 80, "Anna"), Ids{"02"});
  EXPECT_EQ(ids("2026-01-01", 1, 80, "a_na"), Ids{"01"});  // "%" and "_" are taken literally
  EXPECT_EQ(ids("2026-01-01", 1, 80, "%"), Ids{});
  EXPECT_EQ(ids("2026-01-01", 1, 80, "bob"), Ids{});

  auto samples = must(query_recent_outbound_samples(*storage_, "2026-03-02", 1, 80, "anna"));
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_FALSE(samples[0].title.has_value());
  EXPECT_EQ(samples[0].text, std::string(19, 'b') + "é");
}

TEST_F(MessageQueuesTest, CapturedMessagesByEachFilter) {
  exec(
      "INSERT INTO captured_messages (thread_key, app_name, sender, is_from_user, content_time, text, text_hash, "
      "created_at) VALUES "
      "('Chat: Ann', 'Chat', 'Ann', 0, '2026-03-01T10:00:00Z', 'hi', 'h1', 'c'),"
      "('Chat: Ann', 'Chat', 'Me', 1, '2026-03-01T11:00:00Z', 'hello Ann', 'h2', 'c'),"
      "('Team: Bob', NULL, 'Bob', 0, '2026-03-02T10:00:00Z', 'status?', 'h3', 'c')");
  struct Case {
    const char* name;
    CapturedMessageFilter filter;
    std::uint32_t limit;
    Ids want;  // content times' hours and days
  };
  const std::vector<Case> cases = {
      {"none", {}, 10, {"02T10", "01T11", "01T10"}},
      {"limit", {}, 2, {"02T10", "01T11"}},
      {"from user", {.from_user = true}, 10, {"01T11"}},
      {"from others", {.from_user = false}, 10, {"02T10", "01T10"}},
      {"sender", {.sender_pattern = "%ann%"}, 10, {"01T10"}},
      {"thread", {.thread_pattern = "%ann%"}, 10, {"01T11", "01T10"}},
      {"since", {.since = "2026-03-01T11:00:00Z"}, 10, {"02T10", "01T11"}},
      {"until", {.until = "2026-03-01T11:00:00Z"}, 10, {"01T11", "01T10"}},
  };
  for (const Case& c : cases) {
    Ids got;
    for (const auto& m : must(query_captured_messages(*storage_, c.filter, c.limit)))
      got.push_back(m.content_time.substr(8, 5));
    EXPECT_EQ(got, c.want) << c.name;
  }
  auto rows = must(query_captured_messages(*storage_, {.sender_pattern = "%bob%"}, 10));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].thread_key, "Team: Bob");
  EXPECT_FALSE(rows[0].app_name.has_value());
  EXPECT_EQ(rows[0].sender, "Bob");
  EXPECT_FALSE(rows[0].from_user);
  EXPECT_EQ(rows[0].text, "status?");
  EXPECT_TRUE(must(query_captured_messages(*storage_, {.from_user = true}, 10))[0].from_user);
}

TEST_F(MessageQueuesTest, FailuresCarryTheirContextOverTheCause) {
  const auto pending = outcome_of([](Storage& s) { return list_messages_pending_classification(s, 8); });
  const auto backfill = outcome_of([](Storage& s) { return backfill_bulk_classification(s); });
  const auto samples =
      outcome_of([](Storage& s) { return query_recent_outbound_samples(s, "2026", 1, 10, std::nullopt); });
  const auto captured = outcome_of([](Storage& s) { return query_captured_messages(s, {}, 10); });
  const std::string no_index = "no such table: channel_messages_index";
  const std::string failing = failing_view_over("channel_messages_index");
  expect_failures(
      {
          {"DROP TABLE channel_messages_index", pending, "prepare list_messages_pending_classification: " + no_index},
          {failing, pending, "query list_messages_pending_classification: integer overflow"},
          {"UPDATE channel_messages_index SET direction = X'01'", pending,
           "read pending-classification row: invalid column type at index 9"},
          {"DROP TABLE channel_messages_index", backfill, no_index},
          {"CREATE TRIGGER no_bulk BEFORE UPDATE OF is_bulk ON channel_messages_index "
           "BEGIN SELECT RAISE(ABORT, 'flags are frozen'); END",
           backfill, "set_message_bulk: flags are frozen"},
          {"DROP TABLE channel_messages_index", samples, "prepare query_recent_outbound_samples: " + no_index},
          {failing, samples, "query query_recent_outbound_samples: integer overflow"},
          {"UPDATE channel_messages_index SET received_at = X'01'", samples,
           "decode query_recent_outbound_samples row: invalid column type at index 2"},
          {"DROP TABLE captured_messages", captured, "no such table: captured_messages"},
          {"INSERT INTO captured_messages (thread_key, sender, is_from_user, content_time, text, text_hash, "
           "created_at) VALUES ('t', 's', 'yes', 'x', 'x', 'h', 'c')",
           captured, "invalid column type at index 3"},
      },
      [&] {
        std::vector<BatchMessage> ms = {message("m1"), message("m2")};
        for (auto& m : ms) m.direction = "outbound";
        apply_ok(ms);
        exec("UPDATE channel_messages_index SET is_bulk = NULL, classification_status = 'pending'");
      });
}

TEST_F(MessageQueuesTest, AFailedBulkUpdateEndsThePageAndKeepsEarlierFlags) {
  std::vector<BatchMessage> ms = {message("first"), message("second"), message("third")};
  for (auto& m : ms) m.thread_id.reset();
  apply_ok(ms);
  exec(
      "UPDATE channel_messages_index SET is_bulk = NULL;"
      "CREATE TRIGGER second_frozen BEFORE UPDATE OF is_bulk ON channel_messages_index "
      "WHEN old.server_id = 'second' BEGIN SELECT RAISE(ABORT, 'frozen'); END");
  auto failed = backfill_bulk_classification(*storage_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "set_message_bulk: frozen");
  EXPECT_EQ(bulk_of("first"), "0");
  EXPECT_EQ(bulk_of("second"), "NULL");
  EXPECT_EQ(bulk_of("third"), "NULL");
}

}  // namespace
}  // namespace vantlecor::storage::test
