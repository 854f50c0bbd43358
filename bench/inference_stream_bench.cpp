// Local generation streaming, each against its floor measured in the same run:
// - overhead: 100,000 events of about 60 bytes from a loopback server writing as fast as it
//   can, read through stream_prompt and collect_response (the model server's reader and the
//   endpoint's), and through local_chat_complete with a no-op sink, against a raw libcurl
//   read of the same bytes split into lines. Aim: at most 3x the floor; local_chat_complete
//   at most 1.2x collect_response.
// - cancellation: 200 runs of local_chat_complete cancelled at random points while the server
//   streams slowly or stalls: from the cancel to the sink's final call, and to the server
//   seeing the connection close. Aim: p99 at most 100 ms.
// - the lane gate with no interactive turn, against a bare atomic load; allocations counted.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "curl_lines_floor.h"
#include "inference/client.h"
#include "inference/lane.h"
#include "inference/local_chat.h"
#include "inference/openai_compat.h"
#include "median_time.h"
#include "support/scripted_http_server.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counts every allocation of the program, to show the gate's open path makes none. (The
// compiler cannot see that this new and delete are a pair.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace vantlecor;
using namespace std::chrono_literals;
using test::ScriptedHttpServer;
using test::ScriptedRequest;
using test::ScriptedResponse;

constexpr int kEvents = 100'000;
constexpr int kRounds = 5;

// Endpoint chunk events of about 60 bytes, then [DONE].
std::string endpoint_events() {
  std::string body;
  for (int i = 0; i < kEvents; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "data: {\"choices\":[{\"delta\":{\"content\":\"token %06d \"}}]}\n\n", i);
    body += line;
  }
  return body + "data: [DONE]\n\n";
}

void expect_text(const base::Result<std::string>& text, const char* what) {
  if (!text) {
    std::fprintf(stderr, "%s failed: %s\n", what, text.error().chain().c_str());
    std::exit(1);
  }
  if (text->size() < static_cast<std::size_t>(kEvents) * 7) std::fprintf(stderr, "%s: short answer\n", what);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void overhead() {
  const std::string sidecar_body = bench_floor::stop_chunk_events(kEvents);
  const std::string endpoint_body = endpoint_events();
  ScriptedHttpServer sidecar_server([r = bench_floor::in_pieces(sidecar_body)](const ScriptedRequest&) { return r; });
  ScriptedHttpServer endpoint_server([r = bench_floor::in_pieces(endpoint_body)](const ScriptedRequest&) { return r; });
  auto sidecar = *inference::SidecarBackend::connect(sidecar_server.url(), 0);
  auto endpoint =
      *inference::EndpointBackend::create(endpoint_server.url("/v1"), "m", inference::default_model_profile(), 0);
  inference::GenerationOptions options;
  options.interactive = true;

  const double floor_sidecar =
      bench_median_us(kRounds, [&] { bench_floor::curl_lines_floor(sidecar_server.url("/completion"), kEvents); });
  const double collect_sidecar = bench_median_us(kRounds, [&] {
    expect_text(inference::collect_response(*sidecar->stream_prompt("p", options)), "model-server stream");
  });
  const double chat_sidecar = bench_median_us(kRounds, [&] {
    inference::InferenceCancel cancel;
    expect_text(inference::local_chat_complete(
                    *sidecar, "s", {}, options, [](std::string, bool) {}, cancel),
                "local_chat_complete");
  });
  const double floor_endpoint = bench_median_us(
      kRounds, [&] { bench_floor::curl_lines_floor(endpoint_server.url("/v1/chat/completions"), kEvents); });
  const double collect_endpoint = bench_median_us(kRounds, [&] {
    expect_text(inference::collect_response(*endpoint->stream_prompt("p", options)), "endpoint stream");
  });
  auto per_token = [](double us, double floor) { return (us - floor) / kEvents; };
  std::printf("streaming, %d events of ~%zu bytes:\n", kEvents, sidecar_body.size() / kEvents);
  std::printf(
      "  model server: raw libcurl lines %.1f ms, stream_prompt + collect_response %.1f ms (%.2fx, %.3f us/token)\n",
      floor_sidecar / 1000, collect_sidecar / 1000, collect_sidecar / floor_sidecar,
      per_token(collect_sidecar, floor_sidecar));
  std::printf(
      "  endpoint:     raw libcurl lines %.1f ms, stream_prompt + collect_response %.1f ms (%.2fx, %.3f us/token)\n",
      floor_endpoint / 1000, collect_endpoint / 1000, collect_endpoint / floor_endpoint,
      per_token(collect_endpoint, floor_endpoint));
  std::printf("  local_chat_complete, no-op sink: %.1f ms (%.2fx collect_response)\n", chat_sidecar / 1000,
              chat_sidecar / collect_sidecar);
}

void cancellation() {
  constexpr int kRuns = 200;
  // Even runs: an event every 5 ms for ever (a slow model); odd runs: a few events, then silence.
  std::string slow_event = "data: {\"content\":\"tok \",\"stop\":false}\n\n";
  ScriptedResponse slow;
  for (int i = 0; i < 4000; ++i) slow.pieces.push_back({slow_event, 5ms});
  ScriptedResponse stall;
  for (int i = 0; i < 3; ++i) stall.pieces.push_back({slow_event, 2ms});
  stall.pieces.push_back({"", 60s});
  std::atomic<int> run_no{0};
  ScriptedHttpServer server([&](const ScriptedRequest&) { return run_no.load() % 2 == 0 ? slow : stall; });
  auto backend = *inference::SidecarBackend::connect(server.url(), 0);
  inference::GenerationOptions options;
  options.interactive = true;
  std::mt19937 random(7);
  std::vector<double> to_sink, to_close;
  std::size_t sent = 0;
  for (int i = 0; i < kRuns; ++i) {
    run_no = i;
    const std::size_t closes = server.early_closes();
    inference::InferenceCancel cancel;
    std::atomic<std::int64_t> final_at{0};
    auto running = std::async(std::launch::async, [&] {
      return inference::local_chat_complete(
          *backend, "s", {}, options,
          [&](std::string, bool final) {
            if (final) final_at = std::chrono::steady_clock::now().time_since_epoch().count();
          },
          cancel);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random)));
    const auto cancelled_at = std::chrono::steady_clock::now();
    cancel.request();
    (void)running.get();
    // A cancel that came before the request left never reached the server: nothing to close.
    if (server.requests().size() > static_cast<std::size_t>(sent) && server.wait_for_early_closes(closes + 1, 5s)) {
      to_close.push_back(std::chrono::duration<double, std::milli>(*server.last_early_close() - cancelled_at).count());
    }
    sent = server.requests().size();
    to_sink.push_back(
        std::chrono::duration<double, std::milli>(
            std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(final_at.load())) - cancelled_at)
            .count());
  }
  std::printf(
      "cancellation, %d runs (slow stream or stall): cancel to the sink's final call p50 %.3f ms p99 %.3f ms; "
      "to the server seeing the close (%zu runs that had sent) p50 %.3f ms p99 %.3f ms\n",
      kRuns, percentile(to_sink, 0.5), percentile(to_sink, 0.99), to_close.size(), percentile(to_close, 0.5),
      percentile(to_close, 0.99));
}

void gate() {
  constexpr int kCalls = 20'000'000;
  inference::InferenceLanes lanes;
  base::Clock& clock = base::real_clock();
  std::atomic<std::uint32_t> bare{0};
  std::uint64_t sink = 0;
  const double bare_us = bench_median_us(kRounds, [&] {
    for (int i = 0; i < kCalls; ++i) sink += bare.load(std::memory_order_acquire);
  });
  const double gate_us = bench_median_us(kRounds, [&] {
    for (int i = 0; i < kCalls; ++i)
      sink += static_cast<std::uint64_t>(lanes.gate(clock, inference::kBackgroundDeferCeiling));
  });
  const std::uint64_t allocations_before = g_allocations.load();
  for (int i = 0; i < kCalls; ++i)
    sink += static_cast<std::uint64_t>(lanes.gate(clock, inference::kBackgroundDeferCeiling));
  const std::uint64_t allocations = g_allocations.load() - allocations_before;
  std::printf(
      "lane gate with no interactive turn: %.2f ns a call against a bare atomic load %.2f ns (%.2fx), "
      "%llu allocations in %d calls%s\n",
      gate_us * 1000 / kCalls, bare_us * 1000 / kCalls, gate_us / bare_us, static_cast<unsigned long long>(allocations),
      kCalls, sink == 1 ? " " : "");
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  overhead();
  if (argc > 1 && std::strcmp(argv[1], "--overhead") == 0) return 0;
  cancellation();
  gate();
  return 0;
}
