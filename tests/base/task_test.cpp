#include "base/task.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace vantlecor::base {
namespace {

// A task body that runs until stopped and records that it ended.
auto loop_until_stopped(std::atomic<bool>& started, std::atomic<bool>& ended) {
  return [&](std::stop_token stop) {
    started = true;
    while (!stop.stop_requested()) std::this_thread::yield();
    ended = true;
  };
}

TEST(OwnedTask, DestructionStopsAndJoins) {
  std::atomic<bool> started{false}, ended{false};
  {
    OwnedTask task("loop", loop_until_stopped(started, ended));
    EXPECT_TRUE(task.running());
    while (!started) std::this_thread::yield();
  }
  EXPECT_TRUE(ended);
}

TEST(OwnedTask, AssigningANewTaskStopsTheOldOne) {
  std::atomic<bool> s1{false}, e1{false}, s2{false}, e2{false};
  OwnedTask task("first", loop_until_stopped(s1, e1));
  task = OwnedTask("second", loop_until_stopped(s2, e2));
  EXPECT_TRUE(e1);
  EXPECT_EQ(task.name(), "second");
  EXPECT_TRUE(task.running());
  task.stop();
  EXPECT_TRUE(e2);
  EXPECT_FALSE(task.running());
  task.stop();  // second stop is harmless
}

TEST(OwnedTask, ThreadCarriesTruncatedName) {
  std::promise<std::string> seen;
  OwnedTask task("capture-loop-with-long-name", [&](std::stop_token) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.set_value(name);
  });
  EXPECT_EQ(seen.get_future().get(), "capture-loop-wi");
}

TEST(OwnedTask, ExceptionEndsOnlyTheTask) {
  OwnedTask task("thrower", [](std::stop_token) { throw std::runtime_error("boom"); });
  task.stop();
  EXPECT_FALSE(task.running());
}

}  // namespace
}  // namespace vantlecor::base
