// Command latency of the pages' channel (POST /ipc/invoke on the loopback UI server) with the
// server otherwise idle, and with 64 local connections held open that send nothing or only
// half a request head, plus one window's open event stream. The aim: within 2x of idle.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <httplib.h>

#include "shell/assets.h"
#include "shell/ui_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 400;
constexpr int kIdleConnections = 64;

double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<double> call_latencies(vantlecor::shell::UiServer& server, const std::string& token) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::vector<double> out;
  for (int i = 0; i < kCalls; ++i) {
    const auto start = Clock::now();
    auto res =
        client.Post("/ipc/invoke", {{"X-Vantlecor-Window-Token", token}}, R"({"cmd":"ping"})", "application/json");
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!res || res->status != 200) return {};
  }
  return out;
}

void CommandLatencyWithIdleConnections(benchmark::State& state) {
  vantlecor::shell::UiServer server(
      {.assets = &vantlecor::shell::embedded_assets(),
       .invoke = [](vantlecor::shell::Invocation inv) { inv.responder.answer(nlohmann::json("pong")); }});
  if (!server.start()) return state.SkipWithError("server did not start");
  std::string url = server.open_page("main", "/index.html");
  std::string token = url.substr(url.find("#token=") + 7);
  token.resize(token.find('&'));

  for (auto _ : state) {
    const auto idle = call_latencies(server, token);
    // Half of them send nothing, half a request line and one header, then wait.
    std::vector<int> held;
    for (int i = 0; i < kIdleConnections; ++i) {
      int fd = connect_loopback(server.port());
      if (fd >= 0 && i % 2 == 1) (void)!::write(fd, "POST /ipc/invoke HTTP/1.1\r\nHost: x\r\n", 36);
      held.push_back(fd);
    }
    // One window's event stream stays open the whole time.
    httplib::Client events("127.0.0.1", server.port());
    std::thread stream([&] {
      events.Get("/ipc/events", {{"X-Vantlecor-Window-Token", token}}, [](const char*, size_t) { return true; });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto busy = call_latencies(server, token);
    for (int fd : held) ::close(fd);
    events.stop();
    server.close_page("main");
    stream.join();
    if (idle.empty() || busy.empty()) return state.SkipWithError("a command call failed");
    state.counters["idle_median_us"] = median_us(idle);
    state.counters["with_64_idle_median_us"] = median_us(busy);
    state.counters["with_64_idle_max_us"] = *std::max_element(busy.begin(), busy.end());
    state.counters["ratio"] = median_us(busy) / median_us(idle);
  }
  server.stop();
}
BENCHMARK(CommandLatencyWithIdleConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
