#include "base/task_set.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vantlecor::base {
namespace {

TEST(TaskSet, StopsEveryTaskInTimeAndStopsLateArrivalsAtOnce) {
  ManualClock clock;
  TaskSet tasks;
  std::atomic<int> ended{0};
  auto loop = [&ended](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++ended;
  };
  tasks.add(OwnedTask("first", loop));
  tasks.add(OwnedTask("second", loop));
  EXPECT_EQ(tasks.names(), (std::vector<std::string>{"first", "second"}));

  // Both end on the stop request: no clock time has to pass.
  EXPECT_TRUE(tasks.stop_all(clock, std::chrono::seconds(2)));
  EXPECT_EQ(ended, 2);
  EXPECT_TRUE(tasks.names().empty());

  tasks.add(OwnedTask("late", loop));
  EXPECT_EQ(ended, 3);
  EXPECT_TRUE(tasks.names().empty());
}

}  // namespace
}  // namespace vantlecor::base
