// The backend slot over the stand-in model server: which backend the settings ask for, the start
// ladder, one start for many callers, reloads, the idle stop on a manual clock (never cutting a
// request in flight), the exit, the device-aware acquisition and the restart for new settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "base/fs.h"
#include "inference/fake_server.h"
#include "inference/lazy.h"
#include "inference/perf_cache.h"
#include "support/log_capture.h"

namespace vantlecor::inference {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kLazyTestTarget = "vantlecor_desktop_lib::inference::lazy";
constexpr std::string_view kStartLine = "starting llama-server sidecar on demand";

std::string flag_value(const json& run, std::string_view flag) {
  const auto& args = run.at("args");
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1].get<std::string>();
  }
  return "<absent>";
}

class LazySlot : public ::testing::Test {
 protected:
  LazySlot() {
    settings_.binary_path = test::fake_model_server_exe();
    settings_.model_path = fake.model();
    settings_.context_size = 2048;
    recommendation.threads = 6;
    recommendation.threads_batch = 8;
    recommendation.gpu_layers = 20;
    recommendation.context_size = 4096;
  }
  ~LazySlot() override {
    if (slot) slot->shutdown();
  }

  std::shared_ptr<LazyBackend> make() {
    LazyBackendOptions o;
    o.read_settings = [this]() -> std::optional<config::InferenceConfig> {
      std::lock_guard lock(mutex_);
      return mounted_ ? std::optional(settings_) : std::nullopt;
    };
    o.clock = &clock;
    o.perf = &perf;
    o.recommend = [this](bool slower) {
      std::lock_guard lock(mutex_);
      asked_slower_.push_back(slower);
      return recommendation;
    };
    o.hardware = [this]() -> const hardware::HardwareProfile& { return profile; };
    o.sidecar = test::quick_options();
    o.health_monitor = false;
    slot = LazyBackend::create(std::move(o));
    return slot;
  }
  void change(const std::function<void(config::InferenceConfig&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(settings_);
  }
  void sign_out() {
    std::lock_guard lock(mutex_);
    mounted_ = false;
  }
  std::size_t starts() const {
    std::size_t n = 0;
    while (fake.run(static_cast<int>(n) + 1)) ++n;
    return n;
  }
  std::size_t lines(std::string_view message) const {
    const auto all = logs.messages(kLazyTestTarget);
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
  }
  test::FakeModelServer fake;
  base::ManualClock clock;
  DevicePerfState perf;
  hardware::ModelRecommendation recommendation;
  hardware::HardwareProfile profile;
  test::LogCapture logs;
  std::shared_ptr<LazyBackend> slot;

 private:
  mutable std::mutex mutex_;
  config::InferenceConfig settings_;
  bool mounted_ = true;
  std::vector<bool> asked_slower_;
};

TEST_F(LazySlot, TheSettingsChooseTheBackend) {
  const struct {
    const char* name;
    config::UserEndpointConfig endpoint;
    std::optional<std::string> error;  // none: success
    bool server_started;
    std::vector<std::string> logged;
  } cases[] = {
      {"a finished private endpoint",
       {true, "http://127.0.0.1:9/v1", "m", true, 8192},
       std::nullopt,
       false,
       {"using a user-supplied inference endpoint — the bundled sidecar stays down"}},
      {"a public endpoint",
       {true, "https://api.example.com/v1", "m", true, 8192},
       "the configured inference endpoint (https://api.example.com/v1) is not on this machine or this network — only "
       "local and private-network endpoints are supported",
       false,
       {}},
      {"an endpoint not verified",
       {true, "http://127.0.0.1:9/v1", "m", false, 8192},
       std::nullopt,
       true,
       {"a user-supplied endpoint is switched on but not finished — using the bundled model until it is configured "
        "and passes a connection test",
        std::string(kStartLine), "llama-server sidecar started on demand — will auto-shutdown after 5 min idle"}},
      {"an endpoint without a model",
       {true, "http://127.0.0.1:9/v1", "  ", true, 8192},
       std::nullopt,
       true,
       {"a user-supplied endpoint is switched on but not finished — using the bundled model until it is configured "
        "and passes a connection test",
        std::string(kStartLine), "llama-server sidecar started on demand — will auto-shutdown after 5 min idle"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    change([&](config::InferenceConfig& s) { s.endpoint = c.endpoint; });
    logs.clear();
    const std::size_t before = starts();
    auto lazy = make();
    const auto started = lazy->get_or_start();
    if (c.error) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error().message, *c.error);
      EXPECT_FALSE(lazy->read().backend());
    } else {
      ASSERT_TRUE(started) << started.error().message;
      EXPECT_TRUE(lazy->read().backend());
    }
    EXPECT_EQ(starts() - before, c.server_started ? 1u : 0u);
    EXPECT_EQ(logs.messages(kLazyTestTarget), c.logged);
    lazy->shutdown();
  }
}

TEST_F(LazySlot, StartParametersComeFromSettingsThenTheRecommendation) {
  change([](config::InferenceConfig& s) { s.threads = 3; });
  ASSERT_TRUE(make()->get_or_start());
  const json run = fake.wait_run(1);
  EXPECT_EQ(flag_value(run, "--threads"), "3");
  EXPECT_EQ(flag_value(run, "--threads-batch"), "8");
  EXPECT_EQ(flag_value(run, "--n-gpu-layers"), "20");
  EXPECT_EQ(flag_value(run, "--ctx-size"), "4096");
  EXPECT_EQ(flag_value(run, "--device"), "<absent>");
  const auto start = logs.find(kStartLine);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->fields.at("threads"), "3");
  EXPECT_EQ(start->fields.at("estimated_tok_per_sec"), "0");
}

TEST_F(LazySlot, TheStartLadder) {
  const json port_taken = {{"stderr", {"error: couldn't bind HTTP server socket, hostname: 127.0.0.1"}},
                           {"exit", {{"code", 1}}}};
  const json out_of_memory = {{"stderr", {"ggml: out of memory", "load failed"}}, {"exit", {{"code", 1}}}};
  // Health comes half a second after the fault line, which the standard-error reader has taken
  // by then even on a loaded machine.
  const json fused = {{"stderr", {"sched_reserve: fused Gated Delta Net not supported on this device"}},
                      {"health", {{{"status", 503}, {"count", 25}}, {{"status", 200}}}}};
  const json fine = json::object();
  const std::string oom_text = SidecarError{.kind = SidecarErrorKind::OutOfMemory}.user_text();
  const struct {
    const char* name;
    std::optional<std::uint32_t> gpu_layers;
    std::vector<json> starts;
    std::optional<std::string> error;
    std::vector<std::pair<std::string, std::string>> last_flags;  // of the last start
    bool excluded_after = false;                                  // both device flags set
  } cases[] = {
      {"the port lost: a fresh port", 20, {port_taken, fine}, std::nullopt, {{"--n-gpu-layers", "20"}}},
      {"out of memory on the GPU: once on the CPU", 20, {out_of_memory, fine}, std::nullopt, {{"--n-gpu-layers", "0"}}},
      {"out of memory without the GPU: no fallback",
       0,
       {out_of_memory},
       "failed to start llama-server: " + oom_text + " (llama-server: ggml: out of memory | load failed)",
       {}},
      {"out of memory twice",
       20,
       {out_of_memory, out_of_memory},
       "local AI unavailable after CPU fallback: " + oom_text + " (llama-server: ggml: out of memory | load failed)",
       {}},
      {"a fused-kernel fault: GPU devices excluded",
       20,
       {fused, fine},
       std::nullopt,
       {{"--device", "none"}, {"--n-gpu-layers", "0"}},
       true},
      {"the CPU restart fails: the first configuration again",
       20,
       {fused, out_of_memory, fine},
       std::nullopt,
       {{"--device", "<absent>"}, {"--n-gpu-layers", "20"}}},
      {"rungs never chain",
       20,
       {port_taken, out_of_memory, fine},
       "failed to start llama-server on a free port: " + oom_text,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeModelServer server(json{{"starts", c.starts}});
    perf.exclude_gpu_next = false;
    perf.gpu_excluded_now = false;
    change([&](config::InferenceConfig& s) {
      s.model_path = server.model();
      s.gpu_layers = c.gpu_layers;
    });
    auto lazy = make();
    const auto started = lazy->get_or_start();
    int runs = 0;
    while (server.run(runs + 1)) ++runs;
    if (c.error) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error().message, *c.error);
      EXPECT_EQ(runs, static_cast<int>(std::min<std::size_t>(c.starts.size(), 2)));
    } else {
      ASSERT_TRUE(started) << started.error().message;
      EXPECT_EQ(runs, static_cast<int>(c.starts.size()));
      for (const auto& [flag, value] : c.last_flags) EXPECT_EQ(flag_value(server.wait_run(runs), flag), value) << flag;
    }
    EXPECT_EQ(perf.exclude_gpu_next.load() && perf.gpu_excluded_now.load(), c.excluded_after);
    lazy->shutdown();
  }
}

TEST_F(LazySlot, ManyCallersOneStartAndReloadsOnlyForWhatMatters) {
  auto lazy = make();
  std::vector<std::thread> callers;
  std::atomic<int> succeeded{0};
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      if (lazy->get_or_start()) succeeded.fetch_add(1);
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(succeeded.load(), 8);
  EXPECT_EQ(starts(), 1u);

  // Threads and layers are not part of the settings hash: no reload.
  change([](config::InferenceConfig& s) {
    s.threads = 2;
    s.gpu_layers = 5;
  });
  ASSERT_TRUE(lazy->get_or_start());
  EXPECT_EQ(starts(), 1u);

  // Another model file: the old server stops and a new one starts.
  test::FakeModelServer other;
  change([&](config::InferenceConfig& s) { s.model_path = other.model(); });
  ASSERT_TRUE(lazy->get_or_start());
  EXPECT_EQ(lines("inference settings changed — reloading the backend"), 1u);
  EXPECT_TRUE(other.run(1));
  EXPECT_TRUE(test::wait_gone(fake.wait_run(1).at("pid").get<pid_t>()));

  // Signed out: the running backend keeps serving; without one, the sign-in text.
  sign_out();
  EXPECT_TRUE(lazy->get_or_start());
  lazy->restart_for_config();
  const auto none = lazy->get_or_start();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no vault mounted — sign in to use local inference");
}

TEST_F(LazySlot, IdleMinutesStopTheServerButNeverARequestInFlight) {
  fake.set_scenario({{"completion",
                      {{"status", 200},
                       {"pieces",
                        {{{"text", "data: {\"content\":\"a\",\"stop\":false}\n\n"}},
                         {{"text", "data: {\"content\":\"b\",\"stop\":true}\n\n"}, {"delay_ms", 60'000}}}}}}});
  auto lazy = make();
  ASSERT_TRUE(lazy->get_or_start());
  const pid_t first = fake.wait_run(1).at("pid").get<pid_t>();
  std::shared_ptr<InferenceBackend> backend = lazy->read().backend();
  ASSERT_TRUE(backend);
  GenerationOptions options;
  options.interactive = true;
  auto stream = backend->stream_prompt("p", options);
  ASSERT_TRUE(stream) << stream.error().chain();
  ASSERT_TRUE((*stream)->next());
  EXPECT_EQ(lazy->requests_in_flight(), 1u);

  // Far past five minutes with the answer still streaming: the server stays.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(6min);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_TRUE(test::process_alive(first));
  EXPECT_EQ(lines("idle timeout (5 min) — shutting down llama-server to free memory"), 0u);

  // The answer ends; five minutes from then, the server stops.
  stream->reset();
  EXPECT_EQ(lazy->requests_in_flight(), 0u);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(4min);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_TRUE(test::process_alive(first));
  clock.advance(1min);
  EXPECT_TRUE(test::wait_gone(first));
  EXPECT_EQ(lines("idle timeout (5 min) — shutting down llama-server to free memory"), 1u);

  // The next request starts it again, with its start line again.
  backend.reset();
  ASSERT_TRUE(lazy->get_or_start());
  EXPECT_EQ(starts(), 2u);
  EXPECT_EQ(lines(kStartLine), 2u);

  // The exit stops the server and the watcher.
  const pid_t second = fake.wait_run(2).at("pid").get<pid_t>();
  lazy->shutdown();
  EXPECT_TRUE(test::wait_gone(second));
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_FALSE(lazy->read().backend());
}

TEST_F(LazySlot, TheDeviceAwareAcquisition) {
  auto lazy = make();
  // Nothing measured: an ordinary acquisition.
  auto backend = lazy->apply_device_choice();
  ASSERT_TRUE(backend) << backend.error().message;
  EXPECT_EQ(starts(), 1u);

  // The GPU measured slow, the CPU not yet: restarted with GPU devices excluded.
  measure_device_ab(perf, 100, 12.5);
  backend = lazy->apply_device_choice();
  ASSERT_TRUE(backend);
  ASSERT_EQ(starts(), 2u);
  EXPECT_EQ(flag_value(fake.wait_run(2), "--device"), "none");
  EXPECT_EQ(flag_value(fake.wait_run(2), "--n-gpu-layers"), "0");
  const auto restart = logs.find("restarting llama-server to change device configuration");
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->fields.at("action"), "TryCpuOnly");
  EXPECT_EQ(restart->fields.count("cpu_only_tok_per_sec"), 0u);

  // The CPU alone is not faster: back to the GPU, and the verdict saved once.
  measure_device_ab(perf, 100, 13.0);
  ASSERT_EQ(perf.decided(), DeviceMode::Gpu);
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { EXPECT_TRUE(lazy->apply_device_choice()); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(starts(), 3u);
  EXPECT_EQ(flag_value(fake.wait_run(3), "--device"), "<absent>");
  std::vector<std::string> actions;
  for (const auto& e : logs.events())
    if (e.message == "restarting llama-server to change device configuration") actions.push_back(e.fields.at("action"));
  EXPECT_EQ(actions, (std::vector<std::string>{"TryCpuOnly", "SwitchTo(Gpu)"}));
  EXPECT_EQ(logs.messages("vantlecor_desktop_lib::inference::perf_cache"),
            std::vector<std::string>{"saved the device verdict — later runs start on the winner immediately"});
  const auto saved = parse_cached_verdict(*base::read_file(fake.model().parent_path() / "device-perf.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (CachedVerdict{device_fingerprint(fake.model(), profile), 12.5, 13.0, "gpu"}));
}

TEST_F(LazySlot, ARestartForNewSettingsStopsWhatRunsAndStartsNothing) {
  auto lazy = make();
  lazy->restart_for_config();
  EXPECT_TRUE(logs.messages(kLazyTestTarget).empty());
  ASSERT_TRUE(lazy->get_or_start());
  const pid_t pid = fake.wait_run(1).at("pid").get<pid_t>();
  lazy->restart_for_config();
  EXPECT_TRUE(test::wait_gone(pid));
  EXPECT_EQ(lines("restarting sidecar to apply config change"), 1u);
  EXPECT_EQ(starts(), 1u);
  EXPECT_FALSE(lazy->read().backend());
}

TEST_F(LazySlot, ARestartWaitsForAReaderHoldingTheSlot) {
  auto lazy = make();
  ASSERT_TRUE(lazy->get_or_start());
  const pid_t pid = fake.wait_run(1).at("pid").get<pid_t>();
  std::optional<LazyBackend::ReadGuard> summary(lazy->read());  // as the daily summary holds it
  std::atomic<bool> restarted{false};
  std::thread restart([&] {
    lazy->restart_for_config();
    restarted = true;
  });
  // The restart has its turn at the slot but waits for the reader; the server keeps serving.
  for (int i = 0; i < 20 && !restarted; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(restarted.load());
  EXPECT_TRUE(test::process_alive(pid));
  summary.reset();
  restart.join();
  EXPECT_TRUE(test::wait_gone(pid));
}

TEST_F(LazySlot, AKillAtExitEndsTheServerAndAStartInProgress) {
  auto lazy = make();
  ASSERT_TRUE(lazy->get_or_start());
  const pid_t running = fake.wait_run(1).at("pid").get<pid_t>();
  lazy->kill();
  EXPECT_TRUE(test::wait_gone(running));

  // A server that never becomes healthy: the start waits for it until the kill.
  test::FakeModelServer stuck(json{{"listen", false}});
  change([&](config::InferenceConfig& s) { s.model_path = stuck.model(); });
  auto other = make();
  std::promise<base::Status> started;
  auto result = started.get_future();
  std::thread start([&] { started.set_value(other->get_or_start()); });
  const pid_t waiting = stuck.wait_run(1).at("pid").get<pid_t>();
  other->kill();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the start ended at the kill";
  start.join();
  EXPECT_FALSE(result.get());
  EXPECT_TRUE(test::wait_gone(waiting));
}

TEST(LazySlotErrors, TheFeatureTextForASlotThatCannotStart) {
  EXPECT_EQ(local_start_failed_error("no vault mounted").message, "local inference start failed: no vault mounted");
  EXPECT_EQ(cpu_only_config({.device = std::nullopt, .gpu_layers = 33, .ctx_size = 4096}),
            (SidecarConfig{.device = "none", .gpu_layers = 0, .ctx_size = 4096}));
}

}  // namespace
}  // namespace vantlecor::inference
