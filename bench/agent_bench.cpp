// The agent runtime, each figure against its floor measured in the same run:
// - stream reading: 20,000 content events fed in 7-byte pieces through the event decoder,
//   against reading the same 20,000 JSON objects alone (with the event reader, and with a
//   plain JSON parse). Aim: at most 2x the floor.
// - loop overhead: a run of three turns of ten tool calls each against a loopback cloud that
//   answers at once, with stand-in tools that return at once, against the same three requests
//   made with agent_chat_request and drained. Aim: at most 1.5x the floor.
// - pre-fan concurrency: 17 stand-in calls, each blocking 20 ms, through run_prefan_calls,
//   against one such call alone. Aim: at most 3.5x the floor (three waves of eight at once).
// - classifier reply: parse_classification on a 64 KiB reply wrapped in prose, against a plain
//   JSON parse of the cut object. Aim: at most 2x the floor.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <thread>

#include "agent/classification.h"
#include "agent/client.h"
#include "agent/loop_run.h"
#include "agent/prefan.h"
#include "base/json.h"
#include "median_time.h"
#include "support/scripted_http_server.h"

namespace {

using namespace vantlecor;
using namespace vantlecor::agent;

constexpr int kEvents = 20'000;
constexpr std::size_t kPiece = 7;
constexpr int kRounds = 7;
constexpr int kLoopRounds = 31;
constexpr int kTurns = 3;
constexpr int kCallsPerTurn = 10;

std::string event_json(int i) {
  return base::compact(base::Json{{"type", "content"}, {"text", "token " + std::to_string(i) + " of the answer "}});
}

void stream_reading() {
  std::vector<std::string> objects;
  std::string body;
  for (int i = 0; i < kEvents; ++i) {
    objects.push_back(event_json(i));
    body += "data: " + objects.back() + "\n\n";
  }
  std::size_t sink = 0;
  const double own_reader = bench_median_us(kRounds, [&] {
    for (const std::string& o : objects) sink += parse_raw_sse_event(o)->text->size();
  });
  const double plain_parse = bench_median_us(kRounds, [&] {
    for (const std::string& o : objects) sink += base::parse_json(o)->size();
  });
  const double decoded = bench_median_us(kRounds, [&] {
    AgentSseDecoder decoder;
    int events = 0;
    for (std::size_t at = 0; at < body.size(); at += kPiece) {
      decoder.feed(std::string_view(body).substr(at, kPiece));
      while (auto item = decoder.next()) {
        sink += std::get<RawSseEvent>(*item).text->size();
        ++events;
      }
    }
    if (events != kEvents) std::fprintf(stderr, "decoded %d events of %d\n", events, kEvents);
  });
  std::printf("stream reading, %d events in %zu-byte pieces (%zu bytes):\n", kEvents, kPiece, body.size());
  std::printf("  the event reader alone %.1f ms, a plain JSON parse alone %.1f ms\n", own_reader / 1000,
              plain_parse / 1000);
  std::printf("  through the decoder %.1f ms: %.2fx the event reader, %.2fx the plain parse  [%zu]\n",
              decoded / 1000, decoded / own_reader, decoded / plain_parse, sink % 10);
}

class InstantTool final : public AgentTool {
 public:
  std::string_view name() const override { return "instant"; }
  std::string_view description() const override { return "Returns at once."; }
  base::Json parameters() const override { return {{"type", "object"}}; }
  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext&) const override {
    return base::Json{{"count", 1}, {"for", std::move(arguments)}};
  }
};

std::string call_id(int turn, int call) { return "t" + std::to_string(turn) + "c" + std::to_string(call); }

// The cloud's answer to turn `turn` (0-based): ten tool calls; the last turn also writes text.
test::ScriptedResponse turn_answer(int turn) {
  std::string body;
  if (turn == kTurns - 1) body += "data: {\"type\":\"content\",\"text\":\"Done.\"}\n\n";
  for (int c = 0; c < kCallsPerTurn; ++c) {
    body += "data: " +
            base::compact(base::Json{{"type", "tool_call"}, {"toolCallId", call_id(turn, c)}, {"toolName", "instant"},
                                     {"toolArguments", "{\"n\":" + std::to_string(c) + "}"}}) +
            "\n\n";
  }
  body += "data: {\"type\":\"stop\",\"finishReason\":\"tool_calls\"}\n\n";
  test::ScriptedResponse r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.pieces = {{body}};
  return r;
}

void loop_overhead() {
  std::atomic<int> served{0};
  test::ScriptedHttpServer server([&](const test::ScriptedRequest&) { return turn_answer(served++ % kTurns); });
  inference::CloudCallOptions cloud{.timeout = kAgentChatTimeout};
  cloud.resolve_base_url = [url = server.url("")](std::string_view) { return url; };
  auto registry = *agent_tool_registry_new(std::vector<std::shared_ptr<const AgentTool>>{std::make_shared<InstantTool>()});
  const AgentChatMessage question{"user", "What happened?", std::nullopt, std::nullopt};

  // The floor: the loop's three requests, bodies as the loop builds them, each drained.
  std::vector<AgentChatRequest> requests;
  std::vector<AgentChatMessage> conversation{question};
  for (int turn = 0; turn < kTurns; ++turn) {
    requests.push_back({conversation, tool_definitions(*registry), 4096, 0.7f, std::nullopt});
    std::vector<AgentToolCall> calls;
    for (int c = 0; c < kCallsPerTurn; ++c) calls.push_back({call_id(turn, c), "instant", "{\"n\":" + std::to_string(c) + "}"});
    conversation.push_back({"assistant", turn == kTurns - 1 ? std::optional<std::string>("Done.") : std::nullopt,
                            std::nullopt, calls});
    for (int c = 0; c < kCallsPerTurn; ++c)
      conversation.push_back({"tool", "{\"count\":1,\"for\":{\"n\":" + std::to_string(c) + "}}", call_id(turn, c), std::nullopt});
  }
  const auto floor_round = [&] {
    served = 0;
    for (const AgentChatRequest& request : requests) {
      auto stream = agent_chat_request(request, "http://localhost:5000", "tok", cloud);
      if (!stream) {
        std::fprintf(stderr, "request failed: %s\n", stream.error().chain().c_str());
        std::exit(1);
      }
      while ((*stream)->next()) {
      }
    }
  };

  AgentRuns runs;
  const auto loop_round = [&] {
    served = 0;
    AgentLoopConfig config;
    config.context.session_token = "tok";
    config.iteration_cap = kTurns;
    config.registry = registry;
    config.cloud = cloud;
    auto receiver = runs.spawn(std::move(config), {question});
    int tool_ends = 0;
    while (auto e = receiver.recv()) tool_ends += std::holds_alternative<event::ToolEnd>(*e) ? 1 : 0;
    if (tool_ends != kTurns * kCallsPerTurn) std::fprintf(stderr, "ran %d tool calls\n", tool_ends);
  };
  // Rounds of the two alternate, so a busy machine weighs on both alike.
  std::vector<double> floors;
  std::vector<double> loops;
  for (int i = 0; i < kLoopRounds; ++i) {
    floors.push_back(bench_median_us(1, floor_round));
    loops.push_back(bench_median_us(1, loop_round));
  }
  std::sort(floors.begin(), floors.end());
  std::sort(loops.begin(), loops.end());
  const double floor = floors[floors.size() / 2];
  const double loop = loops[loops.size() / 2];
  std::printf("loop overhead, %d turns of %d tool calls:\n", kTurns, kCallsPerTurn);
  std::printf("  the same requests drained %.2f ms, the loop %.2f ms (%.2fx)\n", floor / 1000, loop / 1000, loop / floor);
}

class SleepingTool final : public AgentTool {
 public:
  std::string_view name() const override { return "search_messages"; }
  std::string_view description() const override { return "Blocks 20 ms."; }
  base::Json parameters() const override { return {{"type", "object"}}; }
  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext&) const override {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return arguments;
  }
};

void prefan_concurrency() {
  constexpr int kCalls = 17;
  constexpr int kPrefanRounds = 15;
  auto registry =
      *agent_tool_registry_new(std::vector<std::shared_ptr<const AgentTool>>{std::make_shared<SleepingTool>()});
  AgentRuns runs;
  const ToolContext context;
  std::vector<PrefanCall> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back({"search_messages", base::Json{{"n", i}}});
  std::size_t sink = 0;
  const double one = bench_median_us(kPrefanRounds, [&] {
    sink += run_prefan_calls(std::span(calls).first(1), registry, context, runs).size();
  });
  const double all = bench_median_us(kPrefanRounds, [&] { sink += run_prefan_calls(calls, registry, context, runs).size(); });
  std::printf("pre-fan concurrency, %d calls of 20 ms each:\n", kCalls);
  std::printf("  one call alone %.1f ms, all %d %.1f ms (%.2fx)  [%zu]\n", one / 1000, kCalls, all / 1000, all / one,
              sink % 10);
}

void classifier_reply() {
  std::string object = R"({"question_type":"person","entities":["Ana Lind","Bo"],"time_scope":"last 7 days","tools_to_call":[)";
  for (int i = 0; object.size() < 64 * 1024 - 400; ++i) {
    if (i > 0) object += ',';
    object += base::compact(base::Json{
        {"name", "search_messages"},
        {"arguments",
         {{"query", "Ana Lind invoice " + std::to_string(i)},
          {"min_timestamp", "2026-05-07T00:00:00Z"},
          {"max_timestamp", "2026-05-14T23:59:59Z"},
          {"limit", i % 20}}}});
  }
  object += R"(],"confidence":0.92})";
  const std::string reply = "Here is the classification you asked for:\n```json\n" + object +
                            "\n```\nLet me know if the question needs another pass.";
  std::size_t sink = 0;
  const double floor = bench_median_us(kRounds * 3, [&] { sink += base::parse_json(object)->size(); });
  const double parsed = bench_median_us(kRounds * 3, [&] { sink += parse_classification(reply)->tools_to_call.size(); });
  std::printf("classifier reply of %zu bytes:\n", reply.size());
  std::printf("  a plain parse of the cut object %.2f ms, parse_classification %.2f ms (%.2fx)  [%zu]\n", floor / 1000,
              parsed / 1000, parsed / floor, sink % 10);
}

}  // namespace

int main() {
  stream_reading();
  loop_overhead();
  prefan_concurrency();
  classifier_reply();
  return 0;
}
