// Efficiency mode: a lower scheduling weight for a process while the machine runs on battery.
// On Linux the process's threads go to the idle scheduling class (SCHED_IDLE) and nice 19,
// and back to SCHED_OTHER and nice 0 when it is switched off.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

namespace vantlecor::platform {

// Lowers (on) or restores (off) the scheduling weight of process `pid`; `label` names it in log
// lines ("self", "sidecar"). Both requests, idle scheduling then the nice value, are always
// made; each failure costs only its warning and nothing reaches the caller.
//
// An ordinary process cannot take back nice 19 or SCHED_IDLE once given, so the program's own
// process is never changed: asked for it, the call logs once that it is not applied and does
// nothing. Any thread; holds no lock.
void apply_efficiency_mode(pid_t pid, bool on, std::string_view label);

// The same request as a value, so a caller can put a fake in its place.
using EfficiencyMode = std::function<void(pid_t pid, bool on, std::string_view label)>;

// Lowers a heavy child started on battery (the model server, an embedding worker) with `mode`
// and logs "efficiency mode: throttled inference sidecar (on battery)". The child keeps the
// mode for its whole life. Nothing when `mode` is empty.
void throttle_sidecar_on_battery(pid_t pid, const EfficiencyMode& mode = apply_efficiency_mode);

}  // namespace vantlecor::platform
