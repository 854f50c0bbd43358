#include "base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>

namespace vantlecor::base {
namespace {

TEST(ThreadPool, FuturesCarryResultsAndExceptions) {
  ThreadPool pool(2);
  auto value = pool.submit([] { return 41 + 1; });
  auto thrown = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  auto nothing = pool.submit([] {});
  EXPECT_EQ(value.get(), 42);
  EXPECT_THROW(thrown.get(), std::runtime_error);
  nothing.get();
}

TEST(ThreadPool, RunsTasksOnAllWorkersAtOnce) {
  constexpr int kWorkers = 4;
  ThreadPool pool(kWorkers);
  // Each task waits for all the others, so this only finishes if all run concurrently.
  std::latch all_running(kWorkers);
  std::vector<std::future<void>> done;
  for (int i = 0; i < kWorkers; ++i) done.push_back(pool.submit([&] { all_running.arrive_and_wait(); }));
  for (auto& f : done) f.get();
}

TEST(ThreadPool, ShutdownFinishesQueuedTasksThenRefusesNewOnes) {
  ThreadPool pool(1);
  std::promise<void> release;
  auto gate = release.get_future().share();
  pool.post([gate] { gate.wait(); });
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) pool.post([&] { ++ran; });
  release.set_value();
  pool.shutdown();
  EXPECT_EQ(ran, 10);

  EXPECT_FALSE(pool.post([&] { ++ran; }));
  auto late = pool.submit([] { return 1; });
  try {
    late.get();
    ADD_FAILURE() << "task ran after shutdown";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
}

TEST(ThreadPool, PostedTaskThatThrowsDoesNotKillItsWorker) {
  ThreadPool pool(1);
  pool.post([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
}

TEST(ThreadPool, BlockingPoolIsSharedAndSizable) {
  EXPECT_EQ(&blocking_pool(), &blocking_pool());
  EXPECT_GE(blocking_pool().size(), 4u);
  EXPECT_EQ(blocking_pool().submit([] { return 3; }).get(), 3);
}

}  // namespace
}  // namespace vantlecor::base
