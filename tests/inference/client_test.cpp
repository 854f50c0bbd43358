#include "inference/client.h"

#include "base/error_kinds.h"

#include <gtest/gtest.h>

#include <future>

#include "inference/fake_server.h"
#include "inference/scripted_backend.h"
#include "inference/sidecar.h"
#include "support/log_capture.h"

namespace vantlecor::inference {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::LogCapture;

constexpr auto kSidecarPatience = 5s;
using SidecarLogFields = std::map<std::string, std::string>;

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
// One piece of the answer's body, written as it stands (any bytes).
json bytes(std::string_view b, int delay_ms = 0) { return {{"hex", to_hex(b)}, {"delay_ms", delay_ms}}; }
std::string event(const json& payload) { return "data: " + payload.dump() + "\n\n"; }
json streamed(std::vector<json> pieces) { return {{"status", 200}, {"pieces", pieces}}; }

// The stand-in server, started as a real child, and a backend over it.
struct ModelServer {
  test::FakeModelServer fake;
  std::shared_ptr<Sidecar> sidecar;
  std::shared_ptr<SidecarBackend> backend;

  explicit ModelServer(SidecarBackendOptions options = {}) {
    auto started = start_sidecar(fake.config(), test::quick_options());
    EXPECT_TRUE(started) << started.error().user_text();
    if (!started) return;
    sidecar = *started;
    auto made = SidecarBackend::create(sidecar, std::move(options));
    EXPECT_TRUE(made) << made.error().chain();
    backend = *made;
  }
  ~ModelServer() {
    if (sidecar) (void)shutdown_sidecar(*sidecar);
  }
  void answer(const json& completion) const { fake.set_scenario({{"completion", completion}}); }
};

GenerationOptions interactive() {
  GenerationOptions o;
  o.interactive = true;
  return o;
}

TEST(SidecarClient, SendsTheExactBodies) {
  ModelServer server;
  GenerationOptions o;
  o.max_tokens = 128;
  o.temperature = 0.2f;
  o.cache_prompt = true;
  o.interactive = true;
  auto stream = server.backend->stream_prompt("Hi \"there\"", o);
  ASSERT_TRUE(stream) << stream.error().chain();
  (void)test::read_tokens(**stream);
  o.stop = {"<|im_end|>", "</s>"};
  o.max_tokens = 64;
  o.temperature = 0.7f;
  o.cache_prompt = false;
  o.ignore_eos = true;
  EXPECT_EQ(*server.backend->complete_constrained("P", "root ::= \"x\"", o), "ok");
  EXPECT_EQ(server.backend->count_tokens("abc"), 3u);
  const auto requests = server.fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["path"], "/completion");
  EXPECT_EQ(requests[0]["body"],
            R"({"prompt":"Hi \"there\"","n_predict":128,"temperature":0.2,"stop":[],"stream":true,)"
            R"("cache_prompt":true,"repeat_penalty":1.15,"repeat_last_n":256,"top_p":0.9,"min_p":0.05,)"
            R"("ignore_eos":false})");
  EXPECT_EQ(requests[1]["body"],
            R"({"prompt":"P","n_predict":64,"temperature":0.7,"grammar":"root ::= \"x\"","cache_prompt":true,)"
            R"("stream":false,"repeat_penalty":1.15,"repeat_last_n":256})");
  EXPECT_EQ(requests[2]["path"], "/tokenize");
  EXPECT_EQ(requests[2]["body"], R"({"content":"abc"})");
  EXPECT_EQ(server.backend->context_tokens(), 4096u);
}

TEST(SidecarClient, ReadsEachShapeOfStreamedBody) {
  const json a = {{"content", "a"}};
  const json b_stop = {{"content", "b"}, {"stop", true}};
  const struct {
    const char* name;
    std::vector<json> pieces;
    std::vector<StreamToken> tokens;
  } cases[] = {
      {"two events in one piece", {bytes(event(a) + event(b_stop))}, {{"a", false}, {"b", true}}},
      {"an event split over two pieces",
       {bytes("data: {\"cont"), bytes("ent\":\"a\",\"stop\":true}\n\n", 30)},
       {{"a", true}}},
      {"carriage returns at line ends",
       {bytes("data: {\"content\":\"a\"}\r\n\r\ndata: " + b_stop.dump() + "\r\r\n")},
       {{"a", false}, {"b", true}}},
      {"data: without its blank, and blank payloads", {bytes("data:" + a.dump() + "\ndata:    \n: comment\n")}, {}},
      {"stop ends the stream though more follows",
       {bytes(event({{"content", "a"}, {"stop", true}}) + event(b_stop))},
       {{"a", true}}},
      {"an end marker and events without content are skipped",
       {bytes("data: [DONE]\n\n" + event({{"stop", false}}) + event(b_stop))},
       {{"b", true}}},
      {"repeated keys, wrong types and numbers outside u32 are skipped",
       {bytes("data: {\"content\":\"x\",\"content\":\"y\"}\n\n" + event({{"content", "x"}, {"stop", "yes"}}) +
              event({{"content", "x"}, {"tokens_cached", -1}}) +
              event({{"content", "x"}, {"tokens_cached", 4294967296}}) + event({{"content", "x"}, {"timings", 5}}) +
              event({{"content", 5}}) + event({{"content", "x"}, {"timings", {{"prompt_n", 1.5}}}}) + event(b_stop))},
       {{"b", true}}},
      {"a character split between pieces arrives whole",
       {bytes("data: {\"content\":\"caf\xC3"), bytes("\xA9\",\"stop\":true}\n\n", 30)},
       {{"caf\xC3\xA9", true}}},
      {"invalid UTF-8 becomes U+FFFD",
       {bytes("data: {\"content\":\"a\xFF"
              "b\",\"stop\":true}\n\n")},
       {{"a\xEF\xBF\xBD"
         "b",
         true}}},
      {"a body that ends early ends the stream", {bytes(event(a) + "data: {\"content\":\"b\"")}, {{"a", false}}},
      {"junk lines are skipped", {{{"text", "junk line\n"}, {"repeat", 50000}}, bytes(event(b_stop))}, {{"b", true}}},
  };
  ModelServer server;
  for (const auto& c : cases) {
    server.answer(streamed(c.pieces));
    auto stream = server.backend->stream_prompt("p", interactive());
    ASSERT_TRUE(stream) << c.name << ": " << stream.error().chain();
    EXPECT_EQ(test::read_tokens(**stream), c.tokens) << c.name;
  }
}

TEST(SidecarClient, EachFailureHasItsText) {
  SidecarBackendOptions options;
  options.timings.stream_head = 1s;
  options.timings.stream_idle = 3s;
  ModelServer server(options);
  SidecarBackendOptions idle_first;
  idle_first.timings.stream_head = 5s;
  idle_first.timings.stream_idle = 1s;
  auto stalling = *SidecarBackend::connect(server.backend->base_url(), 4096, idle_first);
  // For answers that only end by themselves: a loaded machine may keep the server from writing
  // for more than a short wait, which must then not end the stream first.
  SidecarBackendOptions patient_options;
  patient_options.timings.stream_head = 60s;
  patient_options.timings.stream_idle = 60s;
  auto patient = *SidecarBackend::connect(server.backend->base_url(), 4096, patient_options);

  const struct {
    const char* name;
    json answer;
    std::shared_ptr<SidecarBackend> backend;
    std::string prefix;  // of the error's whole chain
    bool whole = true;   // the chain is exactly the prefix
  } cases[] = {
      {"status with a body",
       {{"status", 500}, {"pieces", {bytes("boom")}}},
       nullptr,
       "llama-server returned 500 Internal Server Error: boom"},
      {"status with an unreadable body",
       {{"status", 500}, {"length", 64}, {"abort", true}},
       nullptr,
       "llama-server returned 500 Internal Server Error: <unreadable>"},
      {"status without a reason phrase",
       {{"status", 599}, {"pieces", {bytes("x")}}},
       nullptr,
       "llama-server returned 599 <unknown status code>: x"},
      {"a head that never comes",
       {{"no_head", true}},
       nullptr,
       "llama-server did not respond within 90s \u2014 the local model may be stuck"},
      {"silence before the head",
       {{"no_head", true}},
       stalling,
       "failed to send completion request to llama-server: operation timed out for url",
       false},
  };
  for (const auto& c : cases) {
    server.answer(c.answer);
    const auto start = std::chrono::steady_clock::now();
    auto stream = (c.backend ? c.backend : server.backend)->stream_prompt("p", interactive());
    ASSERT_FALSE(stream) << c.name;
    if (c.whole) {
      EXPECT_EQ(stream.error().chain(), c.prefix) << c.name;
    } else {
      EXPECT_TRUE(stream.error().chain().starts_with(c.prefix)) << c.name << ": " << stream.error().chain();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kSidecarPatience) << c.name;
  }

  // Failures once the stream runs: a stall, a connection closed mid-event, a line that never ends.
  const struct {
    const char* name;
    json answer;
    std::shared_ptr<SidecarBackend> backend;
    std::string prefix;
  } midway[] = {
      {"a stall", streamed({bytes(event({{"content", "a"}})), {{"delay_ms", 30000}}}), stalling,
       "stream read error: operation timed out for url"},
      {"closed mid-event",
       {{"status", 200}, {"pieces", {bytes(event({{"content", "a"}}) + "data: {\"con")}}, {"abort", true}},
       patient,
       "stream read error: request or response body error for url"},
      {"a line with no line feed", streamed({bytes(event({{"content", "a"}})), {{"text", "x"}, {"repeat", 17000000}}}),
       patient, "stream read error: event line longer than 16 MiB"},
  };
  for (const auto& c : midway) {
    server.answer(c.answer);
    auto stream = c.backend->stream_prompt("p", interactive());
    ASSERT_TRUE(stream) << c.name << ": " << stream.error().chain();
    auto first = (*stream)->next();
    ASSERT_TRUE(first && *first) << c.name;
    EXPECT_EQ((*first)->text, "a");
    auto failed = (*stream)->next();
    ASSERT_FALSE(failed) << c.name;
    EXPECT_TRUE(failed.error().chain().starts_with(c.prefix)) << c.name << ": " << failed.error().chain();
    auto after = (*stream)->next();
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after) << c.name << ": nothing after the error";
  }

  const struct {
    const char* name;
    json answer;
    std::string prefix;
  } grammar[] = {
      {"status", {{"status", 404}, {"pieces", {bytes("nope")}}}, "llama-server returned 404 Not Found: nope"},
      {"not JSON",
       {{"status", 200}, {"pieces", {bytes("{oops")}}},
       "failed to parse llama-server non-streaming response: "},
      {"no content",
       {{"status", 200}, {"pieces", {bytes("{\"text\":\"x\"}")}}},
       "failed to parse llama-server non-streaming response: missing field `content`"},
      {"a repeated key",
       {{"status", 200}, {"pieces", {bytes(R"({"content":"a","content":"b"})")}}},
       "failed to parse llama-server non-streaming response: duplicate key \"content\""},
  };
  for (const auto& c : grammar) {
    server.fake.set_scenario({{"grammar", c.answer}});
    auto answer = server.backend->complete_constrained("p", "g", interactive());
    ASSERT_FALSE(answer) << c.name;
    EXPECT_TRUE(answer.error().chain().starts_with(c.prefix)) << c.name << ": " << answer.error().chain();
  }
}

TEST(SidecarClient, TheLastEventReportsItsSpeeds) {
  std::vector<std::pair<std::uint32_t, double>> measured;
  SidecarBackendOptions options;
  options.on_decode_speed = [&](std::uint32_t n, double speed) { measured.emplace_back(n, speed); };
  ModelServer server(options);
  auto finish = [&](const json& timings, const json& extra = json::object()) {
    json last = {{"content", ""}, {"stop", true}, {"timings", timings}};
    last.update(extra);
    server.answer(streamed({bytes(event(last))}));
    auto stream = server.backend->stream_prompt("p", interactive());
    EXPECT_TRUE(stream);
    (void)test::read_tokens(**stream);
  };
  LogCapture logs;
  last_prefill_speed().store(7);
  finish({{"prompt_n", 199}, {"prompt_per_second", 123.456}});
  EXPECT_EQ(last_prefill_speed().load(), 7u);
  finish({{"prompt_n", 200}, {"prompt_per_second", 123.456}, {"predicted_n", 40}, {"predicted_per_second", 35.678}},
         {{"stop_type", "eos"}, {"tokens_cached", 12}});
  EXPECT_EQ(last_prefill_speed().load(), 12346u);
  finish({{"prompt_n", 500}, {"prompt_per_second", 0.0}});
  EXPECT_EQ(last_prefill_speed().load(), 12346u);
  finish({{"prompt_n", 500}, {"prompt_per_second", -3.0}});
  EXPECT_EQ(last_prefill_speed().load(), 12346u);
  finish({{"prompt_n", 500}, {"prompt_per_second", 1e300}});
  EXPECT_EQ(last_prefill_speed().load(), 4294967295u);
  finish(nullptr);  // null timings count as none: no bookkeeping, no line

  const auto lines = logs.events();
  std::vector<SidecarLogFields> finished;
  for (const auto& e : lines)
    if (e.message == "local completion finished") finished.push_back(e.fields);
  ASSERT_EQ(finished.size(), 5u);
  EXPECT_EQ(finished[0], (SidecarLogFields{{"prompt_tokens", "199"},
                                           {"prefill_tok_per_sec", "123"},
                                           {"predicted_tokens", "0"},
                                           {"stop_type", "unknown"}}));
  EXPECT_EQ(finished[1], (SidecarLogFields{{"prompt_tokens", "200"},
                                           {"prefill_tok_per_sec", "123"},
                                           {"predicted_tokens", "40"},
                                           {"decode_tok_per_sec", "35.68"},
                                           {"tokens_cached", "12"},
                                           {"stop_type", "eos"}}));
  EXPECT_EQ(finished[3].at("prefill_tok_per_sec"), "0");
  EXPECT_EQ(measured, (std::vector<std::pair<std::uint32_t, double>>{{40, 35.678}}));
  EXPECT_EQ(logs.find("local completion finished")->target, "vantlecor_desktop_lib::inference::client");
}

TEST(SidecarClient, CountsTokensOrSaysNothing) {
  ModelServer server;
  const struct {
    json answer;
    std::optional<std::uint32_t> count;
  } cases[] = {
      {{{"status", 200}, {"pieces", {bytes(R"({"tokens":[1,-2,3]})")}}}, 3},
      {{{"status", 404}, {"pieces", {bytes("not found")}}}, std::nullopt},
      {{{"status", 200}, {"pieces", {bytes(R"({"tokens":[1,2147483648]})")}}}, std::nullopt},
      {{{"status", 200}, {"pieces", {bytes(R"({"tokens":"1"})")}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    server.fake.set_scenario({{"tokenize", c.answer}});
    LogCapture logs;
    EXPECT_EQ(server.backend->count_tokens("text"), c.count) << c.answer.dump();
    EXPECT_TRUE(logs.events().empty());
  }
}

TEST(SidecarClient, BackgroundRequestsWaitForTheInteractiveTurnAndInteractiveOnesNever) {
  InferenceLanes lanes;
  SidecarBackendOptions options;
  options.lanes = &lanes;
  ModelServer server(options);
  std::optional<InteractiveTurnGuard> turn(std::in_place, lanes);
  auto interactive_run = server.backend->stream_prompt("now", interactive());
  ASSERT_TRUE(interactive_run);
  auto background = std::async(std::launch::async, [&] { return server.backend->stream_prompt("later", {}); });
  EXPECT_EQ(background.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(server.fake.requests().size(), 1u);
  turn.reset();
  auto opened = background.get();
  ASSERT_TRUE(opened);
  ASSERT_EQ(server.fake.requests().size(), 2u);
  EXPECT_EQ(json::parse(server.fake.requests()[1]["body"].get<std::string>())["prompt"], "later");
}

// The reader stops when its consumer goes: a dropped stream or a stop closes the connection,
// and the server sees it, even while it is silent.
TEST(SidecarClient, ADroppedOrStoppedStreamClosesTheConnection) {
  ModelServer server;
  server.answer(streamed({bytes(event({{"content", "a"}})), {{"delay_ms", 30000}}}));
  {
    auto stream = server.backend->stream_prompt("p", interactive());
    ASSERT_TRUE(stream);
    EXPECT_EQ((*(*stream)->next())->text, "a");
  }
  EXPECT_TRUE(server.fake.wait_for_early_closes(1, kSidecarPatience));

  auto stream = server.backend->stream_prompt("p", interactive());
  ASSERT_TRUE(stream);
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  EXPECT_EQ((*(*stream)->next(stop.get_token()))->text, "a");
  auto stopped = (*stream)->next(stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, base::kHttpCancelled);
  EXPECT_TRUE(server.fake.wait_for_early_closes(2, kSidecarPatience));
}

}  // namespace
}  // namespace vantlecor::inference
