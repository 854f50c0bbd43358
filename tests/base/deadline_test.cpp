// The time limit on stoppable work: the watcher stops it when the clock passes the budget, a
// caller's stop is passed on without counting as the limit, and an early end leaves it unstopped.
#include "base/deadline.h"

#include <gtest/gtest.h>

namespace vantlecor::base {
namespace {

using namespace std::chrono_literals;

TEST(DeadlineStop, StopsTheWorkWhenTheBudgetPasses) {
  ManualClock clock;
  DeadlineStop deadline(clock, 8s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(7s);
  EXPECT_FALSE(deadline.token().stop_requested());
  clock.advance(1s);
  for (int i = 0; i < 1000 && !deadline.passed(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(deadline.passed());
  EXPECT_TRUE(deadline.token().stop_requested());
}

TEST(DeadlineStop, TheCallersStopIsPassedOnAndAnEarlyEndStopsNothing) {
  ManualClock clock;
  std::stop_source caller;
  {
    DeadlineStop deadline(clock, 8s, caller.get_token());
    caller.request_stop();
    EXPECT_TRUE(deadline.token().stop_requested());
    EXPECT_FALSE(deadline.passed());
  }
  std::stop_token kept;
  {
    DeadlineStop deadline(clock, 8s);
    kept = deadline.token();
  }
  EXPECT_FALSE(kept.stop_requested());
  EXPECT_EQ(clock.sleepers(), 0u) << "the watcher is joined";
}

}  // namespace
}  // namespace vantlecor::base
