// The scheduler's face towards the rest of the program: the poke that wakes the loop between
// ticks, and the set of schedules asked to run now by hand.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/poison_lock.h"

namespace vantlecor::scheduler {

inline constexpr const char* kSchedulerTarget = "vantlecor_desktop_lib::scheduler";

// Thread-safe. `poke` is a single-permit wake-up (notifies before the next wait give one early
// tick); `run_now_` is guarded by its own lock, held for one insert or one removal.
class SchedulerHandle {
 public:
  // Wakes the loop's wait; never blocks, never fails.
  void poke() { wakeup_.notify(); }
  // Marks the schedule's next dispatch as a run asked for by hand (a poisoned lock adds nothing).
  void request_run_now(std::string_view schedule_id);
  // Removes the mark and tells whether it was there (a poisoned lock answers false).
  bool take_run_now(std::string_view schedule_id);

  base::Wakeup& wakeup() { return wakeup_; }

 private:
  base::Wakeup wakeup_;
  base::Poisonable<std::set<std::string, std::less<>>> run_now_;
};

}  // namespace vantlecor::scheduler
