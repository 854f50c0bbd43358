#include "lib/contact_maintenance.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "base/state_store.h"
#include "base/task.h"
#include "contacts/contact_sweep.h"

namespace vantlecor::lib {
namespace {

// A sweep that takes `duration` of the loop's clock and notes when each one started.
struct TimedSweep final : contacts::ContactSweep {
  TimedSweep(base::ManualClock& c, std::chrono::seconds d) : clock(c), duration(d) {}
  void run_contact_backfills() override {
    {
      std::lock_guard lock(mutex);
      starts.push_back(clock.steady_now());
    }
    clock.advance(duration);
  }
  std::vector<base::SteadyTime> started() {
    std::lock_guard lock(mutex);
    return starts;
  }
  base::ManualClock& clock;
  std::chrono::seconds duration;
  std::mutex mutex;
  std::vector<base::SteadyTime> starts;
};

TEST(ContactMaintenance, FirstSweepAtOnceEvenSignedOutThenNineHundredSecondsAfterEachEnded) {
  base::ManualClock clock;
  base::StateStore app;
  const base::SteadyTime begin = clock.steady_now();
  base::OwnedTask loop("contact-test", [&](std::stop_token stop) { contact_maintenance_loop(app, clock, stop); });

  // No sweep registered yet (signed out, contacts not built): the turn returns at once and
  // the wait follows.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  auto sweep = std::make_shared<TimedSweep>(clock, std::chrono::minutes(4));
  app.manage<contacts::ContactSweep>(sweep);
  clock.advance(std::chrono::seconds(900));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  ASSERT_EQ(sweep->started().size(), 1u);
  EXPECT_EQ(sweep->started()[0] - begin, std::chrono::seconds(900));

  // A 4-minute sweep pushes the next one to 19 minutes after it started.
  clock.advance(std::chrono::seconds(899));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(sweep->started().size(), 1u);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  ASSERT_EQ(sweep->started().size(), 2u);
  EXPECT_EQ(sweep->started()[1] - sweep->started()[0], std::chrono::minutes(19));
  loop.stop();
}

TEST(ContactMaintenance, TheFirstSweepRunsBeforeAnyWait) {
  base::ManualClock clock;
  base::StateStore app;
  auto sweep = std::make_shared<TimedSweep>(clock, std::chrono::seconds(0));
  app.manage<contacts::ContactSweep>(sweep);
  base::OwnedTask loop("contact-test", [&](std::stop_token stop) { contact_maintenance_loop(app, clock, stop); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(sweep->started(), std::vector<base::SteadyTime>{clock.steady_now()});
  loop.stop();
}

}  // namespace
}  // namespace vantlecor::lib
