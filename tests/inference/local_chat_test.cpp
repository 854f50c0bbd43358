#include "inference/local_chat.h"

#include <gtest/gtest.h>

#include <future>

#include "inference/client.h"
#include "inference/fake_server.h"
#include "inference/scripted_backend.h"
#include "support/log_capture.h"

namespace vantlecor::inference {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::LogCapture;
using test::ScriptedBackend;
using test::ScriptedItem;
using test::tok;

constexpr auto kChatPatience = 5s;
constexpr std::string_view kUnclosed =
    "model stopped inside an unclosed <think> block \u2014 no answer text was produced (raw output was reasoning only)";
constexpr std::string_view kLoop = "local inference degenerated into a repeating loop \u2014 cancelling";

struct SinkCall {
  std::string text;
  bool final;
  bool operator==(const SinkCall&) const = default;
};
void PrintTo(const SinkCall& c, std::ostream* os) {
  *os << "(\"" << c.text << "\", " << (c.final ? "final" : "") << ")";
}

// The sink's calls, readable from the test's thread while a run goes on in another.
struct Sink {
  mutable std::mutex mutex;
  std::vector<SinkCall> calls;
  ChunkSink fn() {
    return [this](std::string text, bool final) {
      std::lock_guard lock(mutex);
      calls.push_back({std::move(text), final});
    };
  }
  std::vector<SinkCall> seen() const {
    std::lock_guard lock(mutex);
    return calls;
  }
  bool wait_for(std::size_t n) const {
    for (auto end = std::chrono::steady_clock::now() + kChatPatience; std::chrono::steady_clock::now() < end;) {
      if (seen().size() >= n) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
};

TEST(LocalChatComplete, HoldsBackTheReasoningAndPassesTheAnswerOn) {
  const struct {
    const char* name;
    std::vector<ScriptedItem> items;
    std::vector<SinkCall> sink;
    std::optional<std::string> result;  // none: the backend's error
    std::string_view warned = {};
  } cases[] = {
      {"a closed block in one chunk", {tok("<think>plan</think>Hello")}, {{"Hello", false}}, "Hello"},
      {"white space around the block", {tok("\n\n<think>x</think>\n\nHi")}, {{"Hi", false}}, "Hi"},
      {"tags split across chunks",
       {tok("<th"), tok("ink>x"), tok("</th"), tok("ink>"), tok(" Hi")},
       {{" Hi", false}},
       "Hi"},
      {"no block: the first chunk decides", {tok("Hel"), tok("lo")}, {{"Hel", false}, {"lo", false}}, "Hello"},
      {"a prefix of the tag waits", {tok("<"), tok("b>bold</b>")}, {{"<b>bold</b>", false}}, "<b>bold</b>"},
      {"only reasoning, then a final chunk", {tok("<think>reasoning"), tok("", true)}, {{"", true}}, ""},
      {"only reasoning, then the end", {tok("<think>reasoning")}, {}, "", kUnclosed},
      {"only white space", {tok("  \n")}, {}, "  \n", kUnclosed},
      {"a second block streams but is stripped",
       {tok("<think>a</think><think>b</think>answer")},
       {{"<think>b</think>answer", false}},
       ""},
      {"a final chunk in the answer",
       {tok("Hi"), tok(" there", true), tok("never")},
       {{"Hi", false}, {" there", true}},
       "Hi there"},
      {"a final chunk in the prefix", {tok("<think>x</think> Yes", true)}, {{"Yes", true}}, "Yes"},
      {"an error in the prefix", {tok("<think>x"), base::Error("stream read error: gone")}, {}, std::nullopt},
      {"an error in the answer", {tok("Hi"), base::Error("stream read error: gone")}, {{"Hi", false}}, std::nullopt},
      {"five equal chunks in the answer are a loop",
       {tok("Hi"), tok("a"), tok("a"), tok("a"), tok("a"), tok("a"), tok("b")},
       {{"Hi", false}, {"a", false}, {"a", false}, {"a", false}, {"a", false}, {"a", false}, {"", true}},
       "Hiaaaaa",
       kLoop},
      {"a final chunk is never pushed into the ring",
       {tok("Hi"), tok("a"), tok("a"), tok("a"), tok("a"), tok("a", true)},
       {{"Hi", false}, {"a", false}, {"a", false}, {"a", false}, {"a", false}, {"a", true}},
       "Hiaaaa"
       "a"},
  };
  for (const auto& c : cases) {
    ScriptedBackend backend;
    backend.items = c.items;
    InferenceCancel cancel;
    Sink sink;
    LogCapture logs;
    auto result = local_chat_complete(backend, "sys", {{ChatRole::User, "q"}}, {}, sink.fn(), cancel);
    EXPECT_EQ(sink.seen(), c.sink) << c.name;
    if (c.result) {
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(*result, *c.result) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().message, "stream read error: gone");
    }
    EXPECT_EQ(logs.messages(),
              c.warned.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.warned)})
        << c.name;
    EXPECT_TRUE(backend.dropped) << c.name << ": the stream outlived the run";
  }
  ScriptedBackend backend;
  backend.items = {tok("<think>"), tok("plan it")};
  LogCapture logs;
  InferenceCancel cancel;
  EXPECT_EQ(*local_chat_complete(
                backend, "", {}, {}, [](std::string, bool) {}, cancel),
            "");
  const auto warned = logs.find(kUnclosed);
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->target, "vantlecor_desktop_lib::inference::client");
  EXPECT_EQ(warned->fields.at("raw_chars"), "14");
  EXPECT_EQ(warned->fields.at("raw_head"), "<think>plan it");
}

TEST(LocalChatComplete, AnOpeningErrorComesBackWithNoSinkCall) {
  ScriptedBackend backend;
  backend.open_error = base::Error("llama-server did not respond within 90s \u2014 the local model may be stuck");
  Sink sink;
  InferenceCancel cancel;
  auto result = local_chat_complete(backend, "sys", {}, {}, sink.fn(), cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, backend.open_error->message);
  EXPECT_TRUE(sink.seen().empty());
}

TEST(RecentChunks, FindsABlockOfOneToSixChunksRepeatedFiveTimesAndNoLonger) {
  for (std::size_t period = 1; period <= 7; ++period) {
    RecentChunks recent;
    std::vector<bool> found;
    for (std::size_t round = 0; round < 5; ++round) {
      for (std::size_t k = 0; k < period; ++k) found.push_back(recent.push_capped("c" + std::to_string(k)));
    }
    std::vector<bool> want(found.size(), false);
    if (period <= 6) want.back() = true;
    EXPECT_EQ(found, want) << "period " << period;
  }
  RecentChunks recent;
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(recent.push_capped(std::to_string(i % 10) + ","));
  EXPECT_EQ(recent.tail(), "8,9,0,1,2,3,4,5,6,7,8,9,");
  RecentChunks empties;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(empties.push_capped(""));
  EXPECT_TRUE(empties.push_capped(""));  // an empty chunk is a chunk like any other
}

// A run against the stand-in model server, on a thread of its own, with its own cancel.
struct ServerRun {
  test::FakeModelServer fake;
  std::shared_ptr<Sidecar> sidecar;
  std::shared_ptr<SidecarBackend> backend;
  InferenceLanes lanes;
  InferenceCancel cancel;
  Sink sink;

  explicit ServerRun(const json& completion) : fake(json{{"completion", completion}}) {
    auto started = start_sidecar(fake.config(), test::quick_options());
    EXPECT_TRUE(started);
    if (!started) return;
    sidecar = *started;
    SidecarBackendOptions options;
    options.lanes = &lanes;
    backend = *SidecarBackend::create(sidecar, options);
  }
  ~ServerRun() {
    if (sidecar) (void)shutdown_sidecar(*sidecar);
  }
  std::future<base::Result<std::string>> run(bool interactive = true) {
    return std::async(std::launch::async, [this, interactive] {
      GenerationOptions o;
      o.interactive = interactive;
      return local_chat_complete(*backend, "sys", {{ChatRole::User, "q"}}, o, sink.fn(), cancel);
    });
  }
  // The run ends within the bound after the cancel, its sink's last call final and empty.
  std::string cancel_and_wait(std::future<base::Result<std::string>>& running) {
    cancel.request();
    EXPECT_EQ(running.wait_for(kChatPatience), std::future_status::ready);
    auto result = running.get();
    EXPECT_TRUE(result);
    EXPECT_FALSE(sink.seen().empty());
    if (!sink.seen().empty()) {
      EXPECT_EQ(sink.seen().back(), (SinkCall{"", true}));
    }
    return result ? *result : std::string("<error>");
  }
};

std::string chat_event(const json& payload) { return "data: " + payload.dump() + "\n\n"; }

TEST(LocalChatComplete, ACancelStopsTheRunWhereverItWaits) {
  {
    SCOPED_TRACE("at the lane gate");
    ServerRun r(json{{"status", 200}});
    LogCapture logs;
    InteractiveTurnGuard turn(r.lanes);
    auto running = r.run(false);
    for (int i = 0; i < 2500 && logs.count("background inference deferring to an interactive turn") == 0; ++i)
      std::this_thread::sleep_for(2ms);
    EXPECT_EQ(r.cancel_and_wait(running), "");
    EXPECT_EQ(r.sink.seen().size(), 1u);
    EXPECT_TRUE(r.fake.requests().empty());
  }
  {
    SCOPED_TRACE("waiting for the head");
    ServerRun r(json{{"no_head", true}});
    auto running = r.run();
    for (int i = 0; i < 2500 && r.fake.requests().empty(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(r.cancel_and_wait(running), "");
    EXPECT_EQ(r.sink.seen().size(), 1u);
    EXPECT_TRUE(r.fake.wait_for_early_closes(1, kChatPatience));
  }
  {
    SCOPED_TRACE("while it streams");
    ServerRun r(json{{"status", 200},
                     {"pieces",
                      {{{"text", chat_event({{"content", "<think>x</think>Hello"}})}},
                       {{"text", chat_event({{"content", " world"}})}, {"delay_ms", 30000}}}}});
    auto running = r.run();
    ASSERT_TRUE(r.sink.wait_for(1));
    EXPECT_EQ(r.cancel_and_wait(running), "Hello");
    EXPECT_EQ(r.sink.seen(), (std::vector<SinkCall>{{"Hello", false}, {"", true}}));
    EXPECT_TRUE(r.fake.wait_for_early_closes(1, kChatPatience));
  }
}

TEST(LocalChatComplete, OneCancelStopsEveryRunAndAPendingOneStopsTheNextAtOnce) {
  InferenceCancel cancel;
  ScriptedBackend first, second;
  first.items = {tok("a")};
  second.items = {tok("<think>b")};
  first.stall = second.stall = true;
  Sink sink_a, sink_b;
  auto run = [&](ScriptedBackend& backend, Sink& sink) {
    return std::async(std::launch::async, [&] { return local_chat_complete(backend, "", {}, {}, sink.fn(), cancel); });
  };
  auto a = run(first, sink_a);
  auto b = run(second, sink_b);
  ASSERT_TRUE(sink_a.wait_for(1));
  std::this_thread::sleep_for(20ms);  // b reads its chunk and waits for the next
  cancel.request();
  ASSERT_EQ(a.wait_for(kChatPatience), std::future_status::ready);
  ASSERT_EQ(b.wait_for(kChatPatience), std::future_status::ready);
  EXPECT_EQ(*a.get(), "a");
  EXPECT_EQ(*b.get(), "");
  EXPECT_EQ(sink_a.seen(), (std::vector<SinkCall>{{"a", false}, {"", true}}));
  EXPECT_EQ(sink_b.seen(), (std::vector<SinkCall>{{"", true}}));

  Sink late;
  ScriptedBackend third;
  third.items = {tok("never")};
  EXPECT_EQ(*local_chat_complete(third, "", {}, {}, late.fn(), cancel), "");
  EXPECT_EQ(late.seen(), (std::vector<SinkCall>{{"", true}}));
  EXPECT_TRUE(third.prompts.empty()) << "nothing is asked once the cancel is pending";
  cancel.reset();
  EXPECT_EQ(*local_chat_complete(third, "", {}, {}, late.fn(), cancel), "never");

  // A cancel is not lost when the next turn resets the flag before the run has noticed it.
  ScriptedBackend stalled;
  stalled.items = {tok("Hi")};
  stalled.stall = true;
  Sink sink_c;
  auto c = run(stalled, sink_c);
  ASSERT_TRUE(sink_c.wait_for(1));
  cancel.request();
  cancel.reset();
  ASSERT_EQ(c.wait_for(kChatPatience), std::future_status::ready);
  auto result = c.get();
  ASSERT_TRUE(result) << result.error().chain();
  EXPECT_EQ(*result, "Hi");
  EXPECT_EQ(sink_c.seen(), (std::vector<SinkCall>{{"Hi", false}, {"", true}}));
}

}  // namespace
}  // namespace vantlecor::inference
