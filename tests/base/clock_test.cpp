#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vantlecor::base {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleeperWakesExactlyWhenTimeReachesItsDeadline) {
  ManualClock clock;
  std::atomic<bool> woke{false};
  bool result = false;
  std::jthread sleeper([&] {
    result = clock.sleep_for(10s);
    woke = true;
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(9s);
  EXPECT_FALSE(woke);
  EXPECT_EQ(clock.sleepers(), 1u);
  clock.advance(1s);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(result);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, PeriodicLoopTicksOncePerAdvance) {
  ManualClock clock;
  std::atomic<int> ticks{0};
  std::jthread loop([&](std::stop_token stop) {
    while (clock.sleep_for(1min, stop)) ++ticks;
  });
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(1min);
    // The loop counts the tick before it sleeps again.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(ticks, i);
  }
  loop.request_stop();
  loop.join();
  EXPECT_EQ(ticks, 3);
}

TEST(ManualClock, SetMovesWallTimeOnlyAndAdvanceMovesBoth) {
  using namespace std::chrono;
  ManualClock clock;
  EXPECT_EQ(clock.now(), SystemTime(sys_days(year{2026} / January / 1)));
  const auto steady0 = clock.steady_now();
  clock.set(clock.now() - 1h);  // wall clock stepped back
  EXPECT_EQ(clock.now(), SystemTime(sys_days(year{2025} / December / 31) + 23h));
  EXPECT_EQ(clock.steady_now(), steady0);
  clock.advance(90s);
  EXPECT_EQ(clock.steady_now(), steady0 + 90s);
  EXPECT_EQ(clock.now(), SystemTime(sys_days(year{2025} / December / 31) + 23h + 90s));
  clock.advance(-5s);
  EXPECT_EQ(clock.steady_now(), steady0 + 90s);
}

// Both clocks must give up a long sleep as soon as the stop token fires.
TEST(Clock, StopEndsSleepEarlyOnEveryClock) {
  ManualClock manual;
  RealClock real;
  for (Clock* clock : {static_cast<Clock*>(&manual), static_cast<Clock*>(&real)}) {
    std::stop_source source;
    std::atomic<bool> entered{false};
    bool result = true;
    std::thread sleeper([&] {
      entered = true;
      result = clock->sleep_for(1h, source.get_token());
    });
    while (!entered) std::this_thread::yield();
    source.request_stop();
    sleeper.join();
    EXPECT_FALSE(result);
  }
}

TEST(Clock, ImmediateOutcomesWithoutWaiting) {
  ManualClock manual;
  for (Clock* clock : {static_cast<Clock*>(&manual), &real_clock()}) {
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(clock->sleep_for(1h, stopped.get_token()));
    EXPECT_TRUE(clock->sleep_for(0s));
    EXPECT_TRUE(clock->sleep_for(-1s));
    EXPECT_TRUE(clock->sleep_until(clock->steady_now() - 1s));
  }
}

TEST(Wakeup, OutcomesDecidedBeforeWaiting) {
  ManualClock manual;
  for (Clock* clock : {static_cast<Clock*>(&manual), &real_clock()}) {
    Wakeup wakeup;
    wakeup.notify();  // kept until a wait takes it
    EXPECT_EQ(clock->wait_for(wakeup, 1h), WaitResult::Notified);
    EXPECT_EQ(clock->wait_for(wakeup, 0s), WaitResult::TimedOut);  // consumed
    std::stop_source stopped;
    stopped.request_stop();
    wakeup.notify();
    EXPECT_EQ(clock->wait_for(wakeup, 1h, stopped.get_token()), WaitResult::Stopped);
  }
}

TEST(Wakeup, NotifyOrTimeEndsAManualWait) {
  ManualClock clock;
  Wakeup wakeup;
  std::vector<WaitResult> results;
  std::jthread waiter([&](std::stop_token stop) {
    for (int i = 0; i < 3; ++i) results.push_back(clock.wait_for(wakeup, 1h, stop));
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  wakeup.notify();
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // back waiting after the nudge
  clock.advance(1h);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  waiter.request_stop();
  waiter.join();
  EXPECT_EQ(results, (std::vector<WaitResult>{WaitResult::Notified, WaitResult::TimedOut, WaitResult::Stopped}));
}

TEST(Wakeup, NotifyEndsARealWaitEarly) {
  Wakeup wakeup;
  WaitResult result = WaitResult::TimedOut;
  std::thread waiter([&] { result = real_clock().wait_for(wakeup, 1h); });
  wakeup.notify();
  waiter.join();
  EXPECT_EQ(result, WaitResult::Notified);
}

}  // namespace
}  // namespace vantlecor::base
