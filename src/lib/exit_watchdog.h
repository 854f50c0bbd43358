// The exit watchdog: a hang at exit leaves no trace of its own, so once the program is asked to
// exit a thread waits 10 s, and if the process still runs then, it logs "exit is taking more than
// 10 s — thread stacks follow" and one line per thread with its stack. It never ends the process.
#pragma once

#include <chrono>
#include <stop_token>

#include "base/clock.h"

namespace vantlecor::lib {

inline constexpr std::chrono::seconds kExitWatchdogLimit{10};

// Waits `limit` on `clock`, then logs every thread's stack (the caller's own left out) and
// flushes the log; nothing when `stop` comes first.
void exit_watchdog_run(base::Clock& clock, base::Nanos limit, std::stop_token stop);

// Starts exit_watchdog_run on the real clock on a thread of its own that nothing joins: it
// lives until the process ends. Called once, when the exit begins.
void arm_exit_watchdog();

}  // namespace vantlecor::lib
