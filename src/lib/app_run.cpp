#include "lib/app_run.h"

#include <csignal>
#include <pthread.h>

#include "base/log.h"
#include "lib/logging.h"
#include "lib/version.h"
#include "storage/vector_extension.h"

namespace vantlecor::lib {
namespace {
constexpr std::string_view kTarget = "vantlecor_desktop_lib";
}

// Until the window shell exists the application only logs its start and waits for SIGINT or
// SIGTERM, so a started program is visibly alive.
int app_run() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so every thread inherits the mask and sigwait gets them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  logging_init();
  log::info(kTarget, "vantlecor_desktop started", {log::text("version", std::string(app_version()))});
  // Every database connection opened from here on, in any thread, has vector search. A
  // failure is logged inside and never stops the start (vector search then stays off).
  (void)storage::register_vector_extension();

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  log::info(kTarget, "vantlecor_desktop stopping", {log::text("signal", strsignal(signal_number))});
  logging_flush_at_exit();
  return 0;
}

}  // namespace vantlecor::lib
