#include "inference/sidecar.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <future>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "inference/fake_server.h"
#include "inference/log_target.h"
#include "platform/power.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/subprocess.h"

namespace vantlecor::inference {
namespace {

using nlohmann::json;
using test::FakeModelServer;

std::vector<std::string> recorded_args(const FakeModelServer& fake, int run = 1) {
  return fake.wait_run(run).value("args", std::vector<std::string>{});
}

TEST(SidecarStart, ExactCommandLines) {
  auto with = [](auto change) {
    SidecarConfig config;
    change(config);
    return config;
  };
  struct Case {
    std::string name;
    SidecarConfig optional;  // the optional fields only
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"nothing optional", {}, {}},
      {"threads", with([](auto& c) { c.threads = 6; }), {"--threads", "6"}},
      {"threads_batch", with([](auto& c) { c.threads_batch = 12; }), {"--threads-batch", "12"}},
      {"gpu_layers", with([](auto& c) { c.gpu_layers = 0; }), {"--n-gpu-layers", "0"}},
      {"parallel", with([](auto& c) { c.parallel = 2; }), {"--parallel", "2"}},
      {"device", with([](auto& c) { c.device = "none"; }), {"--device", "none"}},
      {"all",
       with([](auto& c) {
         c.threads = 4;
         c.threads_batch = 8;
         c.gpu_layers = 99;
         c.parallel = 1;
         c.device = "Vulkan0";
       }),
       {"--threads", "4", "--threads-batch", "8", "--n-gpu-layers", "99", "--parallel", "1", "--device", "Vulkan0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelServer fake;
    SidecarConfig config = c.optional;
    config.binary = fake.config().binary;
    config.model = fake.model();
    config.ctx_size = 8192;
    config.port = 0;
    auto sidecar = start_sidecar(config, test::quick_options());
    ASSERT_TRUE(sidecar) << sidecar.error().user_text();
    const std::uint16_t port = (*sidecar)->config().port;
    ASSERT_NE(port, 0);
    EXPECT_EQ((*sidecar)->health_url(), "http://127.0.0.1:" + std::to_string(port) + "/health");
    std::vector<std::string> expected = {
        "--model", fake.model().string(), "--port", std::to_string(port), "--ctx-size", "8192", "--host", "127.0.0.1"};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(recorded_args(fake), expected);
  }
}

TEST(SidecarStart, MissingFilesFailBeforeAnyProcess) {
  FakeModelServer fake;
  SidecarConfig no_binary = fake.config();
  no_binary.binary = fake.model().parent_path() / "llama-server";
  SidecarConfig no_model = fake.config();
  no_model.model = fake.model().parent_path() / "absent.gguf";
  test::LogCapture logs;

  auto missing_binary = start_sidecar(no_binary, test::quick_options());
  ASSERT_FALSE(missing_binary);
  EXPECT_EQ(missing_binary.error().kind, SidecarErrorKind::Spawn);
  EXPECT_EQ(missing_binary.error().user_text(),
            "failed to spawn llama-server: llama-server binary not found at: " + no_binary.binary.string());
  auto missing_model = start_sidecar(no_model, test::quick_options());
  ASSERT_FALSE(missing_model);
  EXPECT_EQ(missing_model.error().user_text(),
            "failed to spawn llama-server: model file not found at: " + no_model.model.string());
  EXPECT_EQ(fake.starts(), 0);
  EXPECT_EQ(logs.count("spawned llama-server process"), 0);
}

TEST(SidecarStart, ScenariosGiveTheirKindAndText) {
  const std::uint16_t port = static_cast<std::uint16_t>(test::unused_loopback_port());
  const std::string p = std::to_string(port);
  struct Case {
    std::string name;
    json scenario;
    std::optional<SidecarErrorKind> kind;  // none: healthy
    std::string text;
    std::uint64_t wait_secs = 10;
  };
  const Case cases[] = {
      {"503s then 200", {{"health", {{{"status", 503}, {"count", 5}}, {{"status", 200}}}}}, std::nullopt, ""},
      {"invalid text then a flood still drains",
       {{"stderr", {{{"hex", "ff20626164"}}}}, {"flood", {{"lines", 20000}, {"line", std::string(79, 'x')}}}},
       std::nullopt,
       ""},
      {"404 twice with refused and dropped connections between",
       {{"health",
         {{{"status", 404}, {"count", 1}}, {{"refuse_ms", 300}}, {{"status", 0}, {"count", 2}}, {{"status", 404}}}}},
       SidecarErrorKind::PortHijacked,
       "another program answered on port " + p +
           " (HTTP 404) where the AI engine was starting \u2014 retrying on a "
           "different port"},
      {"a 503 between two 404s starts the count again",
       {{"health",
         {{{"status", 404}, {"count", 1}},
          {{"status", 503}, {"count", 1}},
          {{"status", 404}, {"count", 1}},
          {{"status", 200}}}}},
       std::nullopt,
       ""},
      {"never healthy",
       {{"listen", false}},
       SidecarErrorKind::Timeout,
       "llama-server failed to become healthy within 1s",
       1},
      {"model-load line kept as written",
       {{"stderr", {"llama_model_loader: loaded meta data", "LLAMA: Failed To Load Model 'x.gguf'"}},
        {"exit", {{"code", 1}}}},
       SidecarErrorKind::ModelFileBad,
       "model file appears corrupted: LLAMA: Failed To Load Model 'x.gguf'"},
      {"out of memory",
       {{"stderr", {"ggml_vulkan: failed to allocate buffer", "main: error loading model"}}, {"exit", {{"code", 1}}}},
       SidecarErrorKind::OutOfMemory,
       "out of memory loading the model \u2014 try a smaller tier"},
      {"vulkan",
       {{"stderr", {"ggml_vulkan: VK_ERROR_INITIALIZATION_FAILED"}}, {"exit", {{"code", 1}}}},
       SidecarErrorKind::VulkanInit,
       "Vulkan GPU initialization failed \u2014 falling back to CPU may help"},
      {"port in use",
       {{"stderr", {"start: couldn't bind HTTP server socket"}}, {"exit", {{"code", 1}}}},
       SidecarErrorKind::PortInUse,
       "another program is using the port the AI engine tried to open \u2014 retrying on a different one"},
      {"early exit",
       {{"stderr", {"main: build info"}}, {"exit", {{"code", 1}}}},
       SidecarErrorKind::EarlyExit,
       "llama-server exited unexpectedly during startup (status: Some(1))"},
      {"killed by a signal",
       {{"listen", false}, {"exit", {{"after_ms", 100}, {"signal", 9}}}},
       SidecarErrorKind::EarlyExit,
       "llama-server exited unexpectedly during startup (status: None)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelServer fake(c.scenario);
    SidecarConfig config = fake.config();
    config.port = port;
    SidecarOptions options = test::quick_options();
    options.timings.health_wait_secs = c.wait_secs;
    auto sidecar = start_sidecar(config, options);
    const pid_t pid = fake.wait_run(1).value("pid", 0);
    if (!c.kind) {
      ASSERT_TRUE(sidecar) << sidecar.error().user_text();
      EXPECT_EQ((*sidecar)->pid(), pid);
      sidecar->reset();
    } else {
      ASSERT_FALSE(sidecar);
      EXPECT_EQ(sidecar.error().kind, *c.kind);
      EXPECT_EQ(sidecar.error().user_text(), c.text);
    }
    EXPECT_TRUE(test::wait_gone(pid)) << "the server outlived its start";
  }
}

TEST(SidecarStart, ClassifiedFailureCarriesTheServersLastLines) {
  json scenario = {{"stderr", json::array()}, {"exit", {{"code", 3}}}};
  for (int i = 1; i <= 40; ++i) scenario["stderr"].push_back("line " + std::to_string(i));
  scenario["stderr"].push_back("error: failed to load model");
  FakeModelServer fake(scenario);
  auto sidecar = start_sidecar(fake.config(), test::quick_options());
  ASSERT_FALSE(sidecar);
  EXPECT_EQ(sidecar.error().kind, SidecarErrorKind::ModelFileBad);
  ASSERT_EQ(sidecar.error().stderr_lines.size(), 32u);
  EXPECT_EQ(sidecar.error().stderr_lines.front(), "line 10");
  EXPECT_EQ(sidecar.error().detail, "error: failed to load model");
}

TEST(SidecarStart, HealthWaitUsesTheRealLimitsOnTheClock) {
  base::ManualClock clock;
  SidecarOptions options;
  options.clock = &clock;

  // 100 s of 503 (200 polls at 500 ms) is still a healthy start.
  FakeModelServer loading(json{{"health", {{{"status", 503}, {"count", 200}}, {{"status", 200}}}}});
  SidecarConfig config = loading.config();
  config.port = static_cast<std::uint16_t>(test::unused_loopback_port());
  auto slow = std::async(std::launch::async, [&] { return start_sidecar(config, options); });
  // Time starts to run once the server listens (another path leaves its answers untouched).
  for (int i = 0;
       i < 1000 && test::raw_exchange(config.port, "GET /up HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                      std::chrono::seconds(5)) == "<no connection>";
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto started = test::drive(clock, slow, std::chrono::milliseconds(500));
  ASSERT_TRUE(started) << started.error().user_text();

  FakeModelServer silent(json{{"listen", false}});
  const auto before = clock.steady_now();
  auto never = std::async(std::launch::async, [&] { return start_sidecar(silent.config(), options); });
  auto failed = test::drive(clock, never, std::chrono::milliseconds(500));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SidecarErrorKind::Timeout);
  EXPECT_EQ(failed.error().secs, 120u);
  EXPECT_EQ(clock.steady_now() - before, std::chrono::seconds(120));
  EXPECT_TRUE(test::wait_gone(silent.wait_run(1).value("pid", 0)));
}

TEST(SidecarStop, ShutdownTwiceAndAfterTheProcessEnded) {
  FakeModelServer running;
  FakeModelServer ending(json{{"exit", {{"after_ms", 1000}, {"code", 0}}}});
  for (FakeModelServer* fake : {&running, &ending}) {
    auto sidecar = start_sidecar(fake->config(), test::quick_options());
    ASSERT_TRUE(sidecar) << sidecar.error().user_text();
    const pid_t pid = fake->wait_run(1).value("pid", 0);
    if (fake == &ending) {
      ASSERT_TRUE(test::wait_gone(pid));
    }
    for (int round = 0; round < 2; ++round) {
      test::LogCapture logs;
      EXPECT_TRUE(shutdown_sidecar(**sidecar));
      EXPECT_EQ(logs.messages(kSidecarTarget), (std::vector<std::string>{"shutting down llama-server sidecar",
                                                                         "llama-server sidecar shut down cleanly"}));
    }
    EXPECT_TRUE((*sidecar)->shutdown_requested());
    EXPECT_EQ((*sidecar)->pid(), std::nullopt);
    EXPECT_FALSE(test::process_alive(pid));
  }
}

TEST(SidecarRelease, EndsTheServerAndWhatItStarted) {
  FakeModelServer fake(json{{"grandchild", true}});
  auto sidecar = start_sidecar(fake.config(), test::quick_options());
  ASSERT_TRUE(sidecar) << sidecar.error().user_text();
  const json run = fake.wait_run(1);
  const pid_t pid = run.value("pid", 0), grandchild = run.value("grandchild", 0);
  ASSERT_TRUE(test::process_alive(pid));
  ASSERT_TRUE(test::process_alive(grandchild));
  sidecar->reset();
  EXPECT_TRUE(test::wait_gone(pid));
  EXPECT_TRUE(test::wait_gone(grandchild));
}

// A job that refuses every assignment, as no Linux job does by itself.
struct RefusingJob final : platform::Job {
  base::Status assign(std::shared_ptr<platform::ChildProcess>) override { return base::fail("job is full"); }
};

TEST(SidecarStart, AFailedAssignmentLeavesNoProcess) {
  FakeModelServer fake(json{{"grandchild", true}});
  SidecarOptions options = test::quick_options();
  options.make_job = []() -> base::Result<std::unique_ptr<platform::Job>> { return std::make_unique<RefusingJob>(); };
  test::LogCapture logs;
  auto sidecar = start_sidecar(fake.config(), options);
  ASSERT_FALSE(sidecar);
  EXPECT_EQ(sidecar.error().user_text(),
            "failed to spawn llama-server: assign llama-server to job object: job is full");
  auto spawned = logs.find("spawned llama-server process");
  ASSERT_TRUE(spawned);
  EXPECT_FALSE(test::process_alive(std::stoi(spawned->fields.at("pid"))));
}

TEST(SidecarStart, FailedJobCreationIsASpawnError) {
  FakeModelServer fake;
  SidecarOptions options = test::quick_options();
  options.make_job = []() -> base::Result<std::unique_ptr<platform::Job>> { return base::fail("no jobs left"); };
  auto sidecar = start_sidecar(fake.config(), options);
  ASSERT_FALSE(sidecar);
  EXPECT_EQ(sidecar.error().user_text(),
            "failed to spawn llama-server: create job object for llama-server: no jobs left");
  EXPECT_EQ(fake.starts(), 0);
}

// The default efficiency mode, the real one, lowers a server started on battery.
TEST(SidecarStart, OnBatteryTheServerRunsIdleScheduled) {
  for (const bool on_battery : {true, false}) {
    SCOPED_TRACE(on_battery ? "battery" : "mains");
    platform::PowerState power({.on_battery = on_battery});
    FakeModelServer fake;
    SidecarOptions options = test::quick_options();
    test::LogCapture logs;
    auto sidecar = start_sidecar(fake.config(), options);
    ASSERT_TRUE(sidecar) << sidecar.error().user_text();
    const pid_t pid = fake.wait_run(1).value("pid", 0);
    EXPECT_EQ(sched_getscheduler(pid), on_battery ? SCHED_IDLE : SCHED_OTHER);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), on_battery ? 19 : 0);
    EXPECT_EQ(logs.count("efficiency mode: throttled inference sidecar (on battery)"), on_battery ? 1 : 0);
  }
  platform::PowerState reset({});
}

TEST(SidecarOrphans, TheServerDiesWithAKilledProgram) {
  FakeModelServer fake(json{{"grandchild", true}});
  test::Subprocess driver({test::sidecar_driver_exe(), {test::fake_model_server_exe(), fake.model().string()}});
  auto line = driver.read_line(std::chrono::seconds(20));
  ASSERT_TRUE(line) << driver.err();
  const pid_t pid = std::stoi(*line);
  ASSERT_EQ(pid, fake.wait_run(1).value("pid", 0));
  ASSERT_TRUE(test::process_alive(pid));
  // Kill the driver outright: no destructor and no job close runs in it.
  ASSERT_EQ(::kill(driver.pid(), SIGKILL), 0);
  auto result = driver.finish();
  EXPECT_EQ(result.status, 128 + SIGKILL);
  EXPECT_TRUE(test::wait_gone(pid, std::chrono::seconds(10)));
  // Its own child is not covered by the death signal: clean it up here.
  const pid_t grandchild = fake.wait_run(1).value("grandchild", 0);
  if (grandchild > 0) ::kill(grandchild, SIGKILL);
}

}  // namespace
}  // namespace vantlecor::inference
