// The main window's readiness: its page reports that it has painted, and only then is the
// hidden window fitted to its monitor and shown (or by the paint watchdog, when no report comes).
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/shell.h"

namespace vantlecor::shell {

inline constexpr std::string_view kMainWindow = "main";

// The ready flag, shared with the paint watchdog: false until the first ready call, then true
// for good. Atomic, so it needs no lock.
struct MainWindowReady {
  std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
};

// Shrinks the window to its monitor's work area and moves it inside it (centred when it had to
// shrink). Never enlarges; a failed query ends it quietly, with what was done kept.
void fit_window_to_work_area(platform::Shell& shell, std::string_view label);

// The main page painted: sets the flag, then fits, shows and focuses the main window when it
// exists (each step best effort).
void main_window_ready(platform::Shell& shell, MainWindowReady& ready);

}  // namespace vantlecor::shell
