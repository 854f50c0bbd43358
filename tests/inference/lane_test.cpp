#include "inference/lane.h"

#include <gtest/gtest.h>

#include <future>

#include "support/log_capture.h"

namespace vantlecor::inference {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

constexpr std::string_view kDeferring = "background inference deferring to an interactive turn";
constexpr std::string_view kResumed = "background inference resumed after the interactive turn finished";
constexpr std::string_view kCeiling =
    "background inference proceeding despite an active interactive turn (defer ceiling reached)";

struct Lanes {
  base::ManualClock clock;
  InferenceLanes lanes;
  LogCapture logs;

  std::future<LaneGateOutcome> gate(base::Nanos ceiling = kBackgroundDeferCeiling, std::stop_token stop = {}) {
    return std::async(std::launch::async, [this, ceiling, stop] { return lanes.gate(clock, ceiling, stop); });
  }
  // The gate has reached its wait.
  void waiting() { ASSERT_TRUE(clock.wait_for_sleepers(1)); }
  std::string waited_ms(std::string_view message) const { return logs.find(message)->fields.at("waited_ms"); }
};

TEST(InferenceLane, WithNoInteractiveTurnTheGateIsOpenAndSilent) {
  Lanes l;
  EXPECT_EQ(l.lanes.gate(l.clock, kBackgroundDeferCeiling), LaneGateOutcome::Open);
  InteractiveTurnGuard turn(l.lanes);
  turn.release();
  turn.release();  // once only
  EXPECT_EQ(l.lanes.interactive_turns(), 0u);
  EXPECT_EQ(l.lanes.gate(l.clock, kBackgroundDeferCeiling), LaneGateOutcome::Open);
  EXPECT_TRUE(l.logs.events().empty());
}

TEST(InferenceLane, ARequestGoesAheadWhenTheLastTurnEnds) {
  Lanes l;
  std::optional<InteractiveTurnGuard> first(std::in_place, l.lanes);
  std::optional<InteractiveTurnGuard> second(std::in_place, l.lanes);
  auto gate = l.gate();
  l.waiting();
  l.clock.advance(1500ms);
  first.reset();
  l.waiting();  // one turn still runs: the gate waits again
  EXPECT_EQ(gate.wait_for(50ms), std::future_status::timeout);
  l.clock.advance(500ms);
  second.reset();
  EXPECT_EQ(gate.get(), LaneGateOutcome::Resumed);
  EXPECT_EQ(l.logs.messages(), (std::vector<std::string>{std::string(kDeferring), std::string(kResumed)}));
  EXPECT_EQ(l.waited_ms(kResumed), "2000");
  EXPECT_EQ(l.logs.events().front().target, "vantlecor_desktop_lib::inference::lane");
}

TEST(InferenceLane, ATurnThatOutlastsTheCeilingLetsTheRequestGoAhead) {
  Lanes l;
  InteractiveTurnGuard turn(l.lanes);
  auto gate = l.gate();
  l.waiting();
  l.clock.advance(599s);
  l.waiting();
  l.clock.advance(1s);
  EXPECT_EQ(gate.get(), LaneGateOutcome::CeilingReached);
  EXPECT_EQ(l.waited_ms(kCeiling), "600000");
  EXPECT_EQ(l.lanes.interactive_turns(), 1u);

  l.logs.clear();
  EXPECT_EQ(l.lanes.gate(l.clock, 0s), LaneGateOutcome::CeilingReached);
  EXPECT_EQ(l.logs.messages(), (std::vector<std::string>{std::string(kDeferring), std::string(kCeiling)}));
}

TEST(InferenceLane, AnAbandonedTurnStillReleasesAndAStopEndsTheWait) {
  Lanes l;
  auto gate = l.gate();
  EXPECT_EQ(gate.get(), LaneGateOutcome::Open);
  {
    auto abandoned = std::async(std::launch::async, [&] {
      InteractiveTurnGuard turn(l.lanes);
      throw std::runtime_error("the turn failed");
    });
    EXPECT_THROW(abandoned.get(), std::runtime_error);
  }
  EXPECT_EQ(l.lanes.interactive_turns(), 0u);

  InteractiveTurnGuard turn(l.lanes);
  std::stop_source stop;
  auto stopped = l.gate(kBackgroundDeferCeiling, stop.get_token());
  l.waiting();
  stop.request_stop();
  EXPECT_EQ(stopped.get(), LaneGateOutcome::Stopped);
}

}  // namespace
}  // namespace vantlecor::inference
