// The desktop application's run: installs logging, then lives until asked to stop.
#pragma once

namespace vantlecor::lib {

// Returns the process exit status.
int app_run();

}  // namespace vantlecor::lib
