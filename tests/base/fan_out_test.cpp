#include "base/fan_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/gate.h"

namespace vantlecor::base {
namespace {

using namespace std::chrono_literals;

// A fan-out that hangs shows as a failed expectation, not as a test hanging until its time-out.
constexpr auto kFanOutBound = 20s;

template <class T>
bool ready_in_time(std::future<T>& f) {
  return f.wait_for(kFanOutBound) == std::future_status::ready;
}

TEST(FanOut, OutcomesComeInJobOrderWithEachFaultInItsPlace) {
  ThreadPool pool(2);
  FanOut<int> work(pool);
  for (int i = 0; i < 6; ++i) {
    work.add([i]() -> int {
      if (i == 3) throw std::runtime_error("part three failed");
      std::this_thread::sleep_for(std::chrono::milliseconds(6 - i));
      return i * 10;
    });
  }
  const auto outcomes = work.wait();
  ASSERT_EQ(outcomes.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    if (i == 3) {
      ASSERT_FALSE(outcomes[i]);
      EXPECT_EQ(fault_text(outcomes[i].error()), "part three failed");
    } else {
      ASSERT_TRUE(outcomes[i]);
      EXPECT_EQ(*outcomes[i], i * 10);
    }
  }
  EXPECT_EQ(FanOut<int>(pool).wait().size(), 0u);
}

// Every worker of the pool is itself a caller that fans out on the same pool (and their jobs
// fan out again), with more callers queued behind them and others on threads of their own.
// Waiting for queued work would leave both workers blocked for ever.
TEST(FanOut, MoreCallersThanWorkersOnTheSamePoolAllFinish) {
  ThreadPool pool(2);
  std::latch both_workers_are_callers(2);
  const auto caller = [&pool](int base) {
    FanOut<int> outer(pool);
    for (int j = 0; j < 3; ++j) {
      outer.add([&pool, base, j] {
        FanOut<int> inner(pool);
        inner.add([base, j] { return base + j; });
        inner.add([] {
          std::this_thread::sleep_for(1ms);
          return 0;
        });
        int sum = 0;
        for (auto& o : inner.wait()) sum += o.value();
        return sum;
      });
    }
    int total = 0;
    for (auto& o : outer.wait()) total += o.value();
    return total;  // 3 × base + 0 + 1 + 2
  };
  std::vector<std::future<int>> results;
  for (int c = 0; c < 2; ++c) {
    results.push_back(pool.submit([&, c] {
      both_workers_are_callers.arrive_and_wait();
      return caller(c * 100);
    }));
  }
  for (int c = 2; c < 8; ++c) results.push_back(pool.submit([&, c] { return caller(c * 100); }));
  for (int c = 8; c < 11; ++c) results.push_back(std::async(std::launch::async, caller, c * 100));
  for (int c = 0; c < 11; ++c) {
    SCOPED_TRACE(c);
    ASSERT_TRUE(ready_in_time(results[c]));
    EXPECT_EQ(results[c].get(), 3 * c * 100 + 3);
  }
}

// Returns once the pool's one worker has taken a task and had time to go idle again: a worker
// still starting would leave the next job to its caller.
void wait_until_worker_idle(ThreadPool& pool) {
  for (;;) {
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    std::move_only_function<void()> probe = [ran] { ran->set_value(); };
    if (pool.try_post(std::move(probe))) {
      done.wait();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // another thread: real time
}

TEST(FanOut, JobsRunOnTheCallerWhenThePoolIsBusyOrStopped) {
  ThreadPool pool(1);
  test::Gate release;
  std::promise<void> started;
  pool.post([&] {
    started.set_value();
    release.wait();
  });
  started.get_future().wait();
  const auto here = std::this_thread::get_id();
  FanOut<std::thread::id> busy(pool);
  busy.add([] { return std::this_thread::get_id(); });
  EXPECT_EQ(busy.wait().front().value(), here);
  release.open();

  pool.shutdown();
  FanOut<std::thread::id> stopped(pool);
  stopped.add([] { return std::this_thread::get_id(); });
  EXPECT_EQ(stopped.wait().front().value(), here);
}

TEST(FanOut, AStoppedWaitLeavesARunningJobToFinishAndSkipsOneNotStarted) {
  ThreadPool pool(1);
  auto release = std::make_shared<test::Gate>();
  std::promise<void> running;
  std::atomic<int> finished{0};
  std::atomic<bool> late_ran{false};
  std::stop_source stop;
  wait_until_worker_idle(pool);
  auto left = std::async(std::launch::async, [&] {
    FanOut<int> work(pool);
    work.add([release, &running, &finished] {  // takes the only worker
      running.set_value();
      release->wait();
      ++finished;
      return 1;
    });
    running.get_future().wait();
    work.add([&late_ran] {  // no worker free: kept for the caller
      late_ran = true;
      return 2;
    });
    stop.request_stop();
    return work.wait(stop.get_token()).has_value();
  });
  // Whatever fails below, the job is let go before `left` is waited for, so nothing hangs.
  struct Opener {
    std::shared_ptr<test::Gate> gate;
    ~Opener() { gate->open(); }
  } opener{release};
  ASSERT_TRUE(ready_in_time(left));
  EXPECT_FALSE(left.get());
  EXPECT_FALSE(late_ran.load());
  release->open();
  pool.shutdown();  // the running job ends; its result goes nowhere
  EXPECT_EQ(finished.load(), 1);
}

TEST(FanOut, ATimedWaitGivesUpAtItsLimitOnTheClock) {
  ThreadPool pool(1);
  ManualClock clock;
  auto release = std::make_shared<test::Gate>();
  wait_until_worker_idle(pool);
  auto gave_up = std::async(std::launch::async, [&] {
    return run_within<int>(
        pool, clock,
        [release] {
          release->wait();
          return 7;
        },
        20s);
  });
  // Goes before the future's wait: a failed step still lets the job end, so the test fails
  // instead of hanging.
  struct OpenAtExit {
    std::shared_ptr<test::Gate> gate;
    ~OpenAtExit() { gate->open(); }
  } open_at_exit{release};
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(19s);
  EXPECT_EQ(gave_up.wait_for(50ms), std::future_status::timeout);
  clock.advance(1s);
  ASSERT_TRUE(ready_in_time(gave_up));
  EXPECT_FALSE(gave_up.get());
  release->open();

  EXPECT_EQ(run_within<int>(
                pool, clock, [] { return 7; }, 20s),
            7);
  EXPECT_THROW(run_within<int>(
                   pool, clock, []() -> int { throw std::runtime_error("no"); }, 20s),
               std::runtime_error);
}

}  // namespace
}  // namespace vantlecor::base
