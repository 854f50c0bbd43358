// The cloud model calls, each against its floor measured in the same run:
// - the cloud stream: 50,000 chunks from a loopback server writing as fast as it can, read
//   through stream_cloud_chat to the stop chunk, against a raw libcurl read of the same bytes
//   split into lines. Aim: at most 3x the floor.
// - a fresh prompt registry hit, against a map lookup under a mutex with one copy of the
//   response. Aim: at most 2x the floor.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "config/cloud_ai.h"
#include "curl_lines_floor.h"
#include "inference/cloud.h"
#include "inference/prompt_registry.h"
#include "median_time.h"
#include "support/scripted_http_server.h"
#include "tier_limit/tier_limit.h"

namespace {

using namespace vantlecor;
using namespace std::chrono_literals;
using test::ScriptedHttpServer;
using test::ScriptedRequest;
using test::ScriptedResponse;

constexpr int kChunks = 50'000;
constexpr int kRounds = 5;
constexpr int kLookups = 1'000'000;

void cloud_stream() {
  const std::string body = bench_floor::stop_chunk_events(kChunks);
  const ScriptedResponse response = bench_floor::in_pieces(body);
  ScriptedHttpServer server([&response](const ScriptedRequest&) { return response; });
  config::CLOUD_AI_ENABLED = true;
  base::ManualClock clock;
  tier_limit::TierLimits quota(clock);  // no host: reports change nothing
  inference::CloudCallOptions options{.timeout = inference::kCloudChatTimeout,
                                      .resolve_base_url = [](std::string_view base) { return std::string(base); },
                                      .tier_limits = &quota};
  inference::CloudChatInputs inputs{
      .messages = {{"user", "Tell me a long story."}}, .base_url = server.url(""), .session_token = "t"};

  const double floor =
      bench_median_us(kRounds, [&] { bench_floor::curl_lines_floor(server.url("/api/inference/chat"), kChunks); });
  const double stream = bench_median_us(kRounds, [&] {
    auto opened = inference::stream_cloud_chat(inputs, std::nullopt, options);
    if (!opened) {
      std::fprintf(stderr, "stream_cloud_chat failed: %s\n", opened.error().chain().c_str());
      std::exit(1);
    }
    int chunks = 0;
    for (;;) {
      auto next = (*opened)->next();
      if (!next) {
        std::fprintf(stderr, "stream failed: %s\n", next.error().chain().c_str());
        std::exit(1);
      }
      if (!*next) break;
      ++chunks;
    }
    if (chunks != kChunks) std::fprintf(stderr, "read %d chunks of %d\n", chunks, kChunks);
  });
  // Of which: reading each chunk's JSON alone.
  const std::string chunk_json = R"({"content":"token 000123 of the answer ","stop":false})";
  std::size_t read_bytes = 0;
  const double parse_only = bench_median_us(kRounds, [&] {
    for (int i = 0; i < kChunks; ++i) read_bytes += inference::parse_cloud_stream_chunk(chunk_json)->content.size();
  });
  std::printf("cloud stream, %d chunks of ~%zu bytes:\n", kChunks, body.size() / kChunks);
  std::printf("  raw libcurl lines %.1f ms, stream_cloud_chat to the stop chunk %.1f ms (%.2fx, %.3f us/chunk)\n",
              floor / 1000, stream / 1000, stream / floor, (stream - floor) / kChunks);
  std::printf("  of which reading the chunks' JSON alone: %.1f ms  [%zu]\n", parse_only / 1000, read_bytes % 10);
}

void registry_hit() {
  const std::string text(2048, 'p');
  const std::string answer = R"({"promptText":")" + text + R"(","model":"m","maxTokens":4096,"temperature":0.2})";
  ScriptedHttpServer server([&answer](const ScriptedRequest&) {
    ScriptedResponse r;
    r.headers.push_back({"Content-Type", "application/json"});
    r.pieces.push_back({answer, 0ms});
    return r;
  });
  base::ManualClock clock;
  inference::PromptRegistryOptions options;
  options.clock = &clock;
  options.resolve_base_url = [](std::string_view base) { return std::string(base); };
  inference::PromptRegistry registry(std::move(options));
  const std::optional<std::string> token = "t";
  const std::string base = server.url("");
  if (registry.get_response("desktop-rag-synthesis", base, token, "default").prompt_text != text) {
    std::fprintf(stderr, "the registry did not fetch the prompt\n");
    std::exit(1);
  }

  // The floor: the same map shape and key, one copy of the response under the lock.
  std::mutex mutex;
  std::map<std::string, inference::PromptResponse, std::less<>> map;
  for (const char* key : {"agent-question-classifier", "desktop-query-planner", "desktop-rag-synthesis",
                          "meeting-summary", "meeting-title"})
    map.emplace(key, inference::PromptResponse{text, "m", 4096u, 0.2f});
  std::size_t sink = 0;
  const double floor = bench_median_us(kRounds, [&] {
    for (int i = 0; i < kLookups; ++i) {
      inference::PromptResponse copy;
      {
        std::lock_guard lock(mutex);
        copy = map.find(std::string_view("desktop-rag-synthesis"))->second;
      }
      sink += copy.prompt_text.size();
    }
  });
  const double hit = bench_median_us(kRounds, [&] {
    for (int i = 0; i < kLookups; ++i)
      sink += registry.get_response("desktop-rag-synthesis", base, token, "default").prompt_text.size();
  });
  std::printf("prompt registry, a fresh hit (%zu-byte prompt), %d lookups:\n", text.size(), kLookups);
  std::printf("  map lookup under a mutex with one copy %.1f ns, get_response %.1f ns (%.2fx)  [%zu]\n",
              floor * 1000 / kLookups, hit * 1000 / kLookups, hit / floor, sink % 10);
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  cloud_stream();
  registry_hit();
  curl_global_cleanup();
  return 0;
}
