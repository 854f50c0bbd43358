#include "base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace vantlecor::base {
namespace {

using namespace std::chrono_literals;

// A pool that never runs a task shows as a failed expectation, not as a test hanging until
// its time-out.
constexpr auto kBound = 10s;
template <class T>
T get_within(std::future<T>& f) {
  if (f.wait_for(kBound) != std::future_status::ready) {
    ADD_FAILURE() << "task did not finish within " << kBound.count() << " s";
    if constexpr (!std::is_void_v<T>)
      return T{};
    else
      return;
  }
  return f.get();
}
template <class T>
T get_within(std::future<T>&& f) {
  return get_within(f);
}

TEST(ThreadPool, FuturesCarryResultsAndExceptions) {
  ThreadPool pool(2);
  auto value = pool.submit([] { return 41 + 1; });
  auto thrown = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  auto nothing = pool.submit([] {});
  EXPECT_EQ(get_within(value), 42);
  EXPECT_THROW(get_within(thrown), std::runtime_error);
  get_within(nothing);
}

TEST(ThreadPool, RunsTasksOnAllWorkersAtOnce) {
  constexpr int kWorkers = 4;
  ThreadPool pool(kWorkers);
  // Each task waits (bounded) for all the others, so every one sees all of them only if all
  // run concurrently.
  std::atomic<int> arrived{0};
  std::vector<std::future<bool>> saw_all;
  for (int i = 0; i < kWorkers; ++i) {
    saw_all.push_back(pool.submit([&] {
      ++arrived;
      const auto deadline = std::chrono::steady_clock::now() + kBound;
      while (arrived.load() < kWorkers && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      return arrived.load() == kWorkers;
    }));
  }
  for (auto& f : saw_all) EXPECT_TRUE(get_within(f));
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
  ASSERT_EQ(late.wait_for(kBound), std::future_status::ready);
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
  EXPECT_EQ(get_within(pool.submit([] { return 7; })), 7);
}

TEST(ThreadPool, BlockingPoolIsSharedAndSizable) {
  EXPECT_EQ(&blocking_pool(), &blocking_pool());
  EXPECT_GE(blocking_pool().size(), 4u);
  EXPECT_EQ(get_within(blocking_pool().submit([] { return 3; })), 3);
}

}  // namespace
}  // namespace vantlecor::base
