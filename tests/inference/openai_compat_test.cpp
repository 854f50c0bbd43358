#include "inference/openai_compat.h"

#include <gtest/gtest.h>

#include "base/error_kinds.h"
#include "inference/prompt.h"
#include "inference/scripted_backend.h"
#include "support/fake_endpoint.h"
#include "support/log_capture.h"

namespace vantlecor::inference {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::FakeEndpoint;
using test::LogCapture;
using test::ScriptedResponse;

constexpr auto kEndpointPatience = 5s;

std::shared_ptr<EndpointBackend> endpoint(const std::string& base, std::chrono::milliseconds limit = 300s) {
  auto made = EndpointBackend::create(base, "local-model", default_model_profile(), 8192, limit);
  EXPECT_TRUE(made) << made.error().chain();
  return *made;
}

GenerationOptions endpoint_options(std::vector<std::string> stop = {}) {
  GenerationOptions o;
  o.stop = std::move(stop);
  o.max_tokens = 256;
  o.temperature = 0.2f;
  return o;
}

TEST(EndpointClient, SendsTheRequestItsOptionsAndFlagsMake) {
  FakeEndpoint fake;
  auto backend = endpoint(fake.base_url("/v1//"));
  EXPECT_EQ(backend->base_url(), fake.base_url("/v1"));
  ASSERT_TRUE(backend->stream_chat({{ChatRole::User, "my api_key=abcdefghijklmnop1234 please"}},
                                   std::string("Be brief."), endpoint_options({"</s>"})));
  ASSERT_TRUE(backend->stream_prompt("just this", endpoint_options()));
  const auto requests = fake.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("authorization"), "");
  EXPECT_EQ(
      requests[0].body,
      R"({"model":"local-model","messages":[{"role":"system","content":"Be brief."},)"
      R"({"role":"user","content":"my api_key=[REDACTED:KEY] please"}],"max_tokens":256,"temperature":0.2,)"
      R"("stream":true,"stop":["</s>"],"reasoning_effort":"none","chat_template_kwargs":{"enable_thinking":false}})");
  EXPECT_EQ(
      requests[1].body,
      R"({"model":"local-model","messages":[{"role":"user","content":"just this"}],"max_tokens":256,)"
      R"("temperature":0.2,"stream":true,"reasoning_effort":"none","chat_template_kwargs":{"enable_thinking":false}})");
  EXPECT_EQ(endpoint_estimate_tokens("0123456789"), 4u);
  EXPECT_EQ(endpoint_estimate_tokens(""), 0u);
  EXPECT_EQ(*backend->count_chat_tokens({}, std::nullopt), endpoint_estimate_tokens(render_chatml(std::nullopt, {})));
}

TEST(EndpointClient, ReadsEachShapeOfStream) {
  const std::string done = "data: [DONE]\n\n";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<StreamToken> tokens;
  } cases[] = {
      {"deltas then [DONE]",
       {FakeEndpoint::chunk("Hel") + FakeEndpoint::chunk("lo"), done},
       {{"Hel", false}, {"lo", false}, {"", true}}},
      {"a finish reason ends the stream though more follows",
       {FakeEndpoint::chunk("end", "stop") + FakeEndpoint::chunk("more") + done},
       {{"end", true}}},
      {"data: without its blank yields nothing and the body's end closes",
       {"data:" + FakeEndpoint::chunk("x").substr(6)},
       {{"", true}}},
      {"[DONE] with blanks around it", {"data:   [DONE]  \r\n\r\n", FakeEndpoint::chunk("never")}, {{"", true}}},
      {"events split across pieces",
       {"data: {\"choices\":[{\"de", "lta\":{\"content\":\"ab\"}}]}\n", "\n" + done},
       {{"ab", false}, {"", true}}},
      {"a character split between pieces",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"caf\xC3", "\xA9\"}}]}\n\n" + done},
       {{"caf\xC3\xA9", false}, {"", true}}},
      {"invalid UTF-8 becomes U+FFFD and the stream goes on",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"a\xFF\"}}]}\n\n", FakeEndpoint::chunk("b"), done},
       {{"a\xEF\xBF\xBD", false}, {"b", false}, {"", true}}},
      {"empty deltas, no choices, nulls and unreadable chunks are skipped",
       {FakeEndpoint::chunk(std::nullopt) + "data: {\"choices\":[]}\n\ndata: {}\n\n" +
        "data: {\"choices\":[{\"delta\":{\"content\":null},\"finish_reason\":null}]}\n\n" +
        "data: {\"choices\":null}\n\ndata: {\"choices\":[{\"delta\":null}]}\n\ndata: not json\n\n" +
        "event: x\nid: 3\n: comment\n\n" + FakeEndpoint::chunk("z", "length")},
       {{"z", true}}},
  };
  FakeEndpoint fake;
  auto backend = endpoint(fake.base_url());
  for (const auto& c : cases) {
    fake.script({FakeEndpoint::events(c.pieces, 20ms)});
    auto stream = backend->stream_prompt("p", endpoint_options());
    ASSERT_TRUE(stream) << c.name << ": " << stream.error().chain();
    EXPECT_EQ(test::read_tokens(**stream), c.tokens) << c.name;
  }
}

TEST(EndpointClient, RetriesAStreamOnceWithoutTheTuningFields) {
  FakeEndpoint fake;
  auto backend = endpoint(fake.base_url());
  fake.reject_tuning_fields(422);
  LogCapture logs;
  auto stream = backend->stream_prompt("p", endpoint_options());
  ASSERT_TRUE(stream) << stream.error().chain();
  EXPECT_EQ(test::read_tokens(**stream), (std::vector<StreamToken>{{"ok", true}}));
  auto bodies = fake.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_TRUE(bodies[0].contains("reasoning_effort"));
  EXPECT_FALSE(bodies[1].contains("reasoning_effort"));
  EXPECT_FALSE(bodies[1].contains("chat_template_kwargs"));
  EXPECT_EQ(logs.count("inference endpoint rejected the request with tuning fields \u2014 retrying without them"), 1);

  fake.reject_tuning_fields(0);
  fake.script({FakeEndpoint::status(422, "bad"), FakeEndpoint::status(422, std::string(500, 'e'))});
  auto failed = backend->stream_prompt("p", endpoint_options());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "inference endpoint returned 422 Unprocessable Entity: " + std::string(400, 'e'));
  EXPECT_EQ(fake.bodies().size(), 4u);
}

TEST(EndpointClient, ConstrainedCallsFindTheJsonObjectAndFallBackFromJsonMode) {
  FakeEndpoint fake;
  auto backend = endpoint(fake.base_url());
  fake.script({FakeEndpoint::whole("<think>plan {x}</think>Here it is: {\"a\": [1, 2]} done")});
  EXPECT_EQ(*backend->complete_constrained("p", "grammar ignored", endpoint_options()), "{\"a\": [1, 2]}");
  auto first = fake.bodies().back();
  EXPECT_EQ(first["stream"], false);
  EXPECT_EQ(first["response_format"], ordered_json({{"type", "json_object"}}));
  EXPECT_EQ(
      first["messages"][0],
      ordered_json({{"role", "system"}, {"content", "Respond with a single valid JSON object and nothing else."}}));

  LogCapture logs;
  fake.script({FakeEndpoint::whole("{\"a\":1} and {\"b\":2}")});
  auto failed = backend->chat_constrained({{ChatRole::User, "q"}}, std::string("Sys"), "g", endpoint_options());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(),
            "inference endpoint did not return valid JSON after 2 attempts (got: {\"a\":1} and {\"b\":2})");
  EXPECT_EQ(logs.count("inference endpoint returned unparseable JSON for a constrained call"), 2);
  EXPECT_EQ(fake.bodies().back()["messages"][0]["content"],
            "Sys\n\nRespond with a single valid JSON object and nothing else.");

  fake.script({});
  fake.reject_json_mode(400);
  fake.script({FakeEndpoint::whole("{\"ok\":true}")});
  const std::size_t before = fake.bodies().size();
  EXPECT_EQ(*backend->complete_constrained("p", "", endpoint_options()), "{\"ok\":true}");
  auto bodies = fake.bodies();
  ASSERT_EQ(bodies.size(), before + 2);
  EXPECT_FALSE(bodies.back().contains("response_format"));
  EXPECT_TRUE(bodies.back().contains("reasoning_effort"));

  fake.reject_json_mode(0);
  fake.script({FakeEndpoint::status(400, "nope")});
  auto rejected = backend->complete_constrained("p", "", endpoint_options());
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().chain(), "inference endpoint returned 400 Bad Request: nope");

  fake.script({FakeEndpoint::status(200, "{\"choices\":null}")});
  auto unreadable = backend->complete_constrained("p", "", endpoint_options());
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().chain().starts_with("inference endpoint returned a response we could not read: "));
}

// A private endpoint must not forward prompts elsewhere: a redirect is an error, not followed.
TEST(EndpointClient, ARedirectIsAnErrorAndIsNotFollowed) {
  FakeEndpoint elsewhere;
  FakeEndpoint fake;
  auto backend = endpoint(fake.base_url());
  ScriptedResponse moved = FakeEndpoint::status(302, "moved");
  moved.headers = {{"Location", elsewhere.base_url("/v1/chat/completions")}};
  fake.script({moved});
  auto stream = backend->stream_prompt("secret prompt", endpoint_options());
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().chain(), "inference endpoint returned 302 Found: moved");
  auto whole = backend->complete_constrained("secret prompt", "", endpoint_options());
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().chain(), "inference endpoint returned 302 Found: moved");
  EXPECT_TRUE(elsewhere.server().requests().empty());
}

TEST(EndpointClient, AHostileOrAbsentServerGivesAnErrorNeverAHang) {
  FakeEndpoint fake;
  auto backend = endpoint(fake.base_url(), 2s);
  std::vector<std::string> junk(400, std::string(1000, 'j') + "\n");
  fake.script({FakeEndpoint::events(junk, 20ms)});
  const auto start = std::chrono::steady_clock::now();
  auto stream = backend->stream_prompt("p", endpoint_options());
  ASSERT_TRUE(stream);
  auto item = (*stream)->next();
  ASSERT_FALSE(item);
  EXPECT_TRUE(item.error().chain().starts_with("inference stream read error: operation timed out"))
      << item.error().chain();
  EXPECT_EQ(item.error().kind, base::kHttpTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kEndpointPatience);
  EXPECT_TRUE(fake.server().wait_for_early_closes(1, kEndpointPatience));

  ScriptedResponse endless_line;
  endless_line.pieces = {{"data: ", {}}, {std::string(17 * 1024 * 1024, 'x'), {}}};
  fake.script({endless_line});
  auto long_line = endpoint(fake.base_url())->stream_prompt("p", endpoint_options());
  ASSERT_TRUE(long_line);
  auto failed = (*long_line)->next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "inference stream read error: event line longer than 16 MiB");

  const int port = test::ScriptedHttpServer([](const test::ScriptedRequest&) { return ScriptedResponse{}; }).port();
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  auto refused = endpoint(nowhere)->stream_prompt("p", endpoint_options());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().chain().starts_with("no response from the inference endpoint at " + nowhere +
                                                  "/chat/completions: "))
      << refused.error().chain();
}

TEST(EndpointClient, ADroppedStreamClosesTheConnection) {
  FakeEndpoint fake;
  auto backend = endpoint(fake.base_url());
  ScriptedResponse stalls = FakeEndpoint::events({FakeEndpoint::chunk("a")});
  stalls.pieces.push_back({"", 30s});
  fake.script({stalls});
  {
    auto stream = backend->stream_prompt("p", endpoint_options());
    ASSERT_TRUE(stream);
    EXPECT_EQ((*(*stream)->next())->text, "a");
  }
  EXPECT_TRUE(fake.server().wait_for_early_closes(1, kEndpointPatience));
}

}  // namespace
}  // namespace vantlecor::inference
