// The stand-in model server of tests/support/fake_model_server, set up in a temporary folder:
// its scenario is the "model" file, and each start leaves a record of its arguments and pid
// beside it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "config/config.h"
#include "hardware/recommend.h"
#include "inference/lane.h"
#include "inference/lazy.h"
#include "inference/sidecar.h"
#include "support/build_paths.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantlecor::test {

class FakeModelServer {
 public:
  explicit FakeModelServer(const nlohmann::json& scenario = nlohmann::json::object()) {
    model_ = dir_.path() / "model.gguf";
    std::ofstream(model_) << scenario.dump();
  }

  const std::filesystem::path& model() const { return model_; }

  inference::SidecarConfig config() const {
    inference::SidecarConfig config;
    config.binary = fake_model_server_exe();
    config.model = model_;
    config.ctx_size = 4096;
    return config;
  }

  // The record of start `n` (from 1): {"args", "pid", "grandchild"}; none before it exists.
  std::optional<nlohmann::json> run(int n) const {
    std::ifstream in(model_.string() + ".run" + std::to_string(n) + ".json");
    if (!in) return std::nullopt;
    auto record = nlohmann::json::parse(in, nullptr, false);
    if (record.is_discarded()) return std::nullopt;
    return record;
  }
  // Waits (bounded) for the record of start `n`.
  nlohmann::json wait_run(int n) const {
    for (int i = 0; i < 500; ++i) {
      if (auto record = run(n)) return *record;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nlohmann::json::object();
  }
  // Replaces the scenario; the running server reads its answers from it at the next request.
  void set_scenario(const nlohmann::json& scenario) const {
    const auto next = model_.string() + ".next";
    std::ofstream(next) << scenario.dump();
    std::filesystem::rename(next, model_);
  }
  // The requests the model answered (health checks aside): {"path", "body"} in order.
  std::vector<nlohmann::json> requests() const { return json_lines(model_.string() + ".requests.jsonl"); }
  // The bodies of the completions the model was asked for (token counts aside), parsed.
  std::vector<nlohmann::json> completions() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : requests())
      if (r.at("path") == "/completion") out.push_back(nlohmann::json::parse(r.at("body").get<std::string>()));
    return out;
  }
  // Connections the client closed before their answer was complete.
  std::size_t early_closes() const { return json_lines(model_.string() + ".closes.jsonl").size(); }
  // Waits (bounded) until at least `n` connections were closed early.
  bool wait_for_early_closes(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (early_closes() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  int starts() const {
    int n = 0;
    while (std::filesystem::exists(model_.string() + ".run" + std::to_string(n + 1) + ".json")) ++n;
    return n;
  }

 private:
  static std::vector<nlohmann::json> json_lines(const std::string& path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      auto record = nlohmann::json::parse(line, nullptr, false);
      if (!record.is_discarded()) out.push_back(std::move(record));
    }
    return out;
  }

  TempDir dir_;
  std::filesystem::path model_;
};

// One streamed piece of a completion script: a data block with `content` and `stop`, written after
// `delay_ms`.
inline nlohmann::json stream_piece(const std::string& content, bool stop, int delay_ms = 0) {
  return {{"text", "data: " + nlohmann::json{{"content", content}, {"stop", stop}}.dump() + "\n\n"},
          {"delay_ms", delay_ms}};
}

// A 200 answer made of `pieces`.
inline nlohmann::json stream_script(const std::vector<nlohmann::json>& pieces) {
  return {{"status", 200}, {"pieces", pieces}};
}

// Runs `clock` forward in `step`s while `done` is not ready, each time a sleeper waits.
template <class T>
T drive(base::ManualClock& clock, std::future<T>& done, std::chrono::milliseconds step) {
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    if (clock.wait_for_sleepers(1, std::chrono::milliseconds(20))) clock.advance(step);
  }
  return done.get();
}

// Fast timings for tests on the real clock.
inline inference::SidecarOptions quick_options() {
  inference::SidecarOptions options;
  options.timings.health_poll = std::chrono::milliseconds(20);
  options.timings.health_wait_secs = 10;
  options.timings.request_timeout = std::chrono::milliseconds(2000);
  return options;
}

// A slot for tests over the stand-in server: the settings from `read`, its own device verdict
// and lanes, the default recommendation, quick health polls, no health monitor.
inline inference::LazyBackendOptions quick_slot_options(inference::InferenceSettingsReader read,
                                                        inference::DevicePerfState& perf,
                                                        const hardware::HardwareProfile& profile,
                                                        inference::InferenceLanes& lanes) {
  inference::LazyBackendOptions o;
  o.read_settings = std::move(read);
  o.perf = &perf;
  o.recommend = [](bool) { return hardware::ModelRecommendation{}; };
  o.hardware = [&profile]() -> const hardware::HardwareProfile& { return profile; };
  o.sidecar = quick_options();
  o.health_monitor = false;
  o.backend.lanes = &lanes;
  return o;
}

// A backend slot over the stand-in server `fake`, local inference on, with its own device verdict
// and lanes; `set` changes its settings as the vault's settings would. Shut down when it goes.
// `mutex_` guards `settings_`.
class FakeSlot {
 public:
  explicit FakeSlot(const FakeModelServer& fake) {
    settings_.enabled = true;
    settings_.binary_path = fake_model_server_exe();
    settings_.model_path = fake.model();
    slot = inference::LazyBackend::create(quick_slot_options(
        [this]() -> std::optional<config::InferenceConfig> {
          std::lock_guard lock(mutex_);
          return settings_;
        },
        perf, profile, lanes));
  }
  ~FakeSlot() { slot->shutdown(); }
  FakeSlot(const FakeSlot&) = delete;
  FakeSlot& operator=(const FakeSlot&) = delete;

  void set(const std::function<void(config::InferenceConfig&)>& change) {
    std::lock_guard lock(mutex_);
    change(settings_);
  }

  inference::DevicePerfState perf;
  hardware::HardwareProfile profile;
  inference::InferenceLanes lanes;
  std::shared_ptr<inference::LazyBackend> slot;

 private:
  std::mutex mutex_;
  config::InferenceConfig settings_;
};

}  // namespace vantlecor::test
