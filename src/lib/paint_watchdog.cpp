#include "lib/paint_watchdog.h"

#include <chrono>

#include "base/log.h"
#include "lib/log_target.h"
#include "shell/main_window.h"

namespace vantlecor::lib {

namespace {

constexpr int kFirstPhaseSeconds = 18;
constexpr int kSecondPhaseSeconds = 10;

enum class WatchdogWait { Ready, TimedOut, Stopped };

// Waits `seconds` whole seconds, reading the flag after each.
WatchdogWait watchdog_phase(const std::atomic<bool>& ready, base::Clock& clock, int seconds,
                            const std::stop_token& stop) {
  for (int i = 0; i < seconds; ++i) {
    if (!clock.sleep_for(std::chrono::seconds(1), stop)) return WatchdogWait::Stopped;
    if (ready.load()) return WatchdogWait::Ready;
  }
  return WatchdogWait::TimedOut;
}

}  // namespace

void paint_watchdog(platform::Shell& shell, std::shared_ptr<const std::atomic<bool>> ready, base::Clock& clock,
                    std::stop_token stop) {
  if (watchdog_phase(*ready, clock, kFirstPhaseSeconds, stop) != WatchdogWait::TimedOut) return;
  if (auto main = shell.window(shell::kMainWindow)) {
    log::warn(kTarget, "main window not painted after 18s — re-navigating to dev URL once");
    // The window's own page, loaded afresh; a development server is never a release build's page.
    (void)shell.navigate(shell::kMainWindow, main->options.url);
  }
  if (watchdog_phase(*ready, clock, kSecondPhaseSeconds, stop) != WatchdogWait::TimedOut) return;
  if (!shell.window(shell::kMainWindow)) return;
  log::warn(kTarget, "main window still not painted after re-navigate — showing it anyway");
  shell::fit_window_to_work_area(shell, shell::kMainWindow);
  (void)shell.show(shell::kMainWindow);
  (void)shell.focus(shell::kMainWindow);
}

}  // namespace vantlecor::lib
