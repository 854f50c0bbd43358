#include "inference/health_monitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "base/clock.h"
#include "inference/fake_server.h"
#include "inference/sidecar.h"
#include "support/gate.h"
#include "support/log_capture.h"

namespace vantlecor::inference {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kInterval = 10s;

json answers(std::initializer_list<std::pair<int, int>> phases) {
  json out = json::array();
  for (auto [status, count] : phases) {
    json phase = {{"status", status}};
    if (count > 0) phase["count"] = count;
    out.push_back(phase);
  }
  return out;
}

// Waits (bounded, real time: a process is killed and reaped) until nothing holds the server.
bool released(const std::weak_ptr<Sidecar>& held) {
  for (int i = 0; i < 3000 && !held.expired(); ++i) std::this_thread::sleep_for(10ms);
  return held.expired();
}

// A started server with its monitor on a manual clock; the test moves time.
struct Monitored {
  base::ManualClock clock;
  test::LogCapture logs;
  test::FakeModelServer fake;
  std::shared_ptr<Sidecar> sidecar;
  base::OwnedTask monitor;

  explicit Monitored(const json& scenario, std::function<void(SidecarOptions&)> tune = {}) : fake(scenario) {
    SidecarOptions options;
    options.clock = &clock;
    // The test moves time in health-poll steps as fast as the polls come, while the fake server
    // starts in real time: no start may run out of virtual time before it listens, and no
    // answer of the real server may run out of real time on a loaded machine.
    options.timings.health_wait_secs = 24 * 3600;
    options.timings.request_timeout = 30s;
    if (tune) tune(options);
    auto starting = std::async(std::launch::async, [&] { return start_sidecar(fake.config(), options); });
    step_while([&] { return starting.wait_for(0s) != std::future_status::ready; });
    auto started = starting.get();
    EXPECT_TRUE(started) << started.error().user_text();
    if (!started) return;
    sidecar = *started;
    monitor = start_sidecar_health_monitor(sidecar);
  }
  ~Monitored() {
    if (sidecar) (void)shutdown_sidecar(*sidecar);
  }

  // One interval passes and the check it brings has been made (the monitor sleeps again).
  // (The real-time bounds wait for a health request to the real server.)
  void check() {
    ASSERT_TRUE(clock.wait_for_sleepers(1, 60s));
    clock.advance(kInterval);
    ASSERT_TRUE(clock.wait_for_sleepers(1, 60s));
  }
  // Moves time in health-poll steps while `pending` holds, bounded in real time. Each step
  // follows a short real pause, so virtual time cannot race far ahead of a starting process.
  void step_while(const std::function<bool()>& pending) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (pending() && std::chrono::steady_clock::now() < end) {
      if (!clock.wait_for_sleepers(1, 20ms) || !pending()) continue;
      std::this_thread::sleep_for(1ms);
      clock.advance(500ms);
    }
  }
  // Moves time in poll steps until `message` is logged.
  void run_until(std::string_view message) {
    step_while([&] { return logs.count(message) == 0; });
    ASSERT_GT(logs.count(message), 0) << message;
  }
  int failed_checks() const { return logs.count("llama-server health check failed"); }
};

TEST(SidecarHealthMonitor, TwoFailedChecksRestartInPlace) {
  Monitored m(json{{"starts",
                    {{{"health", answers({{200, 1}, {503, 0}})}, {"stderr", {"first process"}}},
                     {{"health", answers({{200, 0}})}, {"stderr", {"second process"}}}}}});
  ASSERT_TRUE(m.sidecar);
  m.check();  // 503 counts as a failure here
  EXPECT_EQ(m.fake.starts(), 1);
  m.clock.advance(kInterval);
  m.run_until("llama-server restarted successfully");

  EXPECT_EQ(m.logs.count("two consecutive health failures \u2014 attempting restart"), 1);
  const json first = m.fake.wait_run(1), second = m.fake.wait_run(2);
  EXPECT_EQ(second["args"], first["args"]);  // same port, same arguments
  EXPECT_EQ(m.sidecar->pid(), second.value("pid", 0));
  EXPECT_TRUE(test::wait_gone(first.value("pid", 0)));
  // The new process's line reaches the ring through its reader thread, maybe after the health answer.
  for (int i = 0; i < 3000 && m.sidecar->stderr_tail().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(m.sidecar->stderr_tail(), (std::vector<std::string>{"first process", "second process"}));
}

TEST(SidecarHealthMonitor, AHealthyCheckBetweenFailuresResetsTheCount) {
  Monitored m(json{{"health", answers({{200, 1}, {503, 1}, {200, 1}, {0, 1}, {200, 0}})}});
  ASSERT_TRUE(m.sidecar);
  for (int i = 0; i < 5; ++i) m.check();
  EXPECT_EQ(m.failed_checks(), 2);
  for (const auto& event : m.logs.events()) {
    if (event.message != "llama-server health check failed") continue;
    EXPECT_EQ(event.fields.at("consecutive_failures"), "1");
  }
  EXPECT_EQ(m.fake.starts(), 1);
}

TEST(SidecarHealthMonitor, AFailedRestartIsLoggedAndTriedAgainTwoChecksLater) {
  Monitored m(json{{"starts",
                    {{{"health", answers({{200, 1}, {503, 0}})}},
                     {{"stderr", {"error: failed to load model"}}, {"listen", false}, {"exit", {{"code", 1}}}},
                     {{"health", answers({{200, 0}})}}}}});
  ASSERT_TRUE(m.sidecar);
  m.check();
  m.clock.advance(kInterval);
  m.run_until("failed to restart llama-server \u2014 inference unavailable");
  auto failure = m.logs.find("failed to restart llama-server \u2014 inference unavailable");
  EXPECT_EQ(failure->fields["error"], "model file appears corrupted: error: failed to load model");
  EXPECT_EQ(m.sidecar->pid(), std::nullopt);
  EXPECT_EQ(m.failed_checks(), 2);

  m.check();
  EXPECT_EQ(m.fake.starts(), 2);
  m.clock.advance(kInterval);
  m.run_until("llama-server restarted successfully");
  EXPECT_EQ(m.failed_checks(), 4);
  EXPECT_EQ(m.fake.starts(), 3);
}

TEST(SidecarHealthMonitor, ShutdownEndsTheMonitorAtOnceAndReleasesTheServer) {
  Monitored m(json::object());
  ASSERT_TRUE(m.sidecar);
  const pid_t pid = m.fake.wait_run(1).value("pid", 0);
  ASSERT_TRUE(m.clock.wait_for_sleepers(1));
  std::weak_ptr<Sidecar> held = m.sidecar;
  ASSERT_TRUE(shutdown_sidecar(*m.sidecar));
  m.sidecar.reset();
  // No time passes: the shutdown alone wakes the monitor, which lets go of the server.
  EXPECT_TRUE(released(held));
  EXPECT_EQ(m.failed_checks(), 0);
  EXPECT_FALSE(test::process_alive(pid));
}

// The real job, with its second assignment held at a gate.
struct GatedJob final : platform::Job {
  std::unique_ptr<platform::Job> real = *platform::job_object_kill_on_close();
  int assignments = 0;
  test::Gate* entered;
  test::Gate* release;
  base::Status assign(std::shared_ptr<platform::ChildProcess> process) override {
    if (++assignments == 2) {
      entered->open();
      release->wait();
    }
    return real->assign(std::move(process));
  }
};

TEST(SidecarHealthMonitor, AShutdownDuringARestartLeavesNoProcess) {
  test::Gate entered, release;
  Monitored m(json{{"health", answers({{200, 1}, {503, 0}})}}, [&](SidecarOptions& options) {
    options.make_job = [&]() -> base::Result<std::unique_ptr<platform::Job>> {
      auto job = std::make_unique<GatedJob>();
      job->entered = &entered;
      job->release = &release;
      return job;
    };
  });
  ASSERT_TRUE(m.sidecar);
  m.check();
  m.clock.advance(kInterval);
  entered.wait();  // the old process is gone, the new one not yet installed
  ASSERT_TRUE(shutdown_sidecar(*m.sidecar));
  std::weak_ptr<Sidecar> held = m.sidecar;
  m.sidecar.reset();
  release.open();

  std::vector<pid_t> spawned;
  for (const auto& event : m.logs.events()) {
    if (event.message == "spawned llama-server process") spawned.push_back(std::stoi(event.fields.at("pid")));
  }
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_TRUE(test::wait_gone(spawned[1]));
  EXPECT_TRUE(released(held));
  EXPECT_EQ(m.logs.count("failed to restart llama-server \u2014 inference unavailable"), 0);
}

}  // namespace
}  // namespace vantlecor::inference
