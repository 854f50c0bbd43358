// The two backlog lists on a seeded vault: their limits, their rows as the model reads them
// (times in local text, a stored time that is no instant unchanged, the participant list as a
// JSON string), and their failures.
#include <gtest/gtest.h>

#include <stdexcept>

#include "agent/tools/list_messages_awaiting_reply.h"
#include "agent/tools/list_unresolved_threads.h"
#include "read_tools_support.h"

namespace vantlecor::agent::tools::testing {
namespace {

class BacklogToolsTest : public ReadToolsTest {
 protected:
  // `n` flagged messages an hour apart, newest first by number, and `quiet` unflagged ones.
  void seed_messages(int n, int quiet) {
    std::vector<storage::BatchMessage> batch;
    for (int i = 0; i < n + quiet; ++i) {
      auto m = test::seed_message("m" + std::to_string(i), at(-std::chrono::hours(i + 1)), "Body " + std::to_string(i));
      m.reply_needed = i < n && i % 2 == 0;
      m.waiting_on_user = i < n && i % 2 == 1;
      batch.push_back(std::move(m));
    }
    ASSERT_TRUE(test::seed_sync(*vault_, {.messages = batch}, clock_));
  }
  void seed_threads(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(test::seed_thread(*vault_, {.server_thread_id = "bulk" + std::to_string(i),
                                              .last_message_at = at(-std::chrono::hours(100 + i))}));
    }
  }

  std::shared_ptr<const AgentTool> messages_ = list_messages_awaiting_reply_tool();
  std::shared_ptr<const AgentTool> threads_ = list_unresolved_threads_tool();
};

TEST_F(BacklogToolsTest, LimitsOfBothLists) {
  seed_messages(60, 5);
  seed_threads(60);
  struct Case {
    const char* arguments;
    std::size_t rows;
  };
  const Case cases[] = {{"{}", 15}, {R"({"limit":null})", 15}, {"[]", 15}, {R"({"limit":0})", 1},
                        {"[3]", 3}, {R"({"limit":500})", 50}, {R"({"limit":4294967295})", 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Json messages = ok(*messages_, c.arguments);
    EXPECT_EQ(messages.at("messages").size(), c.rows);
    EXPECT_EQ(messages.at("count"), c.rows);
    const Json threads = ok(*threads_, c.arguments);
    EXPECT_EQ(threads.at("threads").size(), c.rows);
    EXPECT_EQ(threads.at("count"), c.rows);
  }
  // Newest first, flagged only.
  EXPECT_EQ(column(ok(*messages_, R"({"limit":3})").at("messages"), "server_id"),
            (std::vector<std::string>{"m0", "m1", "m2"}));
}

TEST_F(BacklogToolsTest, MessagesAsTheModelReadsThem) {
  auto long_one = test::seed_message("long", at(-2h), std::string(601, 'x'));
  long_one.reply_needed = true;
  long_one.thread_id = std::nullopt;
  long_one.subject = std::nullopt;
  auto odd_time = test::seed_message("odd", "last Tuesday", "Hello");
  odd_time.waiting_on_user = true;
  const storage::BatchMessage batch[] = {long_one, odd_time};
  ASSERT_TRUE(test::seed_sync(*vault_, {.messages = batch}, clock_));

  const Json result = ok(*messages_, "{}");
  ASSERT_EQ(result.at("count"), 2u);
  const Json& first = result.at("messages")[1];
  EXPECT_EQ(base::compact(first),
            R"({"body_excerpt":")" + std::string(600, 'x') +
                R"(","channel_type":"email","received_at":"Thu May 14, 2026 10:00 AM","reply_needed":true,)"
                R"("sender_raw":"someone@firm.example","server_id":"long","subject":null,"thread_id":null,)"
                R"("waiting_on_user":false})");
  EXPECT_EQ(result.at("messages")[0].at("received_at"), "last Tuesday");
  EXPECT_EQ(base::compact(result).substr(0, 10), R"({"count":2)");
}

TEST_F(BacklogToolsTest, ThreadsAsTheModelReadsThem) {
  ASSERT_TRUE(test::seed_thread(*vault_, {.server_thread_id = "timeless", .subject = "No time yet"}));
  ASSERT_TRUE(test::seed_thread(*vault_, {.server_thread_id = "older",
                                          .channel_type = "slack",
                                          .last_message_at = at(-30h),
                                          .participant_emails_json = R"(["a@x.org","b@y.org"])"}));
  ASSERT_TRUE(test::seed_thread(*vault_, {.server_thread_id = "newer", .subject = "Offer", .last_message_at = at(-1h)}));
  ASSERT_TRUE(test::seed_thread(*vault_, {.server_thread_id = "texty", .last_message_at = "sometime"}));
  ASSERT_TRUE(test::seed_thread(*vault_, {.server_thread_id = "done", .last_message_at = at(-2h), .resolved = true}));
  ASSERT_TRUE(
      test::seed_thread(*vault_, {.server_thread_id = "theirs", .last_message_at = at(-2h), .waiting_on_user = false}));

  const Json result = ok(*threads_, "{}");
  EXPECT_EQ(column(result.at("threads"), "server_thread_id"),
            (std::vector<std::string>{"texty", "newer", "older", "timeless"}));
  EXPECT_EQ(base::compact(result.at("threads")[1]),
            R"({"channel_type":"email","last_message_at":"Thu May 14, 2026 11:00 AM",)"
            R"("participants_emails_json":null,"server_thread_id":"newer","subject":"Offer"})");
  EXPECT_EQ(base::compact(result.at("threads")[2]),
            R"({"channel_type":"slack","last_message_at":"Wed May 13, 2026 6:00 AM",)"
            R"("participants_emails_json":"[\"a@x.org\",\"b@y.org\"]","server_thread_id":"older","subject":null})");
  EXPECT_EQ(result.at("threads")[0].at("last_message_at"), "sometime");
  EXPECT_TRUE(result.at("threads")[3].at("last_message_at").is_null());
  EXPECT_EQ(result.at("count"), 4u);
}

TEST_F(BacklogToolsTest, FailuresOfTheQueryAndOfItsJob) {
  const auto throwing = list_unresolved_threads_tool(
      [](storage::Storage&, std::size_t) -> base::Result<std::vector<storage::ThreadSummaryRow>> {
        throw std::runtime_error("boom");
      });
  const std::string panicked = refusal(*throwing, "{}");
  EXPECT_TRUE(panicked.starts_with("Tool execution failed: list_unresolved_threads task panicked: ")) << panicked;
  EXPECT_TRUE(panicked.ends_with(" panicked with message \"boom\"")) << panicked;

  const auto throwing_messages = list_messages_awaiting_reply_tool(
      [](storage::Storage&, std::size_t) -> base::Result<std::vector<storage::ChannelMessageRow>> {
        throw std::runtime_error("boom");
      });
  EXPECT_TRUE(refusal(*throwing_messages, "{}")
                  .starts_with("Tool execution failed: list_messages_awaiting_reply task panicked: "));

  const auto failing = list_unresolved_threads_tool(
      [](storage::Storage&, std::size_t) -> base::Result<std::vector<storage::ThreadSummaryRow>> {
        return base::fail(base::Error::wrap("prepare list_unresolved_threads", base::Error("no such table: x")));
      });
  EXPECT_EQ(refusal(*failing, "{}"), "Tool execution failed: prepare list_unresolved_threads: no such table: x");

  EXPECT_EQ(base::compact(ok(*threads_, "{}")), R"({"count":0,"threads":[]})");
  EXPECT_EQ(base::compact(ok(*messages_, "{}")), R"({"count":0,"messages":[]})");
  context_.storage = nullptr;
  EXPECT_EQ(refusal(*threads_, "{}"), "Tool unavailable: no vault is open");
}

}  // namespace
}  // namespace vantlecor::agent::tools::testing
