#include "inference/lane.h"

#include <algorithm>

#include "base/log.h"

namespace vantlecor::inference {

InferenceLanes& inference_lanes() {
  static InferenceLanes lanes;
  return lanes;
}

void InferenceLanes::begin_turn() { turns_.fetch_add(1, std::memory_order_acq_rel); }

void InferenceLanes::end_turn() {
  if (turns_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard lock(mutex_);
  for (base::Wakeup* w : waiting_) w->notify();
}

LaneGateOutcome InferenceLanes::wait_at_gate(base::Clock& clock, base::Nanos ceiling, std::stop_token stop) {
  const base::SteadyTime start = clock.steady_now();
  log::info(kLaneTarget, "background inference deferring to an interactive turn");
  base::Wakeup wakeup;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(&wakeup);
  }
  auto leave = [&](LaneGateOutcome outcome) {
    {
      std::lock_guard lock(mutex_);
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &wakeup));
    }
    const std::uint64_t waited = base::whole_ms_since(clock, start);
    if (outcome == LaneGateOutcome::Resumed) {
      log::info(kLaneTarget, "background inference resumed after the interactive turn finished",
                {log::display("waited_ms", waited)});
    } else if (outcome == LaneGateOutcome::CeilingReached) {
      log::info(kLaneTarget,
                "background inference proceeding despite an active interactive turn (defer ceiling reached)",
                {log::display("waited_ms", waited)});
    }
    return outcome;
  };
  // Registered before the count is read again, so a release in between is not missed: its
  // wake-up is kept until the wait below takes it.
  for (;;) {
    if (turns_.load(std::memory_order_acquire) == 0) return leave(LaneGateOutcome::Resumed);
    const base::Nanos left = ceiling - (clock.steady_now() - start);
    if (left <= base::Nanos::zero()) return leave(LaneGateOutcome::CeilingReached);
    switch (clock.wait_for(wakeup, left, stop)) {
      case base::WaitResult::Stopped: return leave(LaneGateOutcome::Stopped);
      case base::WaitResult::TimedOut: return leave(LaneGateOutcome::CeilingReached);
      case base::WaitResult::Notified: break;
    }
  }
}

InteractiveTurnGuard::InteractiveTurnGuard(InferenceLanes& lanes) : lanes_(&lanes) { lanes_->begin_turn(); }

void InteractiveTurnGuard::release() {
  if (InferenceLanes* lanes = std::exchange(lanes_, nullptr)) lanes->end_turn();
}

}  // namespace vantlecor::inference
