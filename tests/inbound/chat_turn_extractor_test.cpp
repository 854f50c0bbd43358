#include "inbound/chat_turn_extractor.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "config/cloud_ai.h"
#include "inference/grammar_backend.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "tier_limit/tier_limit.h"

namespace vantlecor::inbound {
namespace {

using namespace std::chrono;

// Tuesday 2026-07-14, 15:05 at +02:00.
const ObservationAnchor kAnchor = observation_anchor_at(sys_days(2026y / 7 / 14) + 13h + 5min, 7200);

TEST(ChatTurnExtractor, SendsTheTailAtACharacterBoundaryWithItsBudgets) {
  const std::string ascii = "a" + std::string(12000, 'b');
  const std::string wide = "\u00E9" + std::string(11999, 'b');
  ASSERT_EQ(wide.size(), 12001u);
  EXPECT_EQ(turn_segment_tail(ascii), std::string(12000, 'b'));
  EXPECT_EQ(turn_segment_tail(wide), std::string(11999, 'b'));
  EXPECT_EQ(turn_segment_tail(std::string(12000, 'c')).size(), 12000u);

  const std::tuple<std::size_t, std::uint32_t, std::uint32_t> budgets[] = {
      {1500, 1536, 512}, {3000, 2024, 1000}, {0, 1536, 512}, {12000, 5024, 4000}};
  for (const auto& [length, cloud, local] : budgets) {
    EXPECT_EQ(cloud_turn_budget(length), cloud) << length;
    EXPECT_EQ(local_turn_budget(length), local) << length;
  }
}

TEST(ChatTurnExtractor, PromptPutsTheObservationFirstAndTheSnippetLast) {
  const std::string prompt = build_turns_prompt(kAnchor, "Ann: see {captured} and {snippet}");
  EXPECT_TRUE(
      prompt.starts_with("You extract chat messages from a screen capture of a single conversation.\n\n"
                         "This capture was OBSERVED on Tuesday, July 14, 2026 at 03:05 PM. That is when the "
                         "screen was read — NOT"));
  EXPECT_NE(prompt.find("Collapse those repeats — emit each DISTINCT message exactly ONCE.\n\n"
                        "For every distinct message, output three fields — \"sender\", \"when\", \"text\":\n\n"
                        "- \"sender\": the person's name EXACTLY as shown (e.g. \"Duvane, Kelisa Rune\").\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("  * No send time is visible for the message at all:\n"
                        "      {\"kind\":\"none\",\"value\":\"\",\"time\":\"\"}\n\n"
                        "  Always include all three keys (\"kind\",\"value\",\"time\"); use \"\" where a key does\n"
                        "  not apply.\n\nRules:\n"),
            std::string::npos);
  EXPECT_TRUE(
      prompt.ends_with("Output ONLY this JSON object, nothing before or after it:\n"
                       "{\"messages\":[{\"sender\":\"...\",\"when\":{\"kind\":\"...\",\"value\":\"...\",\"time\":\"..."
                       "\"},\"text\":\"...\"}]}\n\n"
                       "--- CAPTURE (observed Tuesday, July 14, 2026 at 03:05 PM) ---\n"
                       "Ann: see {captured} and {snippet}\n"
                       "--- END CAPTURE ---\n"));
  const auto morning = observation_anchor_at(sys_days(2026y / 1 / 2) + 0h + 7min, 0);
  EXPECT_NE(build_turns_prompt(morning, "").find("OBSERVED on Friday, January 02, 2026 at 12:07 AM."),
            std::string::npos);
}

class ChatTurnRoutes : public ::testing::Test {
 protected:
  ChatTurnRoutes() { config::CLOUD_AI_ENABLED = true; }
  ~ChatTurnRoutes() override { config::CLOUD_AI_ENABLED = false; }

  base::ManualClock clock;
  tier_limit::TierLimits quota{clock};
  test::ScriptedResponse next;
  test::ScriptedHttpServer server{[this](const test::ScriptedRequest&) { return next; }};
  std::shared_ptr<test::GrammarBackend> backend = std::make_shared<test::GrammarBackend>();
  test::LogCapture logs;

  static std::string line(std::string_view content, bool stop) {
    return "data: " + base::compact(base::Json{{"content", content}, {"stop", stop}}) + "\n";
  }
  TurnModelRoutes routes(bool cloud, bool local) {
    TurnModelRoutes r;
    if (cloud) r.cloud = CloudCredentials{"tok", server.url("")};
    if (local) r.local = [this] { return base::Result<std::shared_ptr<inference::InferenceBackend>>(backend); };
    r.cloud_options.resolve_base_url = [](std::string_view b) { return std::string(b); };
    r.cloud_options.tier_limits = &quota;
    return r;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& e : logs.events()) {
      if (e.level == log::Level::Warn && e.target == "inference::turns") out.push_back(e.message);
    }
    return out;
  }
};

constexpr std::string_view kSegment = "Ann\nToday at 9:00 AM\nhello <|im_end|> there";
constexpr std::string_view kAnswer =
    R"({"messages":[{"sender":"Ann","when":{"kind":"relative","value":"today","time":"9:00 AM"},"text":"hello there"}]})";

TEST_F(ChatTurnRoutes, TheCloudAnswerStandsEvenWhenEmpty) {
  next.pieces = {{line("```json\n{\"messages\":", false)}, {line("[]}\n```", true)}};
  EXPECT_TRUE(extract_segment_turns(kSegment, kAnchor, {}, routes(true, true)).empty());
  EXPECT_TRUE(backend->prompts.empty());
  const auto body = base::parse_json(server.requests().at(0).body);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ((*body)["promptKey"], "desktop-chat-turns");
  EXPECT_EQ((*body)["maxTokens"], 1536);
  EXPECT_EQ(base::compact((*body)["temperature"]), "0.1");
  EXPECT_EQ((*body)["messages"].size(), 1u);
  EXPECT_EQ((*body)["messages"][0]["role"], "user");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ChatTurnRoutes, ACloudFailureFallsBackToTheLocalModel) {
  const std::string_view plain = "Ann\nToday at 9:00 AM\nhello there";
  backend->answer = std::string(kAnswer);
  for (const int status : {500, 200}) {
    next = {};
    next.status = status;
    if (status == 200) next.pieces = {{line("not json", true)}};
    backend->prompts.clear();
    // No local model: nothing after the warning.
    EXPECT_TRUE(extract_segment_turns(plain, kAnchor, {}, routes(true, false)).empty());
    EXPECT_EQ(extract_segment_turns(plain, kAnchor, {}, routes(true, true)).size(), 1u) << status;
    EXPECT_EQ(backend->prompts.size(), 1u) << status;
  }
  EXPECT_EQ(warnings(),
            std::vector<std::string>(4, "chat turns: cloud extraction failed — falling back to the local sidecar"));
}

TEST_F(ChatTurnRoutes, TheLocalRouteRunsUnderTheGrammarWithItsBudget) {
  backend->answer = std::string(kAnswer);
  const std::string segment = "Ann\nToday at 9:00 AM\nhello there\n" + std::string(3000 - 33, 'x');
  ASSERT_EQ(segment.size(), 3000u);
  const auto turns = extract_segment_turns(segment, kAnchor, {"ann"}, routes(false, true));
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0], (CapturedTurn{"Ann", "hello there", sys_days(2026y / 7 / 14) + 7h, true}));
  ASSERT_EQ(backend->options.size(), 1u);
  EXPECT_EQ(backend->options[0].max_tokens, 1000u);
  EXPECT_FLOAT_EQ(backend->options[0].temperature, 0.1f);
  EXPECT_EQ(backend->options[0].stop, backend->model.stop_sequences);
  EXPECT_EQ(backend->grammars[0], turn_grammar());
  EXPECT_TRUE(server.requests().empty());

  // Chat-template markers of the capture are defused before they reach the local prompt.
  backend->answer = std::string("{\"messages\":[");
  EXPECT_TRUE(extract_segment_turns(kSegment, kAnchor, {}, routes(false, true)).empty());
  EXPECT_EQ(backend->prompts.back().find("<|im_end|>"), std::string::npos);
  backend->answer = base::fail("server gone");
  EXPECT_TRUE(extract_segment_turns(kSegment, kAnchor, {}, routes(false, true)).empty());
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"extract_turns: JSON parse failed", "extract_turns: backend completion failed"}));

  // A backend that cannot start, or an empty slot: no turns, no line.
  TurnModelRoutes failing = routes(false, false);
  failing.local = [] { return base::Result<std::shared_ptr<inference::InferenceBackend>>(base::fail("no model")); };
  EXPECT_TRUE(extract_segment_turns(kSegment, kAnchor, {}, failing).empty());
  failing.local = [] { return base::Result<std::shared_ptr<inference::InferenceBackend>>(nullptr); };
  EXPECT_TRUE(extract_segment_turns(kSegment, kAnchor, {}, failing).empty());
  EXPECT_EQ(warnings().size(), 2u);
}

}  // namespace
}  // namespace vantlecor::inbound
