// The power source read from sysfs trees, the shared power state and its watcher on a virtual
// clock.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "base/task.h"
#include "platform/linux/sysfs_power_source.h"
#include "platform/power.h"
#include "support/fake_power.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantlecor::platform {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;
struct Supply {
  std::string name;
  Attributes attributes;
};

struct PowerTreeCase {
  std::string label;
  std::vector<Supply> supplies;
  PowerStatus expected;
};

Supply mains(bool online) { return {"AC", {{"type", "Mains"}, {"online", online ? "1" : "0"}}}; }
Supply battery(std::string name, Attributes extra) {
  extra.insert(extra.begin(), {"type", "Battery"});
  return {std::move(name), std::move(extra)};
}

TEST(SysfsPowerSource, FakeTreesGiveTheirAnswers) {
  const std::vector<PowerTreeCase> cases = {
      {"no supply", {}, {false, false, std::nullopt}},
      {"mains only", {mains(true)}, {false, false, std::nullopt}},
      {"unplugged",
       {mains(false), battery("BAT0", {{"scope", "System"}, {"status", "Discharging"}, {"capacity", "57"}})},
       {true, false, 57}},
      {"charging", {mains(true), battery("BAT0", {{"status", "Charging"}, {"capacity", "80\n"}})}, {false, true, 80}},
      {"unknown capacity", {mains(false), battery("BAT0", {{"status", "Discharging"}})}, {true, false, std::nullopt}},
      {"a USB supply off line", {{"usb", {{"type", "USB"}, {"online", "0"}}}}, {true, false, std::nullopt}},
      {"a peripheral battery",
       {mains(true), battery("hid-mouse", {{"scope", "Device"}, {"status", "Charging"}, {"capacity", "12"}})},
       {false, false, std::nullopt}},
      {"two batteries, weighted by energy",
       {mains(false),
        battery("BAT0", {{"status", "Discharging"}, {"energy_now", "10000000"}, {"energy_full", "20000000"}}),
        battery("BAT1", {{"status", "Discharging"}, {"energy_now", "60000000"}, {"energy_full", "80000000"}})},
       {true, false, 70}},
      {"a battery alone, from its charge",
       {battery("BAT0", {{"charge_now", "2500"}, {"charge_full", "5000"}})},
       {false, false, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir root;
    std::filesystem::create_directories(root.path() / "class" / "power_supply");
    for (const auto& supply : c.supplies) {
      for (const auto& [name, value] : supply.attributes) {
        test::write_file(root.path() / "class" / "power_supply" / supply.name / name, value + "\n");
      }
    }
    auto status = linux_backend::SysfsPowerSource(root.path()).read();
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(*status, c.expected);
  }
}

TEST(SysfsPowerSource, AMissingTreeIsAFailedRead) {
  test::TempDir root;
  auto status = linux_backend::SysfsPowerSource(root.path()).read();
  ASSERT_FALSE(status);
  test::FakePowerSource failing;
  failing.fail();
  EXPECT_EQ(initial_power_status(failing), PowerStatus{});  // mains, not charging, unknown
}

TEST(PowerState, FieldsAndTheProcessFlagFollowEveryStoreButOnlyChangesArePublished) {
  PowerState state(PowerStatus{true, false, 57});
  EXPECT_TRUE(is_on_battery());
  EXPECT_EQ(state.battery_percent(), 57);
  auto wakeup = std::make_shared<base::Wakeup>();
  state.add_listener(wakeup);
  base::ManualClock clock;

  EXPECT_TRUE(state.store(PowerStatus{true, false, 57}));  // equal: nothing published
  EXPECT_EQ(state.changes(), 0u);
  EXPECT_EQ(clock.wait_for(*wakeup, std::chrono::seconds(0)), base::WaitResult::TimedOut);

  EXPECT_TRUE(state.store(PowerStatus{false, true, std::nullopt}));
  EXPECT_EQ(state.changes(), 1u);
  EXPECT_EQ(clock.wait_for(*wakeup, std::chrono::seconds(0)), base::WaitResult::Notified);
  EXPECT_FALSE(is_on_battery());
  EXPECT_FALSE(state.on_battery());
  EXPECT_TRUE(state.charging());
  EXPECT_EQ(state.battery_percent_byte(), PowerState::kUnknownPercent);
  EXPECT_EQ(state.battery_percent(), std::nullopt);
  EXPECT_EQ(state.status(), (PowerStatus{false, true, std::nullopt}));
}

TEST(PowerWatchLoop, PublishesOnlyChangesAndLogsEachSwitchOnce) {
  test::LogCapture logs;
  base::ManualClock clock;
  test::FakePowerSource source(PowerStatus{false, false, 80});
  PowerState state(initial_power_status(source));
  base::OwnedTask loop("power-watch",
                       [&](std::stop_token stop) { power_watch_loop(state, source, clock, std::move(stop)); });
  auto tick = [&](PowerStatus next) {
    const int before = source.reads();
    source.set(next);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(kPowerPollInterval);
    for (int i = 0; i < 1000 && source.reads() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(clock.wait_for_sleepers(1));  // the reading is stored before the loop sleeps again
  };
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(source.reads(), 2);  // set-up's reading, then the first tick at once
  EXPECT_EQ(state.changes(), 0u);

  tick({false, false, 80});
  EXPECT_EQ(state.changes(), 0u);
  tick({true, false, 80});  // unplugged
  EXPECT_EQ(state.changes(), 1u);
  EXPECT_TRUE(state.on_battery());
  EXPECT_TRUE(is_on_battery());
  tick({true, false, 79});  // a percent less: published, but no switch
  EXPECT_EQ(state.changes(), 2u);
  source.fail();
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(kPowerPollInterval);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(state.status(), (PowerStatus{true, false, 79}));  // a failed read changes nothing
  tick({false, true, 79});                                    // plugged in again
  EXPECT_EQ(state.changes(), 3u);

  const auto switches = logs.count("power source changed");
  EXPECT_EQ(switches, 2);
  auto line = logs.find("power source changed");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->fields.at("on_battery"), "true");
  EXPECT_EQ(line->fields.at("percent"), "80");

  // A suspension of ten minutes: one reading when it ends, not twenty caught up.
  const int before = source.reads();
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::minutes(10));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(source.reads(), before + 1);
  loop.stop();
}

// The efficiency loop waits a minute, then logs the mode for the current source and again on
// every published change. It says what the mode reaches on this system: child processes only,
// never the program itself, whose scheduling stays as it was.
TEST(EfficiencyModeLoop, LogsAMinuteAfterStartThenOnEveryChangeAndLeavesTheProgramAsItIs) {
  test::LogCapture logs;
  base::ManualClock clock;
  PowerState state(PowerStatus{false, false, std::nullopt});
  const int nice_before = ::getpriority(PRIO_PROCESS, 0);
  const int policy_before = ::sched_getscheduler(0);
  const std::string target = "vantlecor_desktop_lib::hardware::efficiency";
  auto settle = [&](std::size_t lines) {
    for (int i = 0; i < 5000 && logs.messages(target).size() < lines; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(clock.wait_for_sleepers(1));
  };
  base::OwnedTask loop("efficiency-mode", [&](std::stop_token stop) { efficiency_mode_loop(state, clock, std::move(stop)); });

  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(kEfficiencyModeDelay - std::chrono::seconds(1));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_TRUE(logs.messages(target).empty());  // nothing before the minute is up
  clock.advance(std::chrono::seconds(1));
  settle(1);
  clock.advance(std::chrono::hours(3));  // nothing changed: nothing logged again
  settle(1);

  state.store(PowerStatus{true, false, 80});  // unplugged
  settle(2);
  state.store(PowerStatus{true, false, 79});  // the charge alone: logged again
  settle(3);
  state.store(PowerStatus{true, false, 79});  // equal: not published
  settle(3);
  loop.stop();

  const std::string engaged =
      "efficiency mode: engaged for child processes only (model server and embedding workers started now run at "
      "idle priority; the program itself is unchanged)";
  EXPECT_EQ(logs.messages(target),
            (std::vector<std::string>{"efficiency mode: relaxed (child processes start at normal priority, on AC)",
                                      engaged, engaged}));
  EXPECT_EQ(logs.find(engaged)->fields.at("on_battery"), "true");
  // On battery the program's own threads keep their priority and scheduling class.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), nice_before);
  EXPECT_EQ(::sched_getscheduler(0), policy_before);
}

}  // namespace
}  // namespace vantlecor::platform
