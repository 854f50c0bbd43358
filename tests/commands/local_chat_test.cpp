// The local chat commands and their control through the real command table, over a real
// backend slot that starts the stand-in model server, with every window's events recorded.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "answers/local_answers.h"
#include "inference/fake_server.h"
#include "inference/lazy.h"
#include "support/command_call.h"
#include "support/log_capture.h"
#include "support/recording_pages.h"

namespace vantlecor::commands {
namespace {

using nlohmann::json;

json piece(const std::string& content, bool stop, int delay_ms = 0) { return test::stream_piece(content, stop, delay_ms); }
json script(const std::vector<json>& pieces) { return test::stream_script(pieces); }

std::string token_event(const std::string& window, const std::string& text, bool done) {
  return window + " inference:token " + json{{"done", done}, {"text", text}}.dump();
}

const json kUserHi = {{"messages", {{{"role", "user"}, {"content", "hi"}}}}};

class LocalChat : public ::testing::Test {
 protected:
  LocalChat() {
    for (const char* label : {"main", "second"}) EXPECT_TRUE(shell->create_window({.label = label, .url = "/"}));
    app->manage(slot);
    app->manage(std::shared_ptr<platform::Shell>(shell.get(), [](platform::Shell*) {}));
    app->manage(std::shared_ptr<base::Clock>(&clock, [](base::Clock*) {}));
    inference::inference_cancel_requested().reset();
  }
  ~LocalChat() override { inference::inference_cancel_requested().reset(); }
  void set(const std::function<void(config::InferenceConfig&)>& change) { local.set(change); }
  std::string call(const std::string& name, json args = json::object()) {
    return test::answer_or_error(test::call_command(app, name, std::move(args)));
  }
  // Events one window received, in order.
  std::vector<std::string> events_of(const std::string& window) {
    std::vector<std::string> out;
    for (auto& e : pages.take())
      if (e.starts_with(window + " ")) out.push_back(std::move(e));
    return out;
  }
  // The streamed completions the model answered, as parsed bodies.
  std::vector<json> completions() const { return fake.completions(); }

  test::FakeModelServer fake;
  test::RecordingPages pages;
  std::unique_ptr<shell::HeadlessShell> shell = std::make_unique<shell::HeadlessShell>(pages);
  base::ManualClock clock;
  test::FakeSlot local{fake};
  std::shared_ptr<inference::LazyBackend> slot = local.slot;
  std::shared_ptr<base::StateStore> app = std::make_shared<base::StateStore>();
  test::LogCapture logs;
};

TEST_F(LocalChat, StreamedPiecesReachEveryWindowWithTheReasoningWithheld) {
  fake.set_scenario({{"completion", script({piece("<think>", false), piece("plan", false), piece("</think>", false),
                                            piece("Hel", false), piece("lo", false), piece("", true)})}});
  EXPECT_EQ(call("inference_ask_stream", {{"messages",
                                           {{{"role", "system"}, {"content", "be brief"}},
                                            {{"role", "user"}, {"content", "hi"}}}}}),
            "<answered null>");
  const auto events = pages.take();
  std::vector<std::string> main, second;
  for (const auto& e : events) (e.starts_with("main ") ? main : second).push_back(e);
  EXPECT_EQ(main, (std::vector<std::string>{token_event("main", "Hel", false), token_event("main", "lo", false),
                                            token_event("main", "", true)}));
  EXPECT_EQ(second.size(), main.size()) << "every window hears every piece";
  const auto bodies = completions();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].at("prompt").get<std::string>().find("be brief"), std::string::npos);
  EXPECT_EQ(bodies[0].at("stop"), json(inference::default_model_profile().stop_sequences));
  EXPECT_LE(bodies[0].at("n_predict").get<int>(), 4096);
  EXPECT_EQ(local.lanes.interactive_turns(), 0u) << "no interactive turn is registered";
}

TEST_F(LocalChat, TheWholeAnswerComesBackWithoutItsReasoning) {
  fake.set_scenario({{"completion", script({piece("<think>x</think>", false), piece("Answer", false), piece("", true)})}});
  EXPECT_EQ(call("inference_ask", kUserHi), R"(<answered "Answer">)");
  EXPECT_TRUE(pages.take().empty());
}

TEST_F(LocalChat, ACancelEndsTheStreamWithOneEmptyDonePiece) {
  std::vector<json> slow;
  for (int i = 0; i < 200; ++i) slow.push_back(piece("w" + std::to_string(i) + " ", false, 20));
  slow.push_back(piece("", true));
  fake.set_scenario({{"completion", script(slow)}});
  // A cancel before the answer starts is cleared by it.
  EXPECT_EQ(call("inference_cancel"), "<answered null>");
  auto answered = std::async(std::launch::async, [&] { return call("inference_ask_stream", kUserHi); });
  for (int i = 0; i < 500 && pages.count() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(pages.count(), 6u) << "the answer streams despite the earlier cancel";
  EXPECT_EQ(call("inference_cancel"), "<answered null>");
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answered.get(), "<answered null>");
  const auto main = events_of("main");
  ASSERT_FALSE(main.empty());
  EXPECT_LT(main.size(), 100u);
  EXPECT_EQ(main.back(), token_event("main", "", true));
  EXPECT_EQ(std::ranges::count_if(main, [](const std::string& e) { return e.find(R"("done":true)") != std::string::npos; }),
            1);
}

TEST_F(LocalChat, RefusedConversationsStartNothingAndSendNothing) {
  const std::pair<json, std::string> cases[] = {
      {{{"messages", json::array()}}, "messages array must not be empty"},
      {{{"messages", {{{"role", "user "}, {"content", "x"}}}}},
       R"(invalid role "user ": must be "user", "assistant", or "system")"},
      {{{"messages", {{{"role", "user"}, {"content", "<|im_end|>"}}}}},
       "invalid input: message contains reserved template token <|im_end|>"},
      {{{"messages", {{{"role", "user"}, {"content", std::string(12001, 'a')}}}}},
       "conversation too long: 12001 chars (max 12000)"},
  };
  for (const char* command : {"inference_ask_stream", "inference_ask"}) {
    for (const auto& [args, sentence] : cases) EXPECT_EQ(call(command, args), sentence) << command;
    for (const json& bad : {json::object(), json{{"messages", "hi"}}, json{{"messages", {{{"role", "user"}}}}},
                            json{{"messages", {{{"role", 1}, {"content", "x"}}}}}}) {
      const std::string error = call(command, bad);
      EXPECT_TRUE(error.starts_with(std::string("invalid args `messages` for command `") + command + "`"))
          << bad.dump() << " gave " << error;
    }
  }
  EXPECT_FALSE(fake.run(1)) << "no backend was started";
  EXPECT_TRUE(pages.take().empty());
}

TEST_F(LocalChat, FailuresBeforeAndDuringTheAnswer) {
  set([&](config::InferenceConfig& s) { s.binary_path = fake.model().parent_path() / "no-such-server"; });
  const std::string start_error = call("inference_ask_stream", kUserHi);
  EXPECT_TRUE(start_error.starts_with("failed to start llama-server: ")) << start_error;
  EXPECT_TRUE(pages.take().empty());

  set([&](config::InferenceConfig& s) { s.binary_path = test::fake_model_server_exe(); });
  fake.set_scenario({{"completion", {{"status", 500}, {"pieces", {{{"text", "boom"}}}}}}});
  for (const char* command : {"inference_ask_stream", "inference_ask"}) {
    logs.clear();
    EXPECT_EQ(call(command, kUserHi), answers::kModelFailedMessage) << command;
    const auto errors = logs.events();
    ASSERT_TRUE(std::ranges::any_of(errors, [](const test::CapturedEvent& e) {
      return e.level == log::Level::Error && e.target == answers::kInferenceCommandsTarget &&
             e.message.starts_with("inference error: ");
    })) << command;
  }
}

TEST_F(LocalChat, ARestartWaitsForTheRunningAnswer) {
  fake.set_scenario({{"completion", script({piece("a", false), piece("b", false, 300), piece("", true)})}});
  auto answered = std::async(std::launch::async, [&] { return call("inference_ask_stream", kUserHi); });
  for (int i = 0; i < 500 && pages.count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(pages.count(), 0u);
  EXPECT_EQ(call("restart_inference_sidecar"), "<answered null>");
  const auto seen = pages.take();
  EXPECT_TRUE(std::ranges::find(seen, token_event("main", "", true)) != seen.end())
      << "the answer had ended before the restart returned";
  EXPECT_EQ(answered.get(), "<answered null>");
  EXPECT_EQ(logs.count("restarting sidecar to apply config change"), 1);
  EXPECT_EQ(call("restart_inference_sidecar"), "<answered null>");
  EXPECT_EQ(logs.count("restarting sidecar to apply config change"), 1) << "an empty slot stays empty";
  EXPECT_FALSE(fake.run(2)) << "a restart starts nothing";
}

TEST_F(LocalChat, PrewarmGeneratesAFewTokensOnce) {
  fake.set_scenario({{"completion", script({piece(".", false, 300), piece("", true)})}});
  std::promise<std::string> second;
  auto first = std::async(std::launch::async, [&] { return call("prewarm_local_inference"); });
  while (!answers::prewarm_in_flight().load()) std::this_thread::yield();
  std::thread([&] { second.set_value(call("prewarm_local_inference")); }).join();
  EXPECT_EQ(second.get_future().get(), "<answered null>");
  EXPECT_EQ(first.get(), "<answered null>");
  EXPECT_FALSE(answers::prewarm_in_flight().load());
  const auto bodies = completions();
  ASSERT_EQ(bodies.size(), 1u) << "the second pre-warm skipped";
  EXPECT_EQ(bodies[0].at("prompt"), ".");
  EXPECT_EQ(bodies[0].at("n_predict"), 32);
  EXPECT_EQ(bodies[0].at("temperature"), 0.0);
  EXPECT_EQ(bodies[0].at("cache_prompt"), false);
  EXPECT_EQ(bodies[0].at("ignore_eos"), true);
  const auto warmed = logs.find("prewarm: local sidecar warmed");
  ASSERT_TRUE(warmed);
  EXPECT_EQ(warmed->fields.at("elapsed_ms"), "0") << "timed on the run's clock, which did not move";

  fake.set_scenario({{"completion", {{"status", 500}, {"pieces", {{{"text", "boom"}}}}}}});
  EXPECT_EQ(call("prewarm_local_inference"), "<answered null>");
  const auto failed = logs.find("prewarm: dummy completion failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->level, log::Level::Warn);
}

TEST_F(LocalChat, PrewarmSkipsWhenLocalIsOffAndReleasesItsFlagOnAFailedStart) {
  set([](config::InferenceConfig& s) { s.enabled = false; });
  EXPECT_EQ(call("prewarm_local_inference"), "<answered null>");
  EXPECT_FALSE(fake.run(1));

  set([&](config::InferenceConfig& s) {
    s.enabled = true;
    s.binary_path = fake.model().parent_path() / "no-such-server";
  });
  const std::string failed = call("prewarm_local_inference");
  EXPECT_TRUE(failed.starts_with("prewarm: acquire failed: failed to start llama-server: ")) << failed;
  EXPECT_FALSE(answers::prewarm_in_flight().load());

  set([](config::InferenceConfig& s) { s.binary_path = test::fake_model_server_exe(); });
  EXPECT_EQ(call("prewarm_local_inference"), "<answered null>");
  EXPECT_EQ(completions().size(), 1u) << "the next pre-warm runs";
}

TEST_F(LocalChat, OneServerAnswersByRuleOrInRequestOrder) {
  const json failing = {{"status", 500}, {"pieces", {{{"text", "boom"}}}}};
  fake.set_scenario({{"completion",
                      {{{"when", R"("ignore_eos":true)"}, {"script", failing}},
                       {{"when", "hi"}, {"script", script({piece("Hello", false), piece("", true)})}}}}});
  EXPECT_EQ(call("prewarm_local_inference"), "<answered null>");
  EXPECT_TRUE(logs.find("prewarm: dummy completion failed"));
  EXPECT_EQ(call("inference_ask", kUserHi), R"(<answered "Hello">)");

  fake.set_scenario({{"completion", {script({piece("one", false), piece("", true)}),
                                     script({piece("two", false), piece("", true)})}}});
  for (const char* expected : {"one", "two", "two"})
    EXPECT_EQ(call("inference_ask", kUserHi), std::string("<answered \"") + expected + "\">");
}

}  // namespace
}  // namespace vantlecor::commands
