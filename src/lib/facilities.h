// The shell's own facility commands ("plugin:<facility>|<command>") as far as the program
// uses them: application information, window title and theme, events, process exit,
// notifications, and the URL scope checks of the opener and HTTP facilities. The permission
// check runs before these (see capabilities.h).
#pragma once

#include "commands/invocation.h"
#include "platform/shell.h"

namespace vantlecor::lib {

// Answers a granted facility command for the calling window.
void invoke_facility(platform::Shell& shell, commands::Invocation invocation);

// The channel's router: own commands go to `dispatch` on the shell's event loop; facility
// commands pass the permission check first. A call refused by the check runs nothing.
void route_invocation(platform::Shell& shell, commands::Invocation invocation,
                      const std::function<void(commands::Invocation)>& dispatch);

}  // namespace vantlecor::lib
