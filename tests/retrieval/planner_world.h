// The query planner's surroundings for tests: a vault with a recent screen capture, the
// stand-in model server behind a real backend slot (its "grammar" script answers plans), the
// measured speeds, a prompt registry of the test's own and a manual clock on a zone east of
// UTC. Shared by the local planner's tests and the cloud planner's (tests/cloud_process).
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "inference/fake_server.h"
#include "inference/lane.h"
#include "inference/lazy.h"
#include "inference/prompt_registry.h"
#include "retrieval/query_planner.h"
#include "storage/search_fixture.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::test {

class PlannerWorld {
 public:
  // Wednesday 2026-03-04, 16:30 in Madrid (15:30 UTC).
  static base::SystemTime start_time() { return *base::parse_rfc3339("2026-03-04T15:30:00Z"); }

  PlannerWorld() {
    vault.add_item({.id = "capture",
                    .source_type = "ScreenCapture",
                    .timestamp = "2026-03-04T15:29:00+00:00",
                    .text = "screen",
                    .app_name = "Code.exe"});
    settings.binary_path = fake_model_server_exe();
    settings.model_path = fake.model();
    inference::LazyBackendOptions o;
    o.read_settings = [this]() -> std::optional<config::InferenceConfig> { return settings; };
    o.perf = &perf;
    o.recommend = [](bool) { return hardware::ModelRecommendation{}; };
    o.hardware = [this]() -> const hardware::HardwareProfile& { return profile; };
    o.sidecar = quick_options();
    o.sidecar.timings.request_timeout = std::chrono::milliseconds(60'000);  // stalls end by the planner's stop
    o.health_monitor = false;
    o.backend.lanes = &lanes;
    o.backend.defer_ceiling = std::chrono::hours(1);  // a background request would wait for the turn
    slot = inference::LazyBackend::create(std::move(o));
    perf.verdict_saved = true;  // never writes the verdict file of the machine
    services.clock = &clock;
    services.perf = &perf;
    services.prompts = &prompts;
    services.session_token = [this] {
      std::lock_guard lock(mutex);
      return token;
    };
  }
  ~PlannerWorld() { slot->shutdown(); }

  // The model server's next plans answer `reply` (the completion's content).
  void local_reply(const std::string& reply) const {
    fake.set_scenario({{"grammar", {{"status", 200}, {"pieces", {{{"text", nlohmann::json{{"content", reply}}.dump()}}}}}}});
  }
  void local_answer(const nlohmann::json& script) const { fake.set_scenario({{"grammar", script}}); }
  // The completions the model server was asked for (token counts aside).
  std::vector<nlohmann::json> completions() const { return fake.completions(); }
  // A measured speed with the device verdict settled, so the slot keeps its configuration.
  void measured(std::uint32_t hundredths) {
    perf.decide(inference::DeviceMode::Gpu);
    perf.gpu_rate = hundredths;
  }

  std::optional<retrieval::PlannedQuery> plan(const std::vector<inference::ChatMessage>& history,
                                              bool cloud_permitted = false, bool with_backend = true) {
    return retrieval::plan_query(
        history, [this] { return cloud_address; }, cloud_permitted, vault.storage, with_backend ? slot.get() : nullptr,
        services);
  }
  std::optional<retrieval::PlannedQuery> ask(const std::string& question) {
    return plan({{inference::ChatRole::User, question}});
  }
  // Planning on a thread of its own, for tests that move the clock while it waits.
  std::future<std::optional<retrieval::PlannedQuery>> plan_async(std::vector<inference::ChatMessage> history,
                                                                 bool cloud_permitted, bool with_backend = true) {
    return std::async(std::launch::async, [this, history = std::move(history), cloud_permitted, with_backend] {
      return plan(history, cloud_permitted, with_backend);
    });
  }

  ScopedTimeZone zone{"Europe/Madrid"};
  base::ManualClock clock{start_time()};
  storage::test::SearchVault vault;
  FakeModelServer fake;
  inference::DevicePerfState perf;
  inference::InferenceLanes lanes;
  hardware::HardwareProfile profile;
  config::InferenceConfig settings;
  std::shared_ptr<inference::LazyBackend> slot;
  inference::PromptRegistry prompts;
  retrieval::PlannerServices services;
  std::string cloud_address;
  std::mutex mutex;
  std::string token;  // guarded by mutex
};

}  // namespace vantlecor::test
