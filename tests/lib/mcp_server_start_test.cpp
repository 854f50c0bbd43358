#include "lib/mcp_server_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "base/state_store.h"
#include "base/task_set.h"
#include "config/config.h"
#include "support/fake_mcp_server.h"
#include "support/log_capture.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::lib {
namespace {

constexpr const char* kStarted = "Vault MCP server started";
constexpr const char* kRetrying = "Vault MCP start failed — retrying in 30s";

class McpStart : public ::testing::Test {
 public:
  void SetUp() override { reset(); }
  void TearDown() override { task.stop(); }

  // A mounted vault with MCP switched on at 52780 and the fake server registered; fresh each
  // time.
  void reset() {
    task.stop();
    logs.clear();
    ended = false;
    state = std::make_unique<base::StateStore>();
    registry = std::make_shared<vault::VaultRegistry>();
    server = std::make_shared<test::FakeMcpServer>();
    config::Config record;
    record.mcp.enabled = true;
    record.mcp.port = 52780;
    settings = std::make_shared<vault::SettingsHandle>(record);
    vault::vault_registry_install(*registry, {.user_id_hash = "aaaaaaaaaaaaaaaa", .config = settings});
    state->manage(registry);
    state->manage<McpServerHandle>(server);
  }

  // The start on a task of its own; `ended` turns true when it returns.
  void start() {
    task = base::OwnedTask("mcp-test", [this](std::stop_token stop) {
      mcp_server_start(*state, clock, stop);
      ended = true;
    });
  }
  // Waits until the start sleeps after a failed attempt, then lets the 30 s pass.
  void next_attempt() {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(std::chrono::seconds(30));
  }
  bool ends_soon() {
    for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended;
  }

  test::LogCapture logs;
  base::ManualClock clock;
  std::unique_ptr<base::StateStore> state;
  std::shared_ptr<vault::VaultRegistry> registry;
  std::shared_ptr<vault::SettingsHandle> settings;
  std::shared_ptr<test::FakeMcpServer> server;
  std::atomic<bool> ended{false};
  base::OwnedTask task;
};

TEST_F(McpStart, EndsQuietlyAtTheFirstAttemptWhenThereIsNothingToStart) {
  struct Case {
    const char* name;
    std::function<void(McpStart&)> arrange;
  };
  const Case cases[] = {
      {"switched off", [](McpStart& t) { t.settings->write([](config::Config& c) { c.mcp.enabled = false; }); }},
      {"signed out", [](McpStart& t) { t.registry->remove(); }},
      {"already running", [](McpStart& t) { t.server->set_running(52780); }},
      {"no registry", [](McpStart& t) { t.state = std::make_unique<base::StateStore>(); }},
      {"no server handle",
       [](McpStart& t) {
         t.state = std::make_unique<base::StateStore>();
         t.state->manage(t.registry);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.arrange(*this);
    mcp_server_start(*state, clock, {});
    EXPECT_TRUE(server->binds().empty());
    EXPECT_TRUE(logs.messages("vantlecor_desktop_lib").empty());  // the registry logs its own
  }
}

TEST_F(McpStart, RetriesEveryThirtySecondsWhileThePortIsTakenThenStartsOnce) {
  server->take(52780);
  start();
  next_attempt();
  next_attempt();
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(logs.count(kRetrying), 3);
  auto warn = logs.find(kRetrying);
  EXPECT_EQ(warn->level, log::Level::Warn);
  EXPECT_EQ(warn->target, "vantlecor_desktop_lib");
  EXPECT_EQ(warn->fields.at("error"), "failed to bind 127.0.0.1:52780: address in use");

  // Not a moment early: the wait runs from the end of the failed attempt.
  clock.advance(std::chrono::seconds(29));
  EXPECT_EQ(server->binds().size(), 3u);
  server->free(52780);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(ends_soon());
  EXPECT_EQ(server->binds().size(), 4u);
  EXPECT_EQ(logs.count(kStarted), 1);
  EXPECT_EQ(logs.find(kStarted)->fields.at("port"), "52780");
  EXPECT_EQ(logs.find(kStarted)->level, log::Level::Info);
}

TEST_F(McpStart, WhatChangesDuringTheWaitDecidesTheNextAttempt) {
  struct Case {
    const char* name;
    std::function<void(McpStart&)> change;
    std::size_t binds;
  };
  const Case cases[] = {
      {"switched off", [](McpStart& t) { t.settings->write([](config::Config& c) { c.mcp.enabled = false; }); }, 1},
      {"signed out", [](McpStart& t) { t.registry->remove(); }, 1},
      {"started by a command", [](McpStart& t) { t.server->set_running(52780); }, 1},
      {"port changed", [](McpStart& t) { t.settings->write([](config::Config& c) { c.mcp.port = 52781; }); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    server->take(52780);
    start();
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    c.change(*this);
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(ends_soon());
    EXPECT_EQ(server->binds().size(), c.binds);
    EXPECT_EQ(logs.count(kRetrying), 1);
    EXPECT_EQ(logs.count(kStarted), c.binds == 2 ? 1 : 0);
    if (c.binds == 2) {
      EXPECT_EQ(server->binds().back(), 52781);
    }
  }
}

TEST_F(McpStart, TheStarterStartsTheTaskOncePerRun) {
  base::TaskSet tasks;
  McpServerStarter starter(*state, clock, tasks);
  EXPECT_TRUE(starter.start_once());
  EXPECT_FALSE(starter.start_once());
  EXPECT_EQ(tasks.names(), std::vector<std::string>{"mcp-start"});
  tasks.join_all();
  EXPECT_EQ(server->binds(), std::vector<std::uint16_t>{52780});
  EXPECT_EQ(logs.count(kStarted), 1);
}

// The boot sign-in drops its starter as soon as it ends; the retries go on without it.
TEST_F(McpStart, RetriesOutliveTheStarterThatBeganThem) {
  base::TaskSet tasks;
  server->take(52780);
  std::make_unique<McpServerStarter>(*state, clock, tasks)->start_once();
  next_attempt();
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // the second attempt failed too
  server->free(52780);
  clock.advance(std::chrono::seconds(30));
  tasks.join_all();
  EXPECT_EQ(server->binds().size(), 3u);
  EXPECT_EQ(logs.count(kStarted), 1);
}

}  // namespace
}  // namespace vantlecor::lib
