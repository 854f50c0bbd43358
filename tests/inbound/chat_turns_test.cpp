#include "inbound/chat_turns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "inference/grammar_backend.h"
#include "storage/content_test_support.h"
#include "support/log_capture.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::inbound {
namespace {

TEST(ChatThreadKey, NamesTheConversationAndItsPartner) {
  struct Case {
    const char* app;
    const char* title;
    const char* key;
    std::optional<std::string> partner;
  };
  const Case cases[] = {
      {"Some App", "Chat | Some Person | Some App", "some app|some person", "Some Person"},
      {" Teams.EXE ", "Chat|Ana Díaz", "teams.exe|ana díaz", "Ana Díaz"},
      {"Slack", "  General Channel  ", "slack|general channel", std::nullopt},
      {"Slack", "Chat |   | Slack", "slack|chat |   | slack", std::nullopt},
      {"Slack", "Chat | Ann + Bo + Cy | Slack", "slack|ann + bo + cy", std::nullopt},
      {"Slack", "chat | Ann | Slack", "slack|ann", std::nullopt},
      {"Slack", "Team | Ann | Slack", "slack|ann", std::nullopt},
      {"Slack", "Chat", "slack|chat", std::nullopt},
      {"", "", "|", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chat_thread_key(c.app, c.title), c.key) << c.title;
    EXPECT_EQ(chat_partner_from_title(c.title), c.partner) << c.title;
  }
}

TEST(ChatTurnRun, WithoutAVaultEndsQuietly) {
  ChatTurnSteps steps;
  run_chat_turn_extraction("Ann\nhello", "Slack", "Chat | Ann | Slack", base::SystemTime{}, "cap-1", steps);
  steps.storage = [] { return std::shared_ptr<storage::Storage>(); };
  run_chat_turn_extraction("Ann\nhello", "Slack", "Chat | Ann | Slack", base::SystemTime{}, "cap-1", steps);
}

}  // namespace
}  // namespace vantlecor::inbound

namespace vantlecor::inbound {
namespace {

using namespace std::chrono;

// 2026-07-14 12:00 UTC, a Tuesday; the tests run in UTC.
const base::SystemTime kCaptured = sys_days(2026y / 7 / 14) + 12h;

class ChatTurnStore : public storage::test::VaultTest {
 protected:
  test::ScopedTimeZone zone{"UTC"};
  base::ManualClock clock{kCaptured};
  std::shared_ptr<test::GrammarBackend> backend = std::make_shared<test::GrammarBackend>();
  test::LogCapture logs;

  ChatTurnInput input(std::string text, std::string title = "Chat | Ann Lee | Slack") {
    return ChatTurnInput{std::move(text), " Slack ", std::move(title), kCaptured, "cap-1"};
  }
  TurnModelRoutes routes() {
    TurnModelRoutes r;
    r.local = [this] { return base::Result<std::shared_ptr<inference::InferenceBackend>>(backend); };
    return r;
  }
  base::Status run(const ChatTurnInput& in, std::vector<std::string> owner_names = {}) {
    return extract_and_store_turns(*storage_, in, routes(), owner_names, clock);
  }
  // The extraction prompts the model was given (the alias detection asks it too).
  std::size_t turn_calls() const {
    return static_cast<std::size_t>(
        std::count_if(backend->prompts.begin(), backend->prompts.end(),
                      [](const std::string& p) { return p.starts_with("You extract chat messages"); }));
  }
  std::vector<std::string> rows() {
    return texts(
        "SELECT thread_key || '/' || app_name || '/' || sender || '/' || is_from_user || '/' || content_time || '/' || "
        "text || '/' || source_content_item_id FROM captured_messages ORDER BY id");
  }
  std::vector<std::string> state() {
    return texts(
        "SELECT thread_key || ' ' || last_segment_hash || ' ' || last_extracted_at FROM chat_extraction_state");
  }
  std::vector<std::map<std::string, std::string>> info_lines() {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& e : logs.events()) {
      if (e.message == "chat turns stored") out.push_back(e.fields);
    }
    return out;
  }
};

constexpr std::string_view kChat = "Ann Lee\nToday at 9:00 AM\nhey there\nMe\n9:05 AM\nhi Ann";
constexpr std::string_view kTwoTurns =
    R"({"messages":[{"sender":"Ann Lee","when":{"kind":"relative","value":"today","time":"9:00 AM"},"text":"hey there"},)"
    R"({"sender":"Me","when":{"kind":"clock","value":"","time":"9:05 AM"},"text":"hi Ann"}]})";

TEST_F(ChatTurnStore, StoresEachTurnOnceAndMarksTheOwnerByThePartner) {
  put({.id = "item-7", .source_type = "ScreenCapture", .source_id = "cap-1"});
  backend->answer = std::string(kTwoTurns);
  ASSERT_TRUE(run(input(std::string(kChat))));
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"slack|ann lee/ Slack /Ann Lee/0/2026-07-14T09:00:00+00:00/hey there/item-7",
                                      "slack|ann lee/ Slack /Me/1/2026-07-14T09:05:00+00:00/hi Ann/item-7"}));
  EXPECT_EQ(number("SELECT COUNT(DISTINCT created_at) FROM captured_messages"), 1);
  ASSERT_EQ(state().size(), 1u);
  EXPECT_TRUE(state()[0].starts_with("slack|ann lee ")) << state()[0];
  EXPECT_TRUE(state()[0].ends_with(" 2026-07-14T12:00:00+00:00")) << state()[0];
  EXPECT_EQ(info_lines(), (std::vector<std::map<std::string, std::string>>{
                              {{"thread", "slack|ann lee"}, {"extracted", "2"}, {"new", "2"}}}));

  // The same text again: no model call, the state row as it was.
  const auto before = state();
  clock.advance(hours(1));
  ASSERT_TRUE(run(input(std::string(kChat))));
  EXPECT_EQ(turn_calls(), 1u);
  EXPECT_EQ(state(), before);

  // New text: the turns already stored add no row and count as old.
  ASSERT_TRUE(run(input(std::string(kChat) + "\nok")));
  EXPECT_EQ(turn_calls(), 2u);
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(info_lines().back(),
            (std::map<std::string, std::string>{{"thread", "slack|ann lee"}, {"extracted", "2"}, {"new", "0"}}));
}

TEST_F(ChatTurnStore, OwnerNamesMarkTurnsAndNoItemLeavesTheSourceEmpty) {
  backend->answer = std::string(kTwoTurns);
  ASSERT_TRUE(run(input(std::string(kChat), "Slack | general"), {"Ann"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"slack|general/ Slack /Ann Lee/1/2026-07-14T09:00:00+00:00/hey there/",
                                              "slack|general/ Slack /Me/0/2026-07-14T09:05:00+00:00/hi Ann/"}));
}

TEST_F(ChatTurnStore, RunsAgainOnlyAfterNinetySecondsOfChange) {
  backend->answer = std::string(R"({"messages":[]})");
  ASSERT_TRUE(run(input("one")));
  EXPECT_EQ(state().size(), 1u) << "the mark is written without turns";
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(info_lines().empty());
  const std::pair<seconds, std::size_t> steps[] = {{seconds(60), 1}, {seconds(30), 2}};
  std::string text = "one";
  for (const auto& [wait, calls] : steps) {
    clock.advance(wait);
    text += " more";
    ASSERT_TRUE(run(input(text)));
    EXPECT_EQ(turn_calls(), calls) << wait.count();
  }
  exec("UPDATE chat_extraction_state SET last_extracted_at = 'yesterday'");
  ASSERT_TRUE(run(input("other")));
  EXPECT_EQ(turn_calls(), 3u);

  exec("DROP TABLE chat_extraction_state");
  const auto failed = run(input("again"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "chat_extraction_should_run: query failed");
}

TEST_F(ChatTurnStore, KeepsTheLastTwoDaysAndUndatedText) {
  backend->answer = std::string(R"({"messages":[]})");
  ASSERT_TRUE(run(input("Monday, July 6, 2026 9:00 am\nold news\nSunday, July 12, 2026 1:00 pm\nrecent news")));
  ASSERT_EQ(turn_calls(), 1u);
  EXPECT_EQ(backend->prompts[0].find("old news"), std::string::npos);
  EXPECT_NE(backend->prompts[0].find("recent news"), std::string::npos);

  ASSERT_TRUE(run(input("Monday, July 6, 2026 9:00 am\nonly old", "Chat | Bo | Slack")));
  EXPECT_EQ(turn_calls(), 1u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM chat_extraction_state WHERE thread_key = 'slack|bo'"), 0);

  ASSERT_TRUE(run(input("no dateline here", "Chat | Cy | Slack")));
  EXPECT_EQ(turn_calls(), 2u);
}

TEST_F(ChatTurnStore, AFailedInsertStoresNeitherTheMarkNorAnyTurn) {
  backend->answer = std::string(kTwoTurns);
  exec(
      "CREATE TRIGGER refuse_second BEFORE INSERT ON captured_messages WHEN NEW.sender = 'Me' "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  const auto failed = run(input(std::string(kChat)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "upsert_captured_turns: insert failed");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(state().empty());

  // The next capture of the same content is read again.
  exec("DROP TRIGGER refuse_second");
  ASSERT_TRUE(run(input(std::string(kChat))));
  EXPECT_EQ(turn_calls(), 2u);
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(ChatTurnStore, TheRunReadsTheVaultCloudSettingsAndOwnerNames) {
  backend->answer = std::string(kTwoTurns);
  ChatTurnSteps steps;
  steps.storage = [this] { return storage_; };
  steps.cloud_settings = [] { return std::optional<CloudSettingsCopy>(CloudSettingsCopy{.enabled = false}); };
  steps.stored_jwt = [] { return std::optional<std::string>("tok"); };
  steps.local_backend = [this] { return base::Result<std::shared_ptr<inference::InferenceBackend>>(backend); };
  steps.clock = &clock;
  run_chat_turn_extraction(std::string(kChat), "Slack", "Slack | general", kCaptured, "cap-1", steps);
  EXPECT_EQ(turn_calls(), 1u);
  EXPECT_EQ(rows().size(), 2u);
}

}  // namespace
}  // namespace vantlecor::inbound
