#include "lib/exit_watchdog.h"

#include <string>
#include <thread>

#include "base/log.h"
#include "lib/log_target.h"
#include "lib/logging.h"
#include "platform/thread_stacks.h"

namespace vantlecor::lib {

void exit_watchdog_run(base::Clock& clock, base::Nanos limit, std::stop_token stop) {
  if (!clock.sleep_for(limit, stop)) return;
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  log::error(kTarget, "exit is taking more than " + std::to_string(waited) + " s — thread stacks follow");
  for (const platform::ThreadStack& stack : platform::thread_stacks()) {
    std::string frames;
    for (const std::string& frame : stack.frames) {
      if (!frames.empty()) frames += " <- ";
      frames += frame;
    }
    log::error(kTarget, "thread stack at a slow exit",
               {log::display("tid", stack.tid), log::text("name", stack.name),
                log::text("stack", stack.answered ? frames : std::string("(the thread did not answer)"))});
  }
  logging_flush_at_exit();
}

void arm_exit_watchdog() {
  std::thread([] { exit_watchdog_run(base::real_clock(), kExitWatchdogLimit, {}); }).detach();
}

}  // namespace vantlecor::lib
