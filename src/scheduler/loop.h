// The scheduler's loop: 5 s after start, then a tick every 60 s counted from the end of the
// previous one, or at once when poked. A tick repairs stale next-run times, runs the due
// schedules one after another and hands the pending Tasks to their dispatcher.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <stop_token>
#include <string>

#include "base/result.h"
#include "scheduler/env.h"
#include "scheduler/handle.h"

namespace vantlecor::scheduler {

inline constexpr std::chrono::seconds kStartDelay{5};
inline constexpr std::chrono::seconds kTickInterval{60};
inline constexpr std::int64_t kRepairAfterSeconds = 3600;

// The sweep of runs an earlier process left "running": once per vault per process, at the
// first tick that finds that vault mounted. Used by the loop's thread only.
struct OrphanSweep {
  std::int64_t process_started_at = 0;  // runs begun before this are abandoned
  std::set<std::string> swept_users;
};

// One tick. Errors: the schedule queries and the pending-task query failing as a whole.
base::Status scheduler_tick(const SchedulerEnv& env, SchedulerHandle& handle, OrphanSweep& sweep,
                            std::stop_token stop = {});

// Runs until `stop`. A tick's error is logged; an exception escaping a tick is logged as a
// panic and the loop keeps its pace.
void scheduler_loop(const SchedulerEnv& env, SchedulerHandle& handle, std::stop_token stop);

}  // namespace vantlecor::scheduler
