#include "ipc_rate_limiter/ipc_rate_limiter.h"

#include <gtest/gtest.h>

namespace vantlecor::ipc_rate_limiter {
namespace {

using namespace std::chrono_literals;

TEST(IpcRateLimiter, WaitsAreWholeSecondsRoundedUpAndRefusalsDoNotMoveTheWindow) {
  base::ManualClock clock;
  IpcRateLimiter limiter(clock);
  // (time since the first attempt, expected outcome: none = allowed, else the wait)
  struct Step {
    std::chrono::milliseconds at;
    std::optional<std::uint64_t> outcome;
  };
  const Step steps[] = {
      {0ms, std::nullopt},    {300ms, 2},  {1000ms, 2}, {1500ms, 1}, {1999ms, 1},
      {2000ms, std::nullopt}, {2001ms, 2},  // the window restarted at 2000 ms
  };
  auto start = clock.steady_now();
  for (const auto& s : steps) {
    clock.advance(start + s.at - clock.steady_now());
    EXPECT_EQ(limiter.check("cloud_sign_in", 2s), s.outcome) << "at " << s.at.count() << " ms";
  }
}

TEST(IpcRateLimiter, KeysHaveTheirOwnWindows) {
  base::ManualClock clock;
  IpcRateLimiter limiter(clock);
  EXPECT_EQ(limiter.check("cloud_sign_in", 2s), std::nullopt);
  EXPECT_EQ(limiter.check("cloud_refresh_jwt", 5s), std::nullopt);
  clock.advance(2s);
  EXPECT_EQ(limiter.check("cloud_sign_in", 2s), std::nullopt);
  EXPECT_EQ(limiter.check("cloud_refresh_jwt", 5s), std::optional<std::uint64_t>(4));
}

}  // namespace
}  // namespace vantlecor::ipc_rate_limiter
