// A bounded background mount whose mount task never runs (the pool refused it while shutting
// down) ends at once with a failure, instead of waiting out its time limit — on a test's manual
// clock, for ever.
#include "auth/session_vault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "base/clock.h"
#include "support/log_capture.h"
#include "support/test_jwt.h"

namespace vantlecor::auth {
namespace {

using namespace std::chrono_literals;

struct CountingActivator final : VaultActivator {
  int activations = 0;
  base::Status activate(const std::string&) override {
    ++activations;
    return {};
  }
  void deactivate() override {}
};

TEST(SessionVault, AMountTaskDroppedUnrunEndsTheBoundedWaitWithAFailure) {
  test::LogCapture logs;
  base::ManualClock clock;
  auto activator = std::make_shared<CountingActivator>();
  std::vector<std::move_only_function<void()>> accepted;
  int offered = 0;
  // Accepts the first task (run below, on its own thread) and drops every later one unrun.
  TaskRunner runner = [&](std::move_only_function<void()> task) {
    if (offered++ == 0) accepted.push_back(std::move(task));
  };
  SessionVault vault(activator, runner, clock, 30s);
  vault.activate_in_background(test::test_jwt("user-1", 4'000'000'000), {.no_subject = "no subject",
                                                                         .started = "",
                                                                         .completed = "mounted",
                                                                         .failed = "mount failed",
                                                                         .timed_out = "mount timed out",
                                                                         .target = "test"});
  ASSERT_EQ(accepted.size(), 1u);
  auto outer = std::async(std::launch::async, [&] { accepted.front()(); });
  const bool ended = outer.wait_for(10s) == std::future_status::ready;
  if (!ended) clock.advance(31s);  // release the waiter, so a failure ends the test instead of hanging it
  outer.get();
  ASSERT_TRUE(ended) << "the wait outlasted its dropped mount task";
  EXPECT_EQ(offered, 2);
  EXPECT_EQ(activator->activations, 0);
  ASSERT_TRUE(logs.find("mount failed"));
  EXPECT_FALSE(logs.find("mount timed out"));
}

}  // namespace
}  // namespace vantlecor::auth
