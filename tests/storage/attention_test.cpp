#include "storage/attention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_store_support.h"

namespace vantlecor::storage::test {
namespace {

using Ids = std::vector<std::string>;

class AttentionTest : public ChannelVaultTest {
 protected:
  // "r" needs a reply, "w" (outbound, no subject, 1000-character body) waits on the user,
  // "q" has neither flag; one hour apart, "q" newest.
  void seed_flags() {
    std::vector<BatchMessage> ms = {message("r", "2026-03-01T10:00:00Z"), message("w", "2026-03-01T11:00:00Z"),
                                    message("q", "2026-03-01T12:00:00Z")};
    ms[1].direction = "outbound";
    ms[1].reply_needed = false;
    ms[1].waiting_on_user = true;
    ms[1].subject.reset();
    ms[1].interruption_level = 5;
    ms[1].body = std::string(500, 'a') + "\n" + std::string(499, 'b');
    ms[2].reply_needed = false;
    apply_ok(ms);
  }

  // `count` messages needing a reply, a minute apart from 10:00, named f0, f1, ...
  void seed_flagged(int count) {
    std::vector<BatchMessage> ms;
    for (int i = 0; i < count; ++i) {
      ms.push_back(message("f" + std::to_string(i), fmt::format("2026-03-02T{:02}:{:02}:00Z", 10 + i / 60, i % 60)));
      ms.back().thread_id.reset();
    }
    apply_ok(ms);
  }

  Ids window_ids(std::string_view start, std::string_view end) {
    Ids ids;
    for (const auto& m : must(list_attention_channel_messages_in_window(*storage_, start, end)))
      ids.push_back(row("SELECT source_id FROM content_items WHERE id = '" + m.content_item_id + "'"));
    return ids;
  }
};

TEST_F(AttentionTest, AwaitingReplyListsEitherFlagWithABodyCutAt600) {
  seed_flags();
  auto rows = must(list_messages_awaiting_reply(*storage_, 10));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].server_id, "w");
  EXPECT_FALSE(rows[0].reply_needed);
  EXPECT_TRUE(rows[0].waiting_on_user);
  EXPECT_FALSE(rows[0].subject.has_value());
  EXPECT_EQ(rows[0].body_excerpt, std::string(500, 'a') + "\n" + std::string(99, 'b'));
  EXPECT_EQ(rows[1].server_id, "r");
  EXPECT_TRUE(rows[1].reply_needed);
  EXPECT_EQ(rows[1].subject, "Friday");
  EXPECT_EQ(rows[1].thread_id, "th-1");
  EXPECT_EQ(rows[1].body_excerpt, "Can we meet on Friday?");

  exec("UPDATE content_items SET text_content = 'é' || substr(text_content, 2) WHERE source_id = 'w'");
  EXPECT_EQ(must(list_messages_awaiting_reply(*storage_, 10))[0].body_excerpt,
            "é" + std::string(499, 'a') + "\n" + std::string(99, 'b'));  // characters, not bytes
}

TEST_F(AttentionTest, AwaitingReplyLimitIsClamped) {
  seed_flagged(101);
  EXPECT_EQ(must(list_messages_awaiting_reply(*storage_, 0)).size(), 1u);
  EXPECT_EQ(must(list_messages_awaiting_reply(*storage_, 1000)).size(), 100u);
}

TEST_F(AttentionTest, WindowIsInclusiveOnReceivedAtAndReportsTheItem) {
  seed_flags();
  EXPECT_EQ(window_ids("2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z"), (Ids{"w", "r"}));
  EXPECT_EQ(window_ids("2026-03-01T10:00:01Z", "2026-03-01T12:00:00Z"), Ids{"w"});
  EXPECT_EQ(window_ids("2026-03-01T12:00:00Z", "2026-03-01T10:00:00Z"), Ids{});

  auto rows = must(list_attention_channel_messages_in_window(*storage_, "2026-03-01", "2026-03-02"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "");
  EXPECT_EQ(rows[0].timestamp, "2026-03-01T11:00:00+00:00");
  EXPECT_EQ(rows[0].text.size(), 1000u);
  EXPECT_EQ(rows[0].channel_type, "email");
  EXPECT_FALSE(rows[0].reply_needed);
  EXPECT_TRUE(rows[0].waiting_on_user);
  EXPECT_EQ(rows[0].interruption_level, 5);
  EXPECT_EQ(rows[1].title, "Friday");
  EXPECT_TRUE(rows[1].reply_needed);
}

TEST_F(AttentionTest, WindowKeepsTheEightNewest) {
  seed_flagged(12);
  EXPECT_EQ(window_ids("2026-03-02", "2026-03-03"), (Ids{"f11", "f10", "f9", "f8", "f7", "f6", "f5", "f4"}));
}

TEST_F(AttentionTest, UnresolvedThreadsWaitOnTheUserAndSortTimelessLast) {
  exec(
      "INSERT INTO channel_threads (server_thread_id, channel_type, subject, last_message_at, "
      "participant_emails_json, waiting_on_user, resolved, updated_at) VALUES "
      "('none', 'email', NULL, NULL, NULL, 1, 0, 'u'),"
      "('old', 'slack', 'Old', '2026-03-01T10:00:00Z', '[\"a@x.org\"]', 1, 0, 'u'),"
      "('new', 'email', 'New', '2026-03-05T10:00:00Z', NULL, 1, 0, 'u'),"
      "('done', 'email', 'Done', '2026-03-06T10:00:00Z', NULL, 1, 1, 'u'),"
      "('theirs', 'email', 'Theirs', '2026-03-07T10:00:00Z', NULL, 0, 0, 'u')");
  auto rows = must(list_unresolved_threads(*storage_, 10));
  Ids ids;
  for (const auto& r : rows) ids.push_back(r.server_thread_id);
  EXPECT_EQ(ids, (Ids{"new", "old", "none"}));
  EXPECT_EQ(rows[1].channel_type, "slack");
  EXPECT_EQ(rows[1].subject, "Old");
  EXPECT_EQ(rows[1].last_message_at, "2026-03-01T10:00:00Z");
  EXPECT_EQ(rows[1].participant_emails_json, "[\"a@x.org\"]");
  EXPECT_FALSE(rows[2].subject.has_value());
  EXPECT_FALSE(rows[2].last_message_at.has_value());
  EXPECT_EQ(must(list_unresolved_threads(*storage_, 0)).size(), 1u);

  for (int i = 0; i < 101; ++i) {
    exec(
        fmt::format("INSERT INTO channel_threads (server_thread_id, channel_type, waiting_on_user, updated_at) "
                    "VALUES ('t{}', 'email', 1, 'u')",
                    i));
  }
  EXPECT_EQ(must(list_unresolved_threads(*storage_, 1000)).size(), 100u);
}

TEST_F(AttentionTest, FailuresCarryTheirContextOverTheCause) {
  const auto awaiting = outcome_of([](Storage& s) { return list_messages_awaiting_reply(s, 5); });
  const auto window =
      outcome_of([](Storage& s) { return list_attention_channel_messages_in_window(s, "2026", "2027"); });
  const auto threads = outcome_of([](Storage& s) { return list_unresolved_threads(s, 5); });
  const std::string no_index = "no such table: channel_messages_index";
  expect_failures(
      {
          {"DROP TABLE channel_messages_index", awaiting, "prepare list_messages_awaiting_reply: " + no_index},
          {"DROP TABLE channel_messages_index", window,
           "prepare list_attention_channel_messages_in_window: " + no_index},
          {"DROP TABLE channel_threads", threads, "prepare list_unresolved_threads: no such table: channel_threads"},
          {"UPDATE channel_messages_index SET server_id = X'01' WHERE server_id = 'r'", awaiting,
           "invalid column type at index 0"},
          {"UPDATE channel_messages_index SET channel_type = X'01'", window,
           "read attention-message row: invalid column type at index 4"},
          {failing_view_over("channel_messages_index"), window,
           "query list_attention_channel_messages_in_window: integer overflow"},
          {"UPDATE channel_threads SET channel_type = X'01'", threads, "invalid column type at index 1"},
      },
      [&] {
        seed_flags();
        exec(
            "INSERT INTO channel_threads (server_thread_id, channel_type, waiting_on_user, updated_at) "
            "VALUES ('t', 'email', 1, 'u')");
      });
}

}  // namespace
}  // namespace vantlecor::storage::test
