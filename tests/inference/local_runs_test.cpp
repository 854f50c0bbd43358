// The Sidekick's and the daily summary's local runs over the real slot and the stand-in model
// server, with the events the windows receive recorded; the conversation's turns; and the
// cloud chat with a schema.
#include <gtest/gtest.h>

#include <mutex>

#include "config/cloud_ai.h"
#include "inference/fake_server.h"
#include "inference/local_runs.h"
#include "shell/headless_shell.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/recording_pages.h"

namespace vantlecor::inference {
namespace {

using nlohmann::json;

using test::RecordingPages;

std::string local_event(const std::string& content, bool stop) {
  return "data: " + json{{"content", content}, {"stop", stop}}.dump() + "\n\n";
}

class LocalRuns : public ::testing::Test {
 protected:
  LocalRuns() {
    for (const char* label : {"main", "sidekick-panel"}) EXPECT_TRUE(shell.create_window({.label = label, .url = "/"}));
    settings.binary_path = test::fake_model_server_exe();
    settings.model_path = fake.model();
    slot = LazyBackend::create(test::quick_slot_options(
        [this]() -> std::optional<config::InferenceConfig> {
          std::lock_guard lock(mutex);
          return mounted ? std::optional(settings) : std::nullopt;
        },
        perf, profile, lanes));
  }
  ~LocalRuns() override { slot->shutdown(); }
  void answer(const std::vector<std::string>& events) {
    json pieces = json::array();
    for (const auto& e : events) pieces.push_back({{"text", e}});
    fake.set_scenario({{"completion", {{"status", 200}, {"pieces", pieces}}}});
  }
  test::FakeModelServer fake;
  RecordingPages pages;
  shell::HeadlessShell shell{pages};
  DevicePerfState perf;
  hardware::HardwareProfile profile;
  InferenceLanes lanes;
  InferenceCancel cancel;
  std::mutex mutex;
  config::InferenceConfig settings;
  bool mounted = true;
  std::shared_ptr<LazyBackend> slot;
  test::LogCapture logs;
};

TEST(ChatTurns, TheLastSystemMessageAndTheUserAndAssistantTurns) {
  const std::vector<CloudMessage> messages = {{"system", "first"}, {"user", "u1"},       {"tool", "skipped"},
                                              {"assistant", "a1"}, {"system", "second"}, {"User", "not a role"},
                                              {"user", "u2"}};
  EXPECT_EQ(messages_to_chat_turns(messages),
            (ChatTurns{"second", {{ChatRole::User, "u1"}, {ChatRole::Assistant, "a1"}, {ChatRole::User, "u2"}}}));
  EXPECT_EQ(messages_to_chat_turns({{"user", "only"}}), (ChatTurns{"", {{ChatRole::User, "only"}}}));
}

TEST_F(LocalRuns, TheSidekickStreamsTokensToItsPanelAsAnInteractiveTurn) {
  answer({local_event("", false), local_event("Hel", false), local_event("lo", false), local_event("", true)});
  ASSERT_TRUE(sidekick_local_chat({{"system", "be brief"}, {"user", "hi"}}, *slot, shell, cancel, lanes));
  EXPECT_EQ(pages.take(),
            (std::vector<std::string>{R"(sidekick-panel sidekick:chat-event {"text":"Hel","type":"token"})",
                                      R"(sidekick-panel sidekick:chat-event {"text":"lo","type":"token"})"}));
  EXPECT_EQ(lanes.interactive_turns(), 0u);
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);  // the token count for the budget, then the answer
  const json body = json::parse(requests[1].at("body").get<std::string>());
  EXPECT_EQ(body.at("stop"), json(default_model_profile().stop_sequences));
}

TEST_F(LocalRuns, AnAnswerThatIsOnlyReasoning) {
  const std::vector<std::string> reasoning = {local_event("<think>", false), local_event("hmm", false),
                                              local_event("</think>", false), local_event("", true)};
  answer(reasoning);
  ASSERT_TRUE(sidekick_local_chat({{"user", "hi"}}, *slot, shell, cancel, lanes));
  EXPECT_TRUE(pages.take().empty()) << "no token event for the panel";
  answer(reasoning);
  ASSERT_TRUE(daily_summary_local_run(*slot, "", "summarise", shell, cancel));
  std::vector<std::string> to_main;
  for (const auto& e : pages.take())
    if (e.starts_with("main ")) to_main.push_back(e);
  EXPECT_EQ(to_main, std::vector<std::string>{R"(main daily_summary:token {"done":true,"text":""})"});
}

TEST_F(LocalRuns, TheSidekickFailsInItsOwnTerms) {
  {
    std::lock_guard lock(mutex);
    settings.enabled = false;
  }
  const auto off = sidekick_local_chat({{"user", "hi"}}, *slot, shell, cancel, lanes);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().code, "local_disabled");
  EXPECT_FALSE(fake.run(1)) << "nothing is started";
  {
    std::lock_guard lock(mutex);
    settings.enabled = true;
    settings.model_path = fake.model().parent_path() / "missing" / "model.gguf";
    settings.binary_path = fake.model().parent_path() / "no-such-server";
  }
  const auto unavailable = sidekick_local_chat({{"user", "hi"}}, *slot, shell, cancel, lanes);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().code, "local_unavailable");
  EXPECT_TRUE(unavailable.error().message.starts_with("failed to start llama-server: ")) << unavailable.error().message;
  EXPECT_EQ(lanes.interactive_turns(), 0u);
  EXPECT_TRUE(pages.take().empty());
}

TEST_F(LocalRuns, TheDailySummaryStreamsEveryPieceToEveryWindow) {
  answer({local_event("Busy ", false), local_event("day.", false), local_event("", true)});
  ASSERT_TRUE(daily_summary_local_run(*slot, "sys", "summarise", shell, cancel));
  const std::vector<std::string> events = pages.take();
  const auto to_main = [&] {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.starts_with("main ")) out.push_back(e);
    return out;
  }();
  EXPECT_EQ(to_main, (std::vector<std::string>{R"(main daily_summary:token {"done":false,"text":"Busy "})",
                                               R"(main daily_summary:token {"done":false,"text":"day."})",
                                               R"(main daily_summary:token {"done":true,"text":""})"}));
  EXPECT_EQ(events.size(), 2 * to_main.size()) << "every window hears it";

  // A cancel ends it early, without an error, with one empty final event.
  answer({local_event("x", false), local_event("y", false), local_event("", true)});
  cancel.request();
  ASSERT_TRUE(daily_summary_local_run(*slot, "sys", "summarise", shell, cancel));
  cancel.reset();
  std::vector<std::string> finals;
  for (const auto& e : pages.take())
    if (e.starts_with("main ")) finals.push_back(e);
  EXPECT_EQ(finals, std::vector<std::string>{R"(main daily_summary:token {"done":true,"text":""})"});

  {
    std::lock_guard lock(mutex);
    settings.enabled = false;
  }
  const auto off = daily_summary_local_run(*slot, "sys", "summarise", shell, cancel);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message, "Local inference is disabled in settings.");
}

TEST(CloudChatStream, ASchemaWithoutFeatureOrPenalty) {
  config::CLOUD_AI_ENABLED = true;
  test::LoopbackServer cloud;
  std::string body;
  cloud.handle("POST", "/api/inference/chat", [&](const httplib::Request& req, httplib::Response& res) {
    body = req.body;
    res.set_content("data: {\"content\":\"\",\"stop\":true}\n\n", "text/event-stream");
  });
  CloudChatInputs inputs{.messages = {{"user", "q"}},
                         .base_url = cloud.url(""),
                         .session_token = "t",
                         .max_tokens = 64,
                         .temperature = 0.5f,
                         .frequency_penalty = 0.25f,
                         .feature = "Planner",
                         .prompt_key = "desktop-query-planner"};
  CloudCallOptions options{.timeout = kCloudChatTimeout,
                           .resolve_base_url = [](std::string_view base) { return std::string(base); }};
  ASSERT_TRUE(cloud_chat_stream(inputs, base::OrderedJson{{"type", "object"}}, options));
  EXPECT_EQ(body, R"({"messages":[{"role":"user","content":"q"}],"maxTokens":64,"temperature":0.5,)"
                  R"("promptKey":"desktop-query-planner","jsonSchema":{"type":"object"}})");
  config::CLOUD_AI_ENABLED = false;
}

}  // namespace
}  // namespace vantlecor::inference
