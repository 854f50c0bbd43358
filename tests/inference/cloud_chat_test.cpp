// The cloud chat against a loopback cloud played byte for byte: the request as it leaves, the
// refusals as the user reads them, the quota reports, the size the cloud accepts, and the
// streamed answer (its lines, its characters, its end, and a reader that goes away).
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <variant>

#include "base/clock.h"
#include "config/cloud_ai.h"
#include "inference/cloud.h"
#include "net/cloud_request.h"
#include "net/http_client.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/recording_quota_host.h"
#include "support/scripted_http_server.h"
#include "tier_limit/tier_limit.h"

namespace vantlecor::inference {
namespace {

using namespace std::chrono_literals;
using test::ScriptedHttpServer;
using test::ScriptedRequest;
using test::ScriptedResponse;

constexpr auto kCloudChatPatience = 5s;
constexpr std::string_view kCloudChatTestTarget = "vantlecor_desktop_lib::inference::chat";

using CloudQuotaHost = test::RecordingQuotaHost;

std::string cloud_data_line(std::string_view content, bool stop) {
  return "data: " + base::compact(base::Json{{"content", content}, {"stop", stop}}) + "\n";
}

// One chunk, or the text of an error item.
using CloudItem = std::variant<CloudStreamChunk, std::string>;

// What a read gave: a chunk, the end (none), or an error's text.
std::variant<std::optional<CloudStreamChunk>, std::string> read_cloud(CloudChatStream& stream,
                                                                      std::stop_token stop = {}) {
  auto next = stream.next(std::move(stop));
  if (!next) return next.error().message;
  return *next;
}
using CloudRead = std::variant<std::optional<CloudStreamChunk>, std::string>;
const CloudRead kCloudEnd = std::optional<CloudStreamChunk>();

std::vector<CloudItem> drain_cloud(CloudChatStream& stream) {
  std::vector<CloudItem> items;
  for (;;) {
    auto next = stream.next();
    if (!next) {
      items.emplace_back(next.error().message);
      EXPECT_EQ(read_cloud(stream), kCloudEnd) << "the stream goes on after an error";
      return items;
    }
    if (!*next) return items;
    items.emplace_back(std::move(**next));
  }
}

class CloudChat : public ::testing::Test {
 protected:
  CloudChat() {
    config::CLOUD_AI_ENABLED = true;
    cloud_max_content_chars = 0;
    quota.install(host);
  }
  ~CloudChat() override {
    config::CLOUD_AI_ENABLED = false;
    cloud_max_content_chars = 0;
  }

  CloudCallOptions options(std::chrono::milliseconds timeout = kCloudChatTimeout) {
    CloudCallOptions o{.timeout = timeout};
    o.resolve_base_url = [](std::string_view requested) { return std::string(requested); };
    o.tier_limits = &quota;
    return o;
  }
  static CloudChatInputs inputs(std::string base_url) {
    CloudChatInputs in;
    in.messages = {{"user", "hello"}};
    in.base_url = std::move(base_url);
    in.session_token = "tok";
    in.max_tokens = 256;
    in.temperature = 0.2f;
    return in;
  }
  // The server's answer to every request: the status, headers and body pieces of `next`.
  ScriptedHttpServer& server() {
    if (!server_) server_ = std::make_unique<ScriptedHttpServer>([this](const ScriptedRequest&) { return next; });
    return *server_;
  }

  base::ManualClock clock;
  tier_limit::TierLimits quota{clock};
  std::shared_ptr<CloudQuotaHost> host = std::make_shared<CloudQuotaHost>();
  ScriptedResponse next;
  std::unique_ptr<ScriptedHttpServer> server_;
};

TEST(CloudChatBody, MembersInOrderAbsentOnesLeftOutFloatsShortest) {
  const std::string secret = "ghp_0123456789abcdefghijABCDEFGHIJ012345";
  CloudChatInputs all;
  all.messages = {{"system", "be brief"}, {"user", "my token " + secret}};
  all.max_tokens = 512;
  all.temperature = 0.7f;
  all.frequency_penalty = 0.1f;
  all.feature = "ActivityDistill";
  all.model = "m-1";
  all.prompt_key = "distill";
  CloudChatInputs bare;
  bare.max_tokens = 0;
  bare.temperature = 0.2f;
  CloudChatInputs not_finite = bare;
  not_finite.temperature = std::nanf("");
  not_finite.frequency_penalty = INFINITY;

  struct Case {
    const CloudChatInputs* in;
    std::optional<base::OrderedJson> schema;
    std::string expected;
  };
  const Case cases[] = {
      {&bare, std::nullopt, R"({"messages":[],"maxTokens":0,"temperature":0.2})"},
      {&not_finite, std::nullopt, R"({"messages":[],"maxTokens":0,"temperature":null,"frequencyPenalty":null})"},
      {&all, base::OrderedJson::parse(R"({"type": "object", "required": ["a"]})"),
       R"({"messages":[{"role":"system","content":"be brief"},{"role":"user","content":"my token [REDACTED:TOKEN]"}],)"
       R"("maxTokens":512,"temperature":0.7,"frequencyPenalty":0.1,"feature":"ActivityDistill","model":"m-1",)"
       R"("promptKey":"distill","jsonSchema":{"type":"object","required":["a"]}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(cloud_chat_body(*c.in, c.schema), c.expected);
  }
}

TEST(CloudChatRules, TheTooLongRuleAndTheNumberAfterMax) {
  EXPECT_TRUE(message_says_too_long("Request TOO LONG (Max 80000)"));
  EXPECT_FALSE(message_says_too_long("too long"));
  EXPECT_FALSE(message_says_too_long("max 3, toolong"));
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"Content too long: 91234 characters, max 80000 allowed", 80000},
      {"too long, MAX: 0", 0},
      {"too long, max allowed is unknown", std::nullopt},
      {"too long, no limit named 5", std::nullopt},
      {"too long, max 18446744073709551615", 18446744073709551615ull},
      {"too long, max 18446744073709551616", std::nullopt},
  };
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(max_number_after_keyword(message), expected);
  }
}

TEST(CloudStreamChunkReader, StrictAboutWhatItNeedsLenientAboutTheRest) {
  EXPECT_EQ(parse_cloud_stream_chunk(R"({"content":"a","stop":false,"extra":[1]})"), (CloudStreamChunk{"a", false}));
  EXPECT_EQ(parse_cloud_stream_chunk(R"( {"stop":true,"content":""} )"), (CloudStreamChunk{"", true}));
  // The cloud's own compact form and the same chunk written otherwise read alike.
  for (const char* same : {R"({"content":"a \u00e9\"b","stop":true})", "\t{\"content\":\"a é\\\"b\",\"stop\":true}\r\n",
                           R"({ "content" : "a é\"b" , "stop" : true })", R"({"stop":true,"content":"a é\"b"})"}) {
    EXPECT_EQ(parse_cloud_stream_chunk(same), (CloudStreamChunk{"a é\"b", true})) << same;
  }
  for (const char* bad :
       {"{\"content\":\"a\tb\",\"stop\":true}", "{\"content\":\"a\xff\",\"stop\":true}",
        R"({"content":"a","stop":true}})", R"({"content":"a","stop":true,})", R"({"content":"a","stop":tru})"}) {
    EXPECT_FALSE(parse_cloud_stream_chunk(bad)) << bad;
  }
  // Members of an unknown member are not the chunk's own.
  EXPECT_EQ(
      parse_cloud_stream_chunk(R"({"meta":{"content":"x","stop":1,"n":[{"stop":true}]},"content":"a","stop":false})"),
      (CloudStreamChunk{"a", false}));
  for (const char* bad :
       {R"({"meta":{"content":"x"},"stop":true})", R"({"meta":{"k":1,"k":2},"content":"a","stop":true})",
        R"({"content":null,"stop":true})", R"({"content":["a"],"stop":true})", R"("a")", "null"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_cloud_stream_chunk(bad));
  }
  for (const char* bad :
       {R"({"content":"a"})", R"({"stop":true})", R"({"content":1,"stop":true})", R"({"content":"a","stop":"true"})",
        R"({"content":"a","stop":true} x)", R"({"content":"a","content":"b","stop":true})", R"(["a"])", "not json"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_cloud_stream_chunk(bad));
  }
}

TEST_F(CloudChat, TheRequestAsItLeaves) {
  next.pieces = {{cloud_data_line("hi", true)}};
  CloudChatInputs in = inputs(server().url("") + "//");
  in.messages = {{"user", "key ghp_0123456789abcdefghijABCDEFGHIJ012345"}};
  in.prompt_key = "chat";
  auto stream = stream_cloud_chat(in, base::OrderedJson{{"type", "string"}}, options());
  ASSERT_TRUE(stream) << stream.error().chain();
  EXPECT_EQ(drain_cloud(**stream), (std::vector<CloudItem>{CloudStreamChunk{"hi", true}}));

  ASSERT_EQ(server().requests().size(), 1u);
  const ScriptedRequest sent = server().requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/api/inference/chat");
  EXPECT_EQ(sent.header("authorization"), "Bearer tok");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("x-vantlecor-client"), "desktop");
  std::vector<std::string> ours;
  for (const std::string& name : sent.header_names)
    if (name == "Authorization" || name == "Content-Type" || name == "X-Vantlecor-Client") ours.push_back(name);
  EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Content-Type", "X-Vantlecor-Client"}));
  EXPECT_EQ(sent.body, R"({"messages":[{"role":"user","content":"key [REDACTED:TOKEN]"}],"maxTokens":256,)"
                       R"("temperature":0.2,"promptKey":"chat","jsonSchema":{"type":"string"}})");

  // The features' chat never sends a schema.
  ASSERT_TRUE(cloud_chat(inputs(server().url("")), options()));
  ASSERT_EQ(server().requests().size(), 2u);
  EXPECT_EQ(server().requests()[1].body, R"({"messages":[{"role":"user","content":"hello"}],"maxTokens":256,)"
                                         R"("temperature":0.2})");
}

TEST_F(CloudChat, RefusalsAsTheUserReadsThemAndTheQuotaTheyMark) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    CloudError expected;
    std::string marked;  // the quota announced as exhausted, if any
  };
  using K = CloudErrorKind;
  const std::string rejected = "The chat request was rejected.";
  const std::string our_side = "Vantlecor had a problem on our side. Please try again.";
  const std::vector<Case> cases = {
      {429,
       {{"X-Limit-Reason", "credits"}},
       "",
       {K::RateLimited, "You've used this month's cloud allowance — you can switch to the local model in Settings."},
       "DesktopInference"},
      {429,
       {{"X-Limit-Reason", "credits"}, {"X-Usage-Metric", "QuilloraDrafts"}},
       "",
       {K::RateLimited,
        "You've used this month's cloud allowance. Quillora needs Cloud AI, so it can't fall back to the local model."},
       "QuilloraDrafts"},
      {429,
       {{"X-Limit-Reason", "credits"}, {"X-Usage-Metric", "BrainstormTurns"}},
       "",
       {K::RateLimited,
        "You've used this month's cloud allowance. Brainstorm needs Cloud AI and has no on-device mode."},
       "BrainstormTurns"},
      {429,
       {{"X-Limit-Reason", "credits"}, {"X-Usage-Metric", "Meetings"}},
       "",
       {K::RateLimited,
        "You've used this month's cloud allowance for this feature — running on-device until it resets."},
       "Meetings"},
      {429,
       {},
       "",
       {K::RateLimited,
        "You've reached the cloud chat limit for now — try again later, or switch to the local model in Settings."},
       "DesktopInference"},
      {429,
       {{"X-Limit-Reason", "rolling"}, {"X-Usage-Metric", "QuilloraDrafts"}},
       "",
       {K::RateLimited,
        "You've used your Quillora drafts. Quillora needs Cloud AI, so it can't fall back to the local model — the "
        "allowance frees up as the last 24 hours roll past."},
       "QuilloraDrafts"},
      {429,
       {{"X-Limit-Reason", "Credits"}, {"X-Usage-Metric", "Meetings"}},
       "",
       {K::RateLimited, "You've reached today's cloud limit for this feature — running on-device until it resets."},
       "Meetings"},
      {401, {}, R"({"message":"expired"})", {K::Auth, "Your session expired — please sign in again."}, ""},
      {400,
       {},
       R"({"message":"Prompt too long: 91234 chars, max 80000"})",
       {K::TooLarge, "Prompt too long: 91234 chars, max 80000"},
       ""},
      {400, {}, R"({"message":"   "})", {K::Other, rejected}, ""},
      {400, {}, "too long, max 5", {K::Other, rejected}, ""},
      {403, {}, R"({"message":" Not on your plan "})", {K::Other, " Not on your plan "}, ""},
      {403, {}, R"({"message":"too long, max 5"})", {K::Other, "too long, max 5"}, ""},
      {404, {}, R"({"message":42})", {K::Other, rejected}, ""},
      {500, {}, R"({"message":"db down"})", {K::Other, our_side}, ""},
      {503, {}, "", {K::Other, our_side}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.expected.message);
    next = {};
    next.status = c.status;
    next.headers = c.headers;
    next.pieces = {{c.body}};
    test::LogCapture logs;
    auto answer = cloud_chat(inputs(server().url("")), options());
    ASSERT_FALSE(answer);
    EXPECT_EQ(cloud_error_of(answer.error()), c.expected);
    EXPECT_EQ(host->take(), c.marked.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"tier-limit-reached " + c.marked});
    quota.cleared(c.marked);  // the next row starts from a usable quota
    host->take();
    const auto warning = logs.find("cloud chat: non-2xx response");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->target, kCloudChatTestTarget);
    EXPECT_EQ(warning->fields.at("status"), std::to_string(c.status));
    EXPECT_EQ(warning->fields.at("prompt_key"), "<none>");
    EXPECT_EQ(warning->fields.at("metric"), c.marked.empty() ? "DesktopInference" : c.marked);
    EXPECT_EQ(warning->fields.at("body"), c.body);
  }
  EXPECT_EQ(cloud_max_content_chars.load(), 80000u);
}

TEST_F(CloudChat, ARefusalsWarningCarriesAtMost256BytesOfItsBodyRedacted) {
  // A server that echoes the request back puts the user's secrets into its error body.
  const std::string key = "AKIAIOSFODNN7EXAMPLE";
  next = {};
  next.status = 500;
  next.pieces = {{"echo: aws " + key + " " + std::string(600, 'x') + " tail-marker"}};
  test::LogCapture logs;
  ASSERT_FALSE(cloud_chat(inputs(server().url("")), options()));
  const auto warning = logs.find("cloud chat: non-2xx response");
  ASSERT_TRUE(warning);
  const std::string& body = warning->fields.at("body");
  EXPECT_LE(body.size(), 256u);
  EXPECT_TRUE(body.starts_with("echo: aws [REDACTED:TOKEN] xxx")) << body;
  EXPECT_EQ(body.find(key), std::string::npos);
  EXPECT_EQ(body.find("tail-marker"), std::string::npos);
}

TEST(CloudBodyForLog, CutsOnACharacterAfterRedactingAndMendsIllFormedBytes) {
  struct Case {
    std::string body;
    std::string logged;
  };
  const Case cases[] = {
      {"", ""},
      {R"({"message":"db down"})", R"({"message":"db down"})"},
      // The secret straddles the cut: redacted first, so none of it is left.
      {std::string(230, 'a') + " ghp_0123456789abcdefghijABCDEFGHIJ012345",
       std::string(230, 'a') + " [REDACTED:TOKEN]"},
      {std::string(255, 'a') + "\xc3\xa9", std::string(255, 'a')},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    EXPECT_EQ(cloud_body_for_log(c.body), c.logged);
  }
  EXPECT_EQ(cloud_body_for_log(std::string(1000, 'b')), std::string(256, 'b'));
}

TEST_F(CloudChat, AnAcceptedAnswerClearsTheQuotaItCountedAgainst) {
  struct Case {
    std::optional<std::string> feature;
    std::optional<std::string> metric_header;
    std::string cleared;
  };
  const Case cases[] = {
      {"ActivityDistill", std::nullopt, "CloudActivityDistillation"},
      {"ActivityDistiller", std::nullopt, "DesktopInference"},
      {std::nullopt, std::nullopt, "DesktopInference"},
      {"ActivityDistill", " \t ", "CloudActivityDistillation"},
      {std::nullopt, "QuilloraDrafts", "QuilloraDrafts"},
      {std::nullopt, "Quillora\xc3\xa9", "DesktopInference"},  // a byte past 0x7E: absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cleared);
    next = {};
    if (c.metric_header) next.headers = {{"X-Usage-Metric", *c.metric_header}};
    next.pieces = {{cloud_data_line("", true)}};
    quota.reached(c.cleared);
    host->take();
    CloudChatInputs in = inputs(server().url(""));
    in.feature = c.feature;
    ASSERT_TRUE(cloud_chat(in, options()));
    EXPECT_EQ(host->take(), (std::vector<std::string>{"tier-limit-cleared " + c.cleared}));
  }
}

TEST_F(CloudChat, TheSizeTheCloudAcceptsFromItsHeader) {
  struct Case {
    int status;
    std::string value;
    std::uint64_t after;  // starting from 500
  };
  const Case cases[] = {
      {200, " +12000 ", 12000},
      {200, "0", 500},
      {200, "-5", 500},
      {200, "12000a", 500},
      {200, "+", 500},
      {200, "1 2", 500},
      {200, "99999999999999999999", 500},
      {503, "7000", 7000},
      {429, "6000", 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " '" + c.value + "'");
    cloud_max_content_chars = 500;
    next = {};
    next.status = c.status;
    next.headers = {{"x-max-content-chars", c.value}};
    next.pieces = {{cloud_data_line("", true)}};
    (void)cloud_chat(inputs(server().url("")), options());
    EXPECT_EQ(cloud_max_content_chars.load(), c.after);
  }
  // A "too long" refusal naming 0 sets 0; one naming no number leaves it.
  for (const auto& [message, after] : {std::pair<std::string, std::uint64_t>{"too long, max 0", 0},
                                       std::pair<std::string, std::uint64_t>{"too long, max unknown", 500}}) {
    cloud_max_content_chars = 500;
    next = {};
    next.status = 400;
    next.pieces = {{base::compact(base::Json{{"message", message}})}};
    auto answer = cloud_chat(inputs(server().url("")), options());
    ASSERT_FALSE(answer);
    EXPECT_EQ(cloud_error_of(answer.error())->kind, CloudErrorKind::TooLarge);
    EXPECT_EQ(cloud_max_content_chars.load(), after) << message;
  }
}

TEST_F(CloudChat, TransportFailuresAndCloudAiOff) {
  const auto failure = [](const base::Result<std::unique_ptr<CloudChatStream>>& r) {
    return r ? std::nullopt : cloud_error_of(r.error());
  };
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::unused_loopback_port());
  EXPECT_EQ(failure(cloud_chat(inputs(nowhere), options())),
            (CloudError{CloudErrorKind::Offline,
                        "Couldn't reach Vantlecor. Check your connection — or, if you're "
                        "running a local API, make sure it's started."}));
  test::SilentListener silent;
  EXPECT_EQ(failure(cloud_chat(inputs(silent.url()), options(300ms))),
            (CloudError{CloudErrorKind::Offline, "Vantlecor took too long to respond. Please try again."}));
  CloudCallOptions unbuildable = options();
  unbuildable.make_client = [](std::chrono::milliseconds) -> base::Result<std::shared_ptr<net::HttpClient>> {
    return base::fail(base::Error::wrap("builder error", base::Error("no TLS")));
  };
  EXPECT_EQ(failure(cloud_chat(inputs(nowhere), unbuildable)),
            (CloudError{CloudErrorKind::Other, "Vantlecor setup failed: builder error: no TLS"}));

  // Off: nothing leaves the machine, no quota is touched, nothing is logged.
  config::CLOUD_AI_ENABLED = false;
  next.status = 429;
  test::LogCapture logs;
  EXPECT_EQ(failure(cloud_chat(inputs(server().url("")), options())),
            (CloudError{CloudErrorKind::Disabled, std::string(kCloudDisabledMessage)}));
  EXPECT_TRUE(server().requests().empty());
  EXPECT_TRUE(host->take().empty());
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(CloudChat, TheStreamReadsDataLinesUntilTheStopChunk) {
  const std::string e_acute = "\xc3\xa9";
  next.pieces = {
      {": a comment\n"},
      {"event: chunk\n"},
      {"data:" + base::compact(base::Json{{"content", "no blank"}, {"stop", false}}) + "\n"},
      {"data: \n"},
      {"data: {\"content\":\"no stop\"}\n"},
      {"data: {\"content\":\"He\",\"stop\":false}\r\n"},
      {"data: {\"content\":\"caf\xc3"},  // the character split between two pieces
      {"\xa9\",\"stop\":false}\n", 20ms},
      {"data: {\"content\":\"a\xff\xfe"
       "b\",\"stop\":false}\n"},
      {cloud_data_line(".", true) + cloud_data_line("after the end", false)},
      {"", 30s},  // still open: the reader must not wait for it
  };
  auto stream = cloud_chat(inputs(server().url("")), options());
  ASSERT_TRUE(stream) << stream.error().chain();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(drain_cloud(**stream),
            (std::vector<CloudItem>{CloudStreamChunk{"He", false}, CloudStreamChunk{"caf" + e_acute, false},
                                    CloudStreamChunk{"a\uFFFD\uFFFDb", false}, CloudStreamChunk{".", true}}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(server().wait_for_early_closes(1, kCloudChatPatience));
}

TEST_F(CloudChat, TheStreamEndsWithOneErrorItem) {
  // The body ends without a stop chunk: the stream just closes, a last unfinished line dropped.
  next.pieces = {{cloud_data_line("x", false) + "data: {\"content\":\"y\",\"stop\":true}"}};
  auto ended = cloud_chat(inputs(server().url("")), options());
  ASSERT_TRUE(ended);
  EXPECT_EQ(drain_cloud(**ended), (std::vector<CloudItem>{CloudStreamChunk{"x", false}}));

  // Still streaming when the exchange's limit passes.
  next.pieces = {{cloud_data_line("x", false)}, {"", 30s}};
  auto slow = cloud_chat(inputs(server().url("")), options(700ms));
  ASSERT_TRUE(slow);
  auto items = drain_cloud(**slow);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], CloudItem(CloudStreamChunk{"x", false}));
  EXPECT_TRUE(std::get<std::string>(items[1]).starts_with("cloud stream read error: "))
      << std::get<std::string>(items[1]);

  // A line past 16 MiB, never ended: memory stays bounded and the stream says why it stopped.
  next.pieces = {{cloud_data_line("x", false)}, {"data: {\"content\":\"" + std::string(17u << 20, 'a')}, {"", 30s}};
  auto endless = cloud_chat(inputs(server().url("")), options());
  ASSERT_TRUE(endless);
  items = drain_cloud(**endless);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<std::string>(items[1]), "cloud stream read error: event line longer than 16 MiB");
}

TEST_F(CloudChat, AReaderThatGoesAwayEndsTheExchange) {
  next.pieces = {{cloud_data_line("first", false)}, {"", 60s}};
  auto dropped = cloud_chat(inputs(server().url("")), options());
  ASSERT_TRUE(dropped);
  ASSERT_EQ(read_cloud(**dropped), CloudRead(std::optional<CloudStreamChunk>(CloudStreamChunk{"first", false})));
  dropped->reset();
  EXPECT_TRUE(server().wait_for_early_closes(1, kCloudChatPatience));

  auto cancelled = cloud_chat(inputs(server().url("")), options());
  ASSERT_TRUE(cancelled);
  ASSERT_TRUE((*cancelled)->next());
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const CloudRead after = read_cloud(**cancelled, stop.get_token());
  ASSERT_TRUE(std::holds_alternative<std::string>(after));
  EXPECT_TRUE(std::get<std::string>(after).starts_with("cloud stream read error: ")) << std::get<std::string>(after);
  EXPECT_TRUE(server().wait_for_early_closes(2, kCloudChatPatience));
  EXPECT_EQ(read_cloud(**cancelled), kCloudEnd);
}

}  // namespace
}  // namespace vantlecor::inference
