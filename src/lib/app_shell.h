// The application's run under the window shell: the loopback UI server, the headless shell
// with the main window, the command channel into the dispatcher, single-instance hand-off,
// and the event loop on the calling thread until an exit is asked for.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/result.h"
#include "platform/shell.h"

namespace vantlecor::lib {

// Returns the process exit status: the requested exit code; 0 when the launch was handed to
// the instance already running; 101 when set-up fails (the reason goes to standard error).
int run_shell_application(std::span<const std::string> args);

// Queues `setup` as the loop's first work, then creates the main window. The window's page is
// published as it is created, and a command the page sends at once is queued on the same loop:
// behind set-up, so it finds the program's state registered.
base::Status open_main_window_behind_setup(platform::Shell& shell, std::function<void()> setup);

// SIGINT and SIGTERM that land on a thread without the program's signal mask (libraries may start
// threads of their own before main does anything) are noted for the shell's stop thread instead
// of ending the process. Call once, first thing; run_shell_application calls it too.
void install_stop_signal_handlers();

}  // namespace vantlecor::lib
