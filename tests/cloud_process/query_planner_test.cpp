// The cloud query planner against the fake cloud process, reached through the allowlist with a
// real session, and its fall back to the stand-in model server: what the cloud is sent, its
// eight-second deadline driven on a manual clock, and the fallback each failure leaves.
#include <gtest/gtest.h>

#include <thread>

#include "cloud_process/fake_cloud_process.h"
#include "retrieval/planner_texts.h"
#include "retrieval/planner_world.h"
#include "support/log_capture.h"

namespace vantlecor {
namespace {

using inference::ChatRole;
using retrieval::PlannerFallback;

class CloudPlanner : public FakeCloudProcess {
 protected:
  void SetUp() override {
    FakeCloudProcess::SetUp();
    std::lock_guard lock(world.mutex);
    world.token = token_;
    world.cloud_address = std::string(kFakeCloudAddress);
  }
  const std::vector<inference::ChatMessage> question{{ChatRole::User, "When did Ana send the last invoice?"}};
  test::PlannerWorld world;
};

std::vector<test::CapturedEvent> named(const test::LogCapture& log, std::string_view message) {
  std::vector<test::CapturedEvent> out;
  for (auto& e : log.events())
    if (e.message == message) out.push_back(e);
  return out;
}

TEST_F(CloudPlanner, TheCloudPlansWithThePromptTheSchemaAndTheWrappedQuestion) {
  script("/__fake/prompts",
         {{"key", "desktop-query-planner"}, {"promptText", "Plan the question."}, {"maxTokens", 300}});
  script("/__fake/inference/chat", {{"chunks",
                                     {{{"content", R"({"intent":"recency","limit":1,)"}},
                                      {{"content", R"("semantic_subqueries":["last invoice"]})"}},
                                      {{"content", ""}, {"stop", true}}}}});
  const auto planned = world.plan(question, true);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->plan.intent, retrieval::plan::QueryIntent::Recency);
  EXPECT_EQ(planned->plan.limit, 1u);
  EXPECT_EQ(planned->fallback, PlannerFallback::None);
  EXPECT_EQ(planned->queries.back(), "last invoice");
  EXPECT_TRUE(world.completions().empty()) << "the local model is not asked";

  const auto chats = chats_when(1);
  ASSERT_EQ(chats.size(), 1u);
  const auto& body = chats[0].at("body");
  EXPECT_EQ(body.at("messages"),
            (base::Json{{{"role", "system"}, {"content", "Plan the question."}},
                        {{"role", "user"},
                         {"content",
                          "<context>\nToday is 2026-03-04 (Wednesday).\nuser: When did Ana send the last invoice?\n\n"
                          "</context>\n<question>When did Ana send the last invoice?</question>"}}}));
  EXPECT_EQ(body.at("maxTokens"), 1280) << "raised for the strict schema";
  EXPECT_EQ(body.at("temperature"), 0);
  EXPECT_EQ(body.at("promptKey"), "desktop-query-planner");
  const auto schema = retrieval::plan::planner_strict_schema();
  ASSERT_TRUE(schema);
  EXPECT_EQ(body.at("jsonSchema"), base::Json::parse(schema->dump()));
}

TEST_F(CloudPlanner, ACloudTimeOutThenALocalPlan) {
  script("/__fake/inference/chat", {{"chunks", {{{"content", R"({"intent":)"}}}}, {"stallMs", 60000}});
  world.local_reply(R"({"intent":"count"})");
  test::LogCapture log;
  auto done = world.plan_async(question, true);
  ASSERT_EQ(chats_when(1).size(), 1u);
  ASSERT_TRUE(world.clock.wait_for_sleepers(1));
  world.clock.advance(std::chrono::seconds(8));
  const auto planned = done.get();
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->plan.intent, retrieval::plan::QueryIntent::Count);
  EXPECT_EQ(planned->fallback, PlannerFallback::Device);
  const auto timed_out = named(log, "cloud query planner timed out — trying local");
  ASSERT_EQ(timed_out.size(), 1u);
  EXPECT_EQ(timed_out[0].level, log::Level::Warn);
  EXPECT_EQ(timed_out[0].fields.at("budget_s"), "8");
  const auto summary = named(log, "query plan");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].fields.at("fallback"), "device");
  // The stalled stream was closed at once, not left to its own time limit.
  std::string ended;
  for (int i = 0; i < 200 && ended != "closed by the desktop"; ++i) {
    ended = fake_state("/__fake/inference/chats")[0].value("ended", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ended, "closed by the desktop");
}

TEST_F(CloudPlanner, ACloudErrorThenALocalFailureLeavesKeywords) {
  script("/__fake/inference/chat", {{"status", 500}});
  world.local_answer({{"status", 500}, {"pieces", {{{"text", "model crashed"}}}}});
  test::LogCapture log;
  const auto planned = world.plan(question, true);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->plan, retrieval::plan::StructuredPlan::empty());
  EXPECT_EQ(planned->fallback, PlannerFallback::Keywords);
  EXPECT_EQ(planned->queries, std::vector<std::string>{"When did Ana send the last invoice?"});
  const auto failed = named(log, "cloud query planner failed — trying local");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].fields.at("error").starts_with("query planner: stream_cloud_chat failed to start: "))
      << failed[0].fields.at("error");
  EXPECT_EQ(named(log, "local query planner failed — semantic-only fallback").size(), 1u);
  EXPECT_EQ(named(log, "query plan").at(0).fields.at("fallback"), "keywords");
}

TEST_F(CloudPlanner, SignedOutOrUnpermittedNeverReachesTheCloud) {
  {
    std::lock_guard lock(world.mutex);
    world.token.clear();
  }
  world.local_reply(R"({"intent":"exists"})");
  auto planned = world.plan(question, true);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->fallback, PlannerFallback::None);
  EXPECT_EQ(planned->plan.intent, retrieval::plan::QueryIntent::Exists);
  {
    std::lock_guard lock(world.mutex);
    world.token = token_;
  }
  planned = world.plan(question, false);
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->cloud_base_url, "");
  EXPECT_EQ(fake_state("/__fake/inference/chats").size(), 0u);
}

}  // namespace
}  // namespace vantlecor
