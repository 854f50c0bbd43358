// The backend slot's warm acquisition against its floor, measured in the same run: 8 threads at
// once call get_or_start then read (the usual acquisition), and apply_device_choice, with the
// stand-in model server up and the settings unchanged; the floor is the settings read alone
// (the vault's settings lock and a copy of the inference settings). Aim: at most 2x the floor
// at p50; p99 reported.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "inference/lazy.h"
#include "vault/settings_handle.h"

namespace {

using namespace vantlecor;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 20'000;

struct SlotLatency {
  double p50_ns;
  double p99_ns;
};

// Every call's latency across 8 threads started together.
SlotLatency slot_latency(const std::function<void()>& call) {
  std::vector<std::vector<double>> per_thread(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto& times = per_thread[static_cast<std::size_t>(t)];
      times.reserve(kCallsPerThread);
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kCallsPerThread; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& times : per_thread) all.insert(all.end(), times.begin(), times.end());
  std::sort(all.begin(), all.end());
  return {all[all.size() / 2], all[all.size() * 99 / 100]};
}

}  // namespace

int main(int, char** argv) {
  const std::filesystem::path self = std::filesystem::canonical(argv[0]);
  const auto dir = std::filesystem::temp_directory_path() / ("backend-slot-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "model.gguf") << "{}";

  config::Config record;
  record.inference.binary_path = self.parent_path().parent_path() / "bin" / "fake_model_server";
  record.inference.model_path = dir / "model.gguf";
  record.inference.context_size = 512;
  auto settings = std::make_shared<vault::SettingsHandle>(record);

  inference::DevicePerfState perf;
  inference::LazyBackendOptions options;
  options.read_settings = [settings]() -> std::optional<config::InferenceConfig> {
    return settings->read([](const config::Config& c) { return c.inference; });
  };
  options.perf = &perf;
  options.recommend = [](bool) { return hardware::ModelRecommendation{}; };
  auto slot = inference::LazyBackend::create(std::move(options));
  if (auto started = slot->get_or_start(); !started) {
    std::fprintf(stderr, "the stand-in server did not start: %s\n", started.error().message.c_str());
    return 1;
  }

  volatile std::size_t sink = 0;
  const SlotLatency floor = slot_latency([&] {
    const config::InferenceConfig copy = settings->read([](const config::Config& c) { return c.inference; });
    sink = sink + copy.model_path.native().size();
  });
  const SlotLatency acquire = slot_latency([&] {
    if (!slot->get_or_start()) std::abort();
    const auto guard = slot->read();
    std::shared_ptr<inference::InferenceBackend> backend = guard.backend();
    sink = sink + (backend ? 1 : 0);
  });
  const SlotLatency device = slot_latency([&] {
    auto backend = slot->apply_device_choice();
    if (!backend) std::abort();
    sink = sink + 1;
  });
  slot->shutdown();
  std::filesystem::remove_all(dir);

  std::printf("backend slot, warm, %d threads x %d calls:\n", kThreads, kCallsPerThread);
  std::printf("  settings read alone           p50 %8.0f ns  p99 %8.0f ns\n", floor.p50_ns, floor.p99_ns);
  std::printf("  get_or_start + read           p50 %8.0f ns  p99 %8.0f ns  (%.2fx at p50)\n", acquire.p50_ns,
              acquire.p99_ns, acquire.p50_ns / floor.p50_ns);
  std::printf("  apply_device_choice           p50 %8.0f ns  p99 %8.0f ns  (%.2fx at p50)\n", device.p50_ns,
              device.p99_ns, device.p50_ns / floor.p50_ns);
  return 0;
}
