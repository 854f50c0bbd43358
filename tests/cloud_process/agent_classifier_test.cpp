// The question classifier's cloud call and the document-intent router against the fake cloud
// process, reached through the allowlist with a real session: what is sent, the three outcomes,
// the 5-second limit run on a manual clock, and the router's logs.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "agent/classifier.h"
#include "agent/prompts.h"
#include "cloud_process/fake_cloud_process.h"
#include "inference/prompt_registry.h"
#include "support/log_capture.h"

namespace vantlecor {
namespace {

using agent::ClassifierOutcome;

class AgentClassifier : public FakeCloudProcess {
 protected:
  // How the first chat ended, once the fake has seen it end (bounded wait).
  std::string ended_when(std::string_view expected) {
    std::string ended;
    for (int i = 0; i < 300 && ended != expected; ++i) {
      ended = fake_state("/__fake/inference/chats")[0].value("ended", "");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended;
  }
  agent::ClassifierServices services() { return {.clock = &clock, .prompts = &prompts}; }
  ClassifierOutcome classify(agent::ClassifierRequest request = {"Classify.", "today: …", std::nullopt, 1500, 0.1f}) {
    return agent::agent_classify_question(kFakeCloudAddress, token_, std::move(request), services());
  }
  std::vector<test::CapturedEvent> named(std::string_view message) const {
    std::vector<test::CapturedEvent> out;
    for (auto& e : log.events())
      if (e.message == message) out.push_back(e);
    return out;
  }

  base::ManualClock clock;
  inference::PromptRegistry prompts{{.clock = &clock}};
  test::LogCapture log;
};

TEST_F(AgentClassifier, AReplyWithoutAStopChunkIsComplete) {
  script("/__fake/inference/chat", {{"chunks", {{{"content", R"({"tools_to_call":)"}}, {{"content", "[]}"}}}}});
  const auto outcome = classify({"Classify.", "the question", "model-x", 700, 0.25f});
  ASSERT_EQ(outcome.kind, ClassifierOutcome::Kind::Completed);
  EXPECT_EQ(outcome.reply, R"({"tools_to_call":[]})");
  const auto chats = chats_when(1);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].at("promptKey"), "agent-question-classifier");
  const auto& body = chats[0].at("body");
  EXPECT_EQ(body.at("messages"), (base::Json{{{"role", "system"}, {"content", "Classify."}},
                                             {{"role", "user"}, {"content", "the question"}}}));
  EXPECT_EQ(body.at("model"), "model-x");
  EXPECT_EQ(body.at("maxTokens"), 700);
  EXPECT_FLOAT_EQ(body.at("temperature").get<float>(), 0.25f);
  EXPECT_FALSE(body.contains("feature")) << "no feature label";
  EXPECT_FALSE(body.contains("jsonSchema"));
}

TEST_F(AgentClassifier, AStartFailureAndAStreamErrorCarryTheirContext) {
  script("/__fake/inference/chat", {{"status", 500}});
  auto outcome = classify();
  ASSERT_EQ(outcome.kind, ClassifierOutcome::Kind::Failed);
  EXPECT_TRUE(outcome.error->chain().starts_with("classifier: stream_cloud_chat failed to start: "))
      << outcome.error->chain();

  script("/__fake/inference/chat", {{"chunks", {{{"content", "partial"}}}}, {"abort", true}});
  outcome = classify();
  ASSERT_EQ(outcome.kind, ClassifierOutcome::Kind::Failed);
  EXPECT_TRUE(outcome.error->chain().starts_with("classifier: stream error: ")) << outcome.error->chain();
  EXPECT_EQ(outcome.reply, "") << "the partial text is dropped";
}

TEST_F(AgentClassifier, FiveSecondsOnTheClockCloseTheExchange) {
  script("/__fake/inference/chat", {{"chunks", {{{"content", "{"}}}}, {"stallMs", 60000}});
  auto done = std::async(std::launch::async, [&] { return classify(); });
  ASSERT_EQ(chats_when(1).size(), 1u);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "not before 5 seconds";
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(done.get().kind, ClassifierOutcome::Kind::TimedOut);
  EXPECT_EQ(ended_when("closed by the desktop"), "closed by the desktop");
}

TEST_F(AgentClassifier, EachCallTakesTheScriptOfItsPromptKey) {
  script("/__fake/inference/chat", {{"promptKey", "desktop-query-planner"}, {"chunks", {{{"content", "plan"}}}}});
  script("/__fake/inference/chat", {{"promptKey", "agent-question-classifier"}, {"chunks", {{{"content", "mine"}}}}});
  const auto outcome = classify();
  EXPECT_EQ(outcome.reply, "mine");
  EXPECT_EQ(fake_state("/__fake/inference/chats")[0].at("promptKey"), "agent-question-classifier");
}

TEST_F(AgentClassifier, TheRouterSendsTheWholeRequestWithTheRegistrysValues) {
  script("/__fake/prompts",
         {{"key", "agent-document-intent"}, {"promptText", "Decide."}, {"model", "router-1"}, {"maxTokens", 500},
          {"temperature", 0.2}});
  script("/__fake/inference/chat", {{"chunks", {{{"content", "  Create"}}, {{"content", "."}, {"stop", true}}}}});
  const std::string request = "Save a recap of my week to my Documents folder. " + std::string(20000, 'x');
  EXPECT_TRUE(agent::route_document_intent(request, kFakeCloudAddress, token_, services()));
  const auto chats = chats_when(1);
  const auto& body = chats.at(0).at("body");
  EXPECT_EQ(chats[0].at("promptKey"), "agent-question-classifier") << "the router shares the classifier's key";
  EXPECT_EQ(body.at("messages"), (base::Json{{{"role", "system"}, {"content", "Decide."}},
                                             {{"role", "user"}, {"content", request}}}));
  EXPECT_EQ(body.at("maxTokens"), 1000);
  EXPECT_EQ(body.at("model"), "router-1");
  EXPECT_FLOAT_EQ(body.at("temperature").get<float>(), 0.2f);
  const auto verdict = named("document intent router: verdict");
  ASSERT_EQ(verdict.size(), 1u);
  EXPECT_EQ(verdict[0].level, log::Level::Info);
  EXPECT_EQ(verdict[0].target, agent::kClassifierTarget);
  EXPECT_EQ(verdict[0].fields.at("model"), "router-1");
  EXPECT_EQ(verdict[0].fields.at("verdict"), "create");
  EXPECT_EQ(verdict[0].fields.at("raw"), "Create.");
}

TEST_F(AgentClassifier, TheRouterReadsOnFailureTimeOutAndLongReplies) {
  // The built-in prompt, no model: the log says so, and the raw reply is cut.
  const std::string long_reply = "Read " + std::string(300, 'y');
  script("/__fake/inference/chat", {{"chunks", {{{"content", long_reply}}}}});
  EXPECT_FALSE(agent::route_document_intent("Summarise my week", kFakeCloudAddress, token_, services()));
  auto chats = chats_when(1);
  EXPECT_EQ(chats.at(0).at("body").at("messages").at(0).at("content"), std::string(agent::document_intent_prompt_default()));
  EXPECT_EQ(chats[0].at("body").at("maxTokens"), 1000);
  EXPECT_EQ(chats[0].at("body").at("temperature"), 0);
  auto verdict = named("document intent router: verdict");
  ASSERT_EQ(verdict.size(), 1u);
  EXPECT_EQ(verdict[0].fields.at("model"), "(server default)");
  EXPECT_EQ(verdict[0].fields.at("verdict"), "read");
  EXPECT_EQ(verdict[0].fields.at("raw"), "Read " + std::string(195, 'y') + "…");

  script("/__fake/inference/chat", {{"status", 503}});
  EXPECT_FALSE(agent::route_document_intent("Write a file", kFakeCloudAddress, token_, services()));
  const auto failed = named("document intent router: call failed — routing to read");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, log::Level::Warn);
  EXPECT_TRUE(failed[0].fields.at("error").starts_with("classifier: stream_cloud_chat failed to start: "));

  script("/__fake/inference/chat", {{"chunks", {{{"content", "create"}}}}, {"stallMs", 60000}});
  auto done = std::async(std::launch::async,
                         [&] { return agent::route_document_intent("Write a file", kFakeCloudAddress, token_, services()); });
  ASSERT_EQ(chats_when(3).size(), 3u);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(agent::kClassifierBudget);
  EXPECT_FALSE(done.get());
  EXPECT_EQ(named("document intent router: timed out — routing to read").size(), 1u);
  EXPECT_EQ(named("document intent router: verdict").size(), 1u) << "no verdict for the time-out";
}

TEST_F(AgentClassifier, TheClassifierRequestTakesTheRegistrysBudget) {
  script("/__fake/prompts", {{"key", "agent-question-classifier"}, {"promptText", "Fetched."}, {"maxTokens", 500}});
  const auto request = agent::question_classifier_request(prompts, kFakeCloudAddress, token_, clock.now(), "", {}, "q");
  EXPECT_EQ(request.system, "Fetched.");
  EXPECT_EQ(request.max_tokens, 500u);
  EXPECT_FLOAT_EQ(request.temperature, 0.1f);
  EXPECT_EQ(request.model, std::nullopt);
}

}  // namespace
}  // namespace vantlecor
