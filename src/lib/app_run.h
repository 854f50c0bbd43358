// The desktop application's run: installs logging, then runs the window shell.
#pragma once

#include <span>
#include <string>

namespace vantlecor::lib {

// Returns the process exit status.
int app_run(std::span<const std::string> args);

}  // namespace vantlecor::lib
