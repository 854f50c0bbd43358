#include "lib/run_events.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "agent/loop_run.h"
#include "base/clock.h"
#include "base/state_store.h"
#include "base/task_set.h"
#include "storage/database.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "vault/registry.h"

namespace vantlecor::lib {
namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib";

struct FakeServer : ModelServerShutdown {
  std::mutex mutex;
  std::condition_variable cv;
  bool hang = false, killed = false;
  int shutdowns = 0, kills = 0;
  void shutdown() override {
    std::unique_lock lock(mutex);
    ++shutdowns;
    cv.wait(lock, [&] { return !hang || killed; });
  }
  void kill() override {
    std::lock_guard lock(mutex);
    ++kills;
    killed = true;
    cv.notify_all();
  }
};

// A real encrypted vault database whose statements are counted.
struct CountedStorage {
  test::TempDir dir;
  std::shared_ptr<storage::Storage> storage;
  std::atomic<int> optimizes{0};

  CountedStorage() {
    storage::DbKey key{};
    key.fill(7);
    auto conn = storage::storage_open_encrypted(dir.path() / "memory.db", key);
    EXPECT_TRUE(conn) << conn.error().chain();
    storage = std::make_shared<storage::Storage>(std::move(*conn));
    sqlite3_trace_v2(
        storage->writer.lock()->raw(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* stmt, void*) {
          if (std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).starts_with("PRAGMA optimize")) {
            ++static_cast<CountedStorage*>(ctx)->optimizes;
          }
          return 0;
        },
        this);
  }
};

TEST(ExitHook, OnlyTheExitRequestLeavesATrace) {
  test::LogCapture logs;
  base::StateStore app;
  auto server = std::make_shared<FakeServer>();
  app.manage<ModelServerShutdown>(server);
  CountedStorage db;
  auto registry = std::make_shared<vault::VaultRegistry>();
  app.manage(registry);
  registry->install(vault::MountedVault{"0123456789abcdef", db.storage, nullptr, nullptr});
  logs.clear();

  for (auto kind : {RunEventKind::Ready, RunEventKind::Window, RunEventKind::Tray, RunEventKind::Exit}) {
    app_on_run_event(app, RunEvent{kind, std::nullopt});
  }
  EXPECT_TRUE(logs.messages().empty());
  EXPECT_EQ(server->shutdowns, 0);
  EXPECT_EQ(db.optimizes, 0);

  // Quitting while signed in: the server stops first, then the database is optimised once;
  // the final exit event that follows changes nothing.
  app_on_run_event(app, RunEvent{RunEventKind::ExitRequested, 0});
  app_on_run_event(app, RunEvent{RunEventKind::Exit, 0});
  EXPECT_EQ(server->shutdowns, 1);
  EXPECT_EQ(db.optimizes, 1);
  EXPECT_EQ(logs.messages(kTarget),
            (std::vector<std::string>{"inference backend shut down on exit", "ran PRAGMA optimize on exit"}));
}

TEST(ExitHook, SignedOutQuitStopsTheServerButDoesNotOptimise) {
  test::LogCapture logs;
  base::StateStore app;
  auto server = std::make_shared<FakeServer>();
  app.manage<ModelServerShutdown>(server);
  app.manage(std::make_shared<vault::VaultRegistry>());
  app_on_run_event(app, RunEvent{RunEventKind::ExitRequested, std::nullopt});
  EXPECT_EQ(server->shutdowns, 1);
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"inference backend shut down on exit"}));

  // With neither handle registered the hook does nothing at all.
  logs.clear();
  base::StateStore empty;
  app_on_run_event(empty, RunEvent{RunEventKind::ExitRequested, 3});
  EXPECT_TRUE(logs.messages().empty());
}

TEST(ExitHook, AServerThatDoesNotStopIsKilledAfterTheBoundAndTheExitGoesOn) {
  test::LogCapture logs;
  base::ManualClock clock;
  base::StateStore app;
  auto server = std::make_shared<FakeServer>();
  server->hang = true;
  app.manage<ModelServerShutdown>(server);

  std::atomic<bool> returned{false};
  std::jthread quit([&] {
    app_on_run_event(app, RunEvent{RunEventKind::ExitRequested, 0},
                     RunEventOptions{&clock, std::chrono::milliseconds(5000)});
    returned = true;
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::milliseconds(4999));
  EXPECT_FALSE(returned);
  clock.advance(std::chrono::milliseconds(1));
  quit.join();
  EXPECT_EQ(server->kills, 1);
  EXPECT_EQ(logs.messages(kTarget),
            (std::vector<std::string>{"local model server did not stop in time on exit — killing it",
                                      "inference backend shut down on exit"}));
}

TEST(ExitHook, TheRunsTasksAreWaitedForAtMostTwoSecondsInAll) {
  test::LogCapture logs;
  base::ManualClock clock;
  base::StateStore app;
  auto tasks = std::make_shared<base::TaskSet>();
  app.manage(tasks);
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> prompt_ended{false};
  tasks->add(base::OwnedTask("prompt", [&prompt_ended](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    prompt_ended = true;
  }));
  tasks->add(base::OwnedTask("deaf", [release](std::stop_token) {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));

  std::atomic<bool> returned{false};
  std::jthread quit([&] {
    app_on_run_event(app, RunEvent{RunEventKind::ExitRequested, 0}, RunEventOptions{.clock = &clock});
    returned = true;
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::milliseconds(1999));
  EXPECT_FALSE(returned);
  clock.advance(std::chrono::milliseconds(1));
  quit.join();
  // The task that heeds its stop ends (real time, bounded) even though another one hangs.
  for (int i = 0; i < 1000 && !prompt_ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(prompt_ended);
  EXPECT_EQ(logs.count("background tasks did not stop in time on exit"), 1);
  *release = true;  // the task left behind ends with the process; here, with the test
}

TEST(ExitHook, StopsAgentRunsStillGoingAndClosesTheirExchange) {
  test::ScriptedHttpServer cloud([](const test::ScriptedRequest&) {
    test::ScriptedResponse silent;
    silent.pieces = {{"", std::chrono::seconds(30)}};
    return silent;
  });
  base::StateStore app;
  auto runs = std::make_shared<agent::AgentRuns>();
  app.manage(runs);
  agent::AgentLoopConfig config;
  config.context.session_token = "tok";
  config.cloud.resolve_base_url = [url = cloud.url("")](std::string_view) { return url; };
  auto receiver = runs->spawn(config, {{"user", "q", std::nullopt, std::nullopt}});
  ASSERT_TRUE(cloud.wait_for_requests(1));
  app_on_run_event(app, RunEvent{RunEventKind::ExitRequested, 0}, RunEventOptions{});
  EXPECT_TRUE(cloud.wait_for_early_closes(1));
  std::vector<std::string> events;
  while (auto e = receiver.recv()) events.push_back(agent::agent_event_json(*e));
  EXPECT_EQ(events, (std::vector<std::string>{R"({"type":"iteration_start","iteration":1})"}));
}

TEST(ExitHook, APoisonedWriterSkipsTheOptimiseButNotTheExit) {
  test::LogCapture logs;
  base::StateStore app;
  CountedStorage db;
  auto registry = std::make_shared<vault::VaultRegistry>();
  app.manage(registry);
  registry->install(vault::MountedVault{"0123456789abcdef", db.storage, nullptr, nullptr});
  db.storage->writer.poison();
  logs.clear();
  app_on_run_event(app, RunEvent{RunEventKind::ExitRequested, 0});
  EXPECT_EQ(db.optimizes, 0);
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"PRAGMA optimize skipped — storage mutex poisoned",
                                                       "ran PRAGMA optimize on exit"}));
}

}  // namespace
}  // namespace vantlecor::lib
