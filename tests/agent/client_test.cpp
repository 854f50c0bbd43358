// One agent turn as it leaves for the cloud (address, headers, body with its key order and
// redaction) and every failure before the stream as the sentence the user reads.
#include "agent/client.h"

#include <gtest/gtest.h>

#include "agent_cloud.h"
#include "net/http_client.h"
#include "support/loopback_server.h"

namespace vantlecor::agent {
namespace {

using namespace std::chrono_literals;
using testing::AgentCloud;

constexpr const char* kSecret = "ghp_0123456789abcdefghijABCDEFGHIJ012345";

TEST(AgentChatBody, KeysInDeclaredOrderAbsentValuesNullContentsRedacted) {
  AgentChatRequest bare{.max_tokens = 4096, .temperature = 0.7f};
  EXPECT_EQ(agent_chat_body(bare), R"({"messages":[],"tools":null,"maxTokens":4096,"temperature":0.7})");

  AgentChatRequest full;
  full.messages = {
      {"system", "be brief", std::nullopt, std::nullopt},
      {"user", std::string("my key ") + kSecret, std::nullopt, std::nullopt},
      {"assistant", std::nullopt, std::nullopt, std::vector<AgentToolCall>{{"c1", "search_messages", R"({"q":"é"})"}}},
      {"tool", "{\"count\":0}", "c1", std::nullopt},
  };
  full.tools = std::vector<base::Json>{base::Json::parse(R"({"type":"function","function":{"name":"t"}})")};
  full.max_tokens = 10;
  full.temperature = 0.2f;
  full.feature = "TaskRun";
  EXPECT_EQ(agent_chat_body(full),
            R"({"messages":[{"role":"system","content":"be brief","toolCallId":null,"toolCalls":null},)"
            R"({"role":"user","content":"my key [REDACTED:TOKEN]","toolCallId":null,"toolCalls":null},)"
            R"({"role":"assistant","content":null,"toolCallId":null,"toolCalls":[{"id":"c1","type":"function",)"
            R"("function":{"name":"search_messages","arguments":"{\"q\":\"é\"}"}}]},)"
            R"({"role":"tool","content":"{\"count\":0}","toolCallId":"c1","toolCalls":null}],)"
            R"("tools":[{"function":{"name":"t"},"type":"function"}],"maxTokens":10,"temperature":0.2,)"
            R"("feature":"TaskRun"})");
}

TEST(AgentChatRequest, GoesToOnePathUnderTheBaseWithItsHeaders) {
  for (const char* slashes : {"", "/", "///"}) {
    SCOPED_TRACE(slashes);
    AgentCloud cloud;
    inference::CloudCallOptions options = cloud.options();
    options.resolve_base_url = [&](std::string_view requested) { return std::string(requested); };
    auto stream = agent_chat_request({}, cloud.url() + slashes, "tok-1", options);
    ASSERT_TRUE(stream) << stream.error().chain();
    const auto sent = cloud.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/api/agent/chat");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("accept"), "text/event-stream");
    EXPECT_EQ(sent.header("x-vantlecor-client"), "desktop");
  }
}

TEST(AgentChatRequest, TheTokenGoesOnlyWhereTheAllowlistSays) {
  // No resolver of the test's own: an address off the allowlist is replaced by the built-in one,
  // so the loopback server never sees the token.
  AgentCloud cloud;
  inference::CloudCallOptions options{.timeout = 2s};
  options.make_client = [](std::chrono::milliseconds) {
    net::HttpClientOptions o;
    o.total_timeout = 2s;
    o.connect_timeout = 2s;
    o.allow_https = false;  // the built-in address is https: refused before anything is sent
    return net::HttpClient::create(std::move(o));
  };
  EXPECT_FALSE(agent_chat_request({}, cloud.url(), "tok", options));
  EXPECT_TRUE(cloud.requests().empty());
}

TEST(AgentChatRequest, ReturnsOnTheHeadBeforeAnyEventIsRead) {
  AgentCloud cloud;
  test::ScriptedResponse answer;
  answer.pieces = {{testing::sse_block(testing::content_event("late")), 30s}};
  cloud.push(answer);
  auto stream = agent_chat_request({}, cloud.url(), "tok", cloud.options());
  ASSERT_TRUE(stream);
  EXPECT_EQ(cloud.server().body_bytes_written(), 0u);
}

TEST(AgentChatRequest, EveryRefusalIsOneSentence) {
  struct Case {
    int status;
    std::string body;
    std::string_view sentence;
  };
  const Case cases[] = {
      {401, R"({"message":"token expired"})", kAgentSessionExpiredMessage},
      {403, R"({"message":"Cloud AI isn't on your plan."})", kAgentSessionExpiredMessage},
      {429, R"({"message":"slow down"})", kAgentQuotaMessage},
      {500, "oops", kAgentServiceMessage},
      {503, R"({"message":"maintenance"})", kAgentServiceMessage},
      {404, R"({"message":"model unavailable"})", "model unavailable"},
      {404, R"({"message":" model unavailable "})", " model unavailable "},
      {404, R"({"message":"   "})", kAgentRequestFailedMessage},
      {404, R"({"message":7})", kAgentRequestFailedMessage},
      {404, "<html>not found</html>", kAgentRequestFailedMessage},
      {400, "", kAgentRequestFailedMessage},
  };
  AgentCloud cloud;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    cloud.push(testing::refusal(c.status, c.body));
    auto stream = agent_chat_request({}, cloud.url(), "tok", cloud.options());
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message, c.sentence);
  }
}

TEST(AgentChatRequest, SendFailuresReadAsOfflineOrUnreachable) {
  inference::CloudCallOptions refused{.timeout = 5s};
  refused.resolve_base_url = [](std::string_view) {
    return "http://127.0.0.1:" + std::to_string(test::unused_loopback_port());
  };
  test::SilentListener silent;
  inference::CloudCallOptions silent_options{.timeout = 300ms};
  silent_options.resolve_base_url = [&](std::string_view) { return silent.url(); };
  inference::CloudCallOptions unsendable{.timeout = 5s};
  unsendable.resolve_base_url = [](std::string_view) { return std::string("https://127.0.0.1:9"); };
  unsendable.make_client = [](std::chrono::milliseconds) {
    net::HttpClientOptions o;
    o.allow_https = false;
    return net::HttpClient::create(std::move(o));
  };
  const std::pair<const inference::CloudCallOptions*, std::string_view> cases[] = {
      {&refused, kAgentOfflineMessage},
      {&silent_options, kAgentOfflineMessage},
      {&unsendable, kAgentUnreachableMessage},
  };
  for (const auto& [options, sentence] : cases) {
    SCOPED_TRACE(sentence);
    auto stream = agent_chat_request({}, "http://localhost:5000", "tok", *options);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message, sentence);
  }
}

}  // namespace
}  // namespace vantlecor::agent
