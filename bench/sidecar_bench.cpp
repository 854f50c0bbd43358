// The local model server's process handling, each against its floor measured in the same run:
// - standard error: a child writes 200,000 lines of 80 bytes (one in 20 notable, so logged at
//   info through the log pipeline at its default filter), read by watch_sidecar_stderr, against
//   the same child's output drained by a plain read loop. Aim: at most 3x the floor.
// - start to healthy: start_sidecar on the stand-in server that is ready at once, against
//   spawning the same server and polling /health every 10 ms with libcurl. Aim: at most one
//   poll interval (500 ms) above the floor.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "inference/sidecar.h"
#include "inference/stderr_watch.h"
#include "lib/logging.h"
#include "median_time.h"
#include "platform/child_process.h"

namespace {

using namespace vantlecor;

constexpr int kLines = 200'000;
constexpr int kRounds = 5;

// The child's part: 200,000 lines of 80 bytes (79 and a line feed) on standard error.
int write_lines() {
  std::string block;
  block.reserve(static_cast<std::size_t>(kLines) * 80);
  for (int i = 0; i < kLines; ++i) {
    std::string line = i % 20 == 0 ? "load_tensors: warning: tensor " : "llm_load_print_meta: n_embd = ";
    line += std::to_string(i);
    line.resize(79, '.');
    block += line;
    block += '\n';
  }
  std::string_view rest = block;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), std::min<std::size_t>(rest.size(), 65536));
    if (n <= 0) return 1;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::unique_ptr<platform::ChildProcess> writer(const std::filesystem::path& self) {
  platform::SpawnRequest request{self, {"--write-lines"}};
  request.stdout_to_null = true;
  auto child = platform::ChildProcess::spawn(request);
  if (!child) {
    std::fprintf(stderr, "cannot start the writer: %s\n", child.error().chain().c_str());
    std::exit(1);
  }
  return std::move(*child);
}

std::size_t bench_discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Spawns the server and polls its health every 10 ms with libcurl until it answers 200.
void curl_start_floor(const std::string& server, const std::string& model, int port) {
  platform::SpawnRequest request{
      server, {"--model", model, "--port", std::to_string(port), "--ctx-size", "512", "--host", "127.0.0.1"}};
  request.stdout_to_null = true;
  auto child = platform::ChildProcess::spawn(request);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/health";
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, bench_discard);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  for (;;) {
    long status = 0;
    if (curl_easy_perform(easy) == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  curl_easy_cleanup(easy);
  (void)(*child)->kill_group();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--write-lines") == 0) return write_lines();
  const auto self = platform::current_exe().value();
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // The log pipeline as the program runs it by default (info), writing to nowhere.
  std::FILE* null_out = std::fopen("/dev/null", "w");
  lib::LogPipelineOptions log_options;
  log_options.console = null_out;
  log_options.colour = false;
  lib::LogPipeline pipeline(std::move(log_options));
  log::Sink* previous = log::install(&pipeline);

  const double floor_us = bench_median_us(kRounds, [&] {
    auto child = writer(self);
    platform::OwnedFd err = child->take_stderr();
    char buffer[8192];
    while (::read(err.get(), buffer, sizeof buffer) > 0) {
    }
    (void)child->wait();
  });
  const double watch_us = bench_median_us(kRounds, [&] {
    auto child = writer(self);
    inference::watch_sidecar_stderr(child->take_stderr(), std::make_shared<inference::StderrRing>(),
                                    std::make_shared<std::atomic<bool>>(false));
    (void)child->wait();
  });
  std::printf("stderr, %d lines of 80 bytes: plain read %.1f ms, watch_sidecar_stderr %.1f ms (%.2fx)\n", kLines,
              floor_us / 1000, watch_us / 1000, watch_us / floor_us);

  log::install(previous);
  const auto dir = std::filesystem::temp_directory_path() / ("sidecar-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string model = (dir / "model.gguf").string(),
                    server = (self.parent_path().parent_path() / "bin" / "fake_model_server").string();
  std::ofstream(model) << "{}";
  const double start_floor_us =
      bench_median_us(kRounds, [&] { curl_start_floor(server, model, 39000 + ::getpid() % 1000); });
  const double start_us = bench_median_us(kRounds, [&] {
    inference::SidecarConfig config;
    config.binary = server;
    config.model = model;
    config.ctx_size = 512;
    auto sidecar = inference::start_sidecar(config);
    if (!sidecar) {
      std::fprintf(stderr, "start failed: %s\n", sidecar.error().user_text().c_str());
      std::exit(1);
    }
    (void)inference::shutdown_sidecar(**sidecar);
  });
  std::printf("start to healthy: spawn + libcurl 10 ms polls %.1f ms, start_sidecar %.1f ms (+%.1f ms)\n",
              start_floor_us / 1000, start_us / 1000, (start_us - start_floor_us) / 1000);
  std::filesystem::remove_all(dir);
  std::fclose(null_out);
  return 0;
}
