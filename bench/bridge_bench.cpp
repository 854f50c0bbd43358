// Round trip of `ping` through vantlecor_mcp against a loopback endpoint, beside direct
// POSTs to the same endpoint in the same run: the medians and what the bridge adds.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "support/loopback_server.h"
#include "support/subprocess.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 1000;

double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BridgePingRoundTrip(benchmark::State& state) {
  vantlecor::test::LoopbackServer endpoint;
  endpoint.handle("POST", "/mcp", [](const httplib::Request& req, httplib::Response& res) {
    auto msg = nlohmann::json::parse(req.body);
    res.set_content(nlohmann::json{{"id", msg["id"]}, {"jsonrpc", "2.0"}, {"result", nlohmann::json::object()}}.dump(),
                    "application/json");
  });
  std::string home = (std::filesystem::temp_directory_path() / "bridge-bench-XXXXXX").string();
  ::mkdtemp(home.data());

  for (auto _ : state) {
    std::vector<double> through_bridge, direct;
    {
      vantlecor::test::Subprocess bridge({VANTLECOR_MCP_EXE,
                                          {"--endpoint", endpoint.url("/mcp")},
                                          {{"VANTLECOR_MCP_TOKEN", "bench"}, {"XDG_DATA_HOME", home}}});
      for (int i = 0; i < kMessages; ++i) {
        auto start = Clock::now();
        bridge.write("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\n");
        auto line = bridge.read_line();
        through_bridge.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!line) state.SkipWithError("no reply from the bridge");
      }
      bridge.finish();
    }
    vantlecor::net::HttpClientOptions options;
    options.default_headers = {{"accept", "*/*"}};
    auto client = *vantlecor::net::HttpClient::create(options);
    for (int i = 0; i < kMessages; ++i) {
      auto start = Clock::now();
      auto r = client->send({"POST",
                             endpoint.url("/mcp"),
                             {{"Authorization", "Bearer bench"}, {"Content-Type", "application/json"}},
                             "{\"id\":" + std::to_string(i) + ",\"jsonrpc\":\"2.0\",\"method\":\"ping\"}"});
      direct.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (!r) state.SkipWithError("direct POST failed");
    }
    const double b = median_us(through_bridge), d = median_us(direct);
    state.counters["bridge_median_us"] = b;
    state.counters["direct_median_us"] = d;
    state.counters["ratio"] = b / d;
    state.counters["added_ms_per_message"] = (b - d) / 1000.0;
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BridgePingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
