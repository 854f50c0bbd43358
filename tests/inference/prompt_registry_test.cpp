// The prompt registry against a loopback cloud on a manual clock: when it asks, what it asks,
// and what it falls back to.
#include <gtest/gtest.h>

#include "config/cloud_address.h"
#include "inference/prompt_registry.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace vantlecor::inference {
namespace {

using std::chrono::seconds;

constexpr std::string_view kFetchFailed = "prompt fetch failed — falling back to cached or bundled default";

class PromptRegistryTest : public ::testing::Test {
 protected:
  PromptRegistryTest() {
    cloud.handle("GET", "/api/prompts/desktop-rag-synthesis", [this](const auto&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  PromptRegistry make_registry() {
    PromptRegistryOptions options;
    options.clock = &clock;
    options.resolve_base_url = [](std::string_view requested) { return std::string(requested); };
    return PromptRegistry(std::move(options));
  }
  PromptResponse ask(PromptRegistry& registry, std::optional<std::string> token = "tok") {
    return registry.get_response("desktop-rag-synthesis", cloud.url(""), token, "built-in");
  }
  std::size_t asked() { return cloud.requests().size(); }

  base::ManualClock clock;
  test::LoopbackServer cloud;
  int status = 200;
  std::string body = R"({"promptText":"from cloud","model":"m1","maxTokens":4096,"temperature":0.2})";
};

TEST_F(PromptRegistryTest, AFreshAnswerServesFiveMinutesThenIsFetchedAgain) {
  auto registry = make_registry();
  const PromptResponse first = ask(registry);
  EXPECT_EQ(first, (PromptResponse{"from cloud", "m1", 4096u, 0.2f}));
  ASSERT_EQ(asked(), 1u);
  const auto request = cloud.requests()[0];
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");

  clock.advance(seconds(299));
  EXPECT_EQ(ask(registry), first);
  EXPECT_EQ(asked(), 1u);
  clock.advance(seconds(1));
  body = R"({"promptText":"newer","extra":{"ignored":true}})";
  EXPECT_EQ(ask(registry), (PromptResponse{"newer", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(asked(), 2u);

  registry.invalidate("desktop-rag-synthesis");
  registry.invalidate("no-such-key");
  ask(registry);
  EXPECT_EQ(asked(), 3u);  // invalidated while fresh: fetched again
}

TEST_F(PromptRegistryTest, SignedOutServesWhatIsCachedOrTheDefaultSilently) {
  auto registry = make_registry();
  test::LogCapture logs;
  EXPECT_EQ(ask(registry, std::nullopt), (PromptResponse{"built-in", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(asked(), 0u);
  ask(registry);
  clock.advance(seconds(3600));
  EXPECT_EQ(ask(registry, std::nullopt).prompt_text, "from cloud");
  EXPECT_EQ(asked(), 1u);
  EXPECT_EQ(logs.count(kFetchFailed), 0);
}

TEST_F(PromptRegistryTest, AFailedFetchFallsBackAndTheDefaultIsNeverCached) {
  auto registry = make_registry();
  test::LogCapture logs;
  ask(registry);
  clock.advance(seconds(301));
  status = 500;
  EXPECT_EQ(ask(registry).prompt_text, "from cloud");  // the stale answer keeps serving
  auto warning = logs.find(kFetchFailed);
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->fields.at("prompt_key"), "desktop-rag-synthesis");
  EXPECT_EQ(warning->fields.at("error"), "prompt fetch returned HTTP 500 Internal Server Error");

  auto fresh = make_registry();
  for (const std::string bad : {R"({"promptText":"x","maxTokens":-1})", R"({"promptText":"x","maxTokens":5000000000})",
                                R"({"promptText":"x","maxTokens":1.5})", R"({"model":"m"})",
                                R"({"promptText":"x","promptText":"y"})", R"({"promptText":"x"} tail)"}) {
    SCOPED_TRACE(bad);
    status = 200;
    body = bad;
    const std::size_t before = asked();
    EXPECT_EQ(ask(fresh).prompt_text, "built-in");
    EXPECT_EQ(ask(fresh).prompt_text, "built-in");
    EXPECT_EQ(asked(), before + 2);  // the default was not cached: asked both times
  }
}

TEST_F(PromptRegistryTest, TheAddressIsOneSlashAndOneSegment) {
  auto registry = make_registry();
  cloud.fallback(
      [](const auto&, httplib::Response& res) { res.set_content(R"({"promptText":"any"})", "application/json"); });
  registry.get_response("desktop-rag-synthesis", cloud.url("") + "///", "tok", "d");
  registry.get_response("../auth/me?x=1", cloud.url(""), "tok", "d");
  const auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/prompts/desktop-rag-synthesis");
  EXPECT_EQ(requests[1].target, "/api/prompts/%2E%2E%2Fauth%2Fme%3Fx%3D1");
}

TEST(PromptRegistryAllowlist, TheSessionGoesOnlyToAnAllowedAddress) {
  // This run's own address stays on this machine; the address asked for is not on the list.
  ASSERT_TRUE(config::set_api_base_url_override("http://127.0.0.1:5000"));
  test::LoopbackServer elsewhere;
  PromptRegistry registry;  // the program's allowlist
  const auto got = registry.get_response("k", elsewhere.url(""), "secret-token", "built-in");
  config::clear_api_base_url_override();
  EXPECT_EQ(got.prompt_text, "built-in");
  EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
}  // namespace vantlecor::inference
