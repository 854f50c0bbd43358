// The exit watchdog on a virtual clock: nothing before its limit or after a stop, then every
// thread's stack in the log, named down to the function a thread waits in.
#include "lib/exit_watchdog.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <optional>
#include <thread>

#include "support/gate.h"
#include "support/log_capture.h"

namespace vantlecor::lib {
namespace {

const std::string kSlowExit = "exit is taking more than 10 s — thread stacks follow";

[[gnu::noinline]] void parked_until_the_gate_opens(test::Gate& gate) {
  gate.wait();
  asm volatile("");  // no tail call: this frame stays on the stack
}

TEST(ExitWatchdog, AfterItsLimitEveryThreadsStackIsLoggedByName) {
  test::LogCapture logs;
  base::ManualClock clock;
  test::Gate gate;
  std::thread parked([&] { parked_until_the_gate_opens(gate); });
  pthread_setname_np(parked.native_handle(), "parked-thread");
  std::jthread watchdog([&](std::stop_token stop) { exit_watchdog_run(clock, kExitWatchdogLimit, stop); });

  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(kExitWatchdogLimit - std::chrono::seconds(1));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(logs.count(kSlowExit), 0);
  clock.advance(std::chrono::seconds(1));
  watchdog.join();  // it ends once it has logged

  EXPECT_EQ(logs.count(kSlowExit), 1);
  std::optional<test::CapturedEvent> stack;
  for (const auto& e : logs.events()) {
    if (e.message == "thread stack at a slow exit" && e.fields.at("name") == "parked-thread") stack = e;
  }
  ASSERT_TRUE(stack);
  EXPECT_NE(stack->fields.at("stack").find("parked_until_the_gate_opens"), std::string::npos)
      << stack->fields.at("stack");
  EXPECT_NE(stack->fields.at("stack").find("Gate::wait"), std::string::npos) << stack->fields.at("stack");
  // The interrupted thread carries on as before.
  gate.open();
  parked.join();
}

TEST(ExitWatchdog, AStopBeforeTheLimitLogsNothing) {
  test::LogCapture logs;
  base::ManualClock clock;
  std::jthread watchdog([&](std::stop_token stop) { exit_watchdog_run(clock, kExitWatchdogLimit, stop); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(std::chrono::seconds(9));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  watchdog.request_stop();
  watchdog.join();
  EXPECT_TRUE(logs.events().empty());
}

}  // namespace
}  // namespace vantlecor::lib
