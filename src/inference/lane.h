// Two lanes for requests to the local model server: while a user waits on an interactive turn,
// background requests wait at a gate, up to a ceiling, and go ahead when the last turn ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace vantlecor::inference {

inline constexpr std::string_view kLaneTarget = "vantlecor_desktop_lib::inference::lane";
// How long a background request defers to interactive turns at most.
inline constexpr std::chrono::seconds kBackgroundDeferCeiling{600};

enum class LaneGateOutcome { Open, Resumed, CeilingReached, Stopped };

// The count of interactive turns in progress and the gate's waiters. Thread-safe: the count is
// one atomic; `mutex_` guards the list of waiting gates.
class InferenceLanes {
 public:
  std::uint32_t interactive_turns() const { return turns_.load(std::memory_order_acquire); }

  // Returns at once while no interactive turn runs (one atomic load, nothing allocated or
  // logged). Otherwise waits on `clock` until no turn runs, `ceiling` has passed since the
  // gate was reached, or `stop` is requested, whichever comes first; a turn that starts while
  // a woken gate is on its way makes it wait again for what is left of the same ceiling.
  LaneGateOutcome gate(base::Clock& clock, base::Nanos ceiling, std::stop_token stop = {}) {
    if (turns_.load(std::memory_order_acquire) == 0) return LaneGateOutcome::Open;
    return wait_at_gate(clock, ceiling, std::move(stop));
  }

 private:
  LaneGateOutcome wait_at_gate(base::Clock& clock, base::Nanos ceiling, std::stop_token stop);
  friend class InteractiveTurnGuard;
  void begin_turn();
  void end_turn();

  std::atomic<std::uint32_t> turns_{0};
  std::mutex mutex_;
  std::vector<base::Wakeup*> waiting_;  // guarded by mutex_; each gate's own wake-up
};

// The process's lanes.
InferenceLanes& inference_lanes();

// Held by an interactive turn for as long as its local completion runs: created when it has
// decided to answer locally, released (once) explicitly or when it goes out of scope, also when
// the turn is abandoned by an error or a cancel. The last release wakes every waiting gate.
class InteractiveTurnGuard {
 public:
  explicit InteractiveTurnGuard(InferenceLanes& lanes = inference_lanes());
  ~InteractiveTurnGuard() { release(); }
  InteractiveTurnGuard(InteractiveTurnGuard&& other) noexcept : lanes_(std::exchange(other.lanes_, nullptr)) {}
  InteractiveTurnGuard& operator=(InteractiveTurnGuard&&) = delete;
  InteractiveTurnGuard(const InteractiveTurnGuard&) = delete;

  void release();

 private:
  InferenceLanes* lanes_;
};

}  // namespace vantlecor::inference
