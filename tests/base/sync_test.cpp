// FIFO mutex, writer-fair read/write lock, set-once cell, state store.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/fifo_mutex.h"
#include "base/rw_lock.h"
#include "base/set_once.h"
#include "base/state_store.h"

namespace vantlecor::base {
namespace {

// Waits (without timing assumptions) until `ready` holds.
template <class F>
void spin_until(F ready) {
  while (!ready()) std::this_thread::yield();
}

TEST(FifoMutex, GrantsInArrivalOrder) {
  FifoMutex mutex;
  mutex.lock();
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 6; ++i) {
    waiters.emplace_back([&, i] {
      std::lock_guard guard(mutex);
      order.push_back(i);
    });
    spin_until([&] { return mutex.waiting() == static_cast<std::uint64_t>(i + 1); });  // queued before the next
  }
  EXPECT_FALSE(mutex.try_lock());
  mutex.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(mutex.try_lock());
  EXPECT_FALSE(mutex.try_lock());
  mutex.unlock();
}

TEST(FifoMutex, AWaiterThatStopsGivesUpItsTurn) {
  FifoMutex mutex;
  mutex.lock();
  std::stop_source stopping;
  std::thread quitter([&] { EXPECT_FALSE(mutex.lock(stopping.get_token())); });
  spin_until([&] { return mutex.waiting() == 1; });
  std::atomic<bool> taken{false};
  std::thread next([&] {
    EXPECT_TRUE(mutex.lock(std::stop_token()));
    taken = true;
    mutex.unlock();
  });
  spin_until([&] { return mutex.waiting() == 2; });
  stopping.request_stop();
  quitter.join();
  EXPECT_EQ(mutex.waiting(), 1u);
  mutex.unlock();  // the given-up turn is skipped
  next.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

TEST(RwLock, ReadersShareWritersExclude) {
  RwLock lock;
  std::shared_lock r1(lock);
  EXPECT_TRUE(lock.try_lock_shared());
  EXPECT_FALSE(lock.try_lock());
  lock.unlock_shared();
  r1.unlock();
  std::unique_lock w(lock);
  EXPECT_FALSE(lock.try_lock_shared());
  EXPECT_FALSE(lock.try_lock());
}

TEST(RwLock, WaitingWriterGoesBeforeLaterReaders) {
  RwLock lock;
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto record = [&](const char* what) {
    std::lock_guard guard(order_mutex);
    order.push_back(what);
  };

  lock.lock_shared();  // an early reader holds the lock
  std::thread writer([&] {
    std::unique_lock w(lock);
    record("writer");
  });
  spin_until([&] { return lock.writers_waiting() == 1; });
  EXPECT_FALSE(lock.try_lock_shared());  // a new reader must queue behind the writer
  std::atomic<bool> reader_started{false};
  std::thread late_reader([&] {
    reader_started = true;
    std::shared_lock r(lock);
    record("late reader");
  });
  spin_until([&] { return reader_started.load(); });
  lock.unlock_shared();
  writer.join();
  late_reader.join();
  EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
}

TEST(SetOnce, FirstSetWins) {
  SetOnce<std::string> cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_FALSE(cell.is_set());
  EXPECT_TRUE(cell.set("first"));
  EXPECT_FALSE(cell.set("second"));
  ASSERT_NE(cell.get(), nullptr);
  EXPECT_EQ(*cell.get(), "first");
}

TEST(SetOnce, RacingSettersExactlyOneWins) {
  SetOnce<int> cell;
  std::atomic<int> wins{0};
  std::vector<std::thread> setters;
  for (int i = 0; i < 8; ++i) setters.emplace_back([&, i] { wins += cell.set(i) ? 1 : 0; });
  for (auto& t : setters) t.join();
  EXPECT_EQ(wins, 1);
  EXPECT_NE(cell.get(), nullptr);
}

struct Settings {
  int level = 0;
};
struct Other {};

TEST(StateStore, FirstRegistrationOfATypeWins) {
  StateStore store;
  EXPECT_EQ(store.get<Settings>(), nullptr);
  auto first = std::make_shared<Settings>(Settings{1});
  EXPECT_TRUE(store.manage(first));
  EXPECT_FALSE(store.manage(std::make_shared<Settings>(Settings{2})));
  EXPECT_FALSE(store.manage(std::shared_ptr<Other>()));  // null is never registered
  EXPECT_EQ(store.get<Other>(), nullptr);
  EXPECT_TRUE(store.manage(std::make_shared<Other>()));
  EXPECT_EQ(store.get<Settings>(), first);
  EXPECT_EQ(store.get<Settings>()->level, 1);
}

}  // namespace
}  // namespace vantlecor::base
