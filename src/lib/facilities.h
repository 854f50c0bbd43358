// The shell's own facility commands ("plugin:<facility>|<command>") as far as the program
// uses them: application information, window title and theme, events, process exit,
// notifications, HTTP for the pages, the opener and the dialogs. The permission check runs
// before these (see capabilities.h).
#pragma once

#include <memory>

#include "shell/invocation.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/shell.h"

namespace vantlecor::shell {
class HttpFacility;
}

namespace vantlecor::lib {

// The services behind the facility commands; a missing one answers "... is not available yet".
struct Facilities {
  std::shared_ptr<shell::HttpFacility> http;
  std::shared_ptr<platform::Opener> opener;
  std::shared_ptr<platform::Dialogs> dialogs;
};

// Answers a granted facility command for the calling window.
void invoke_facility(platform::Shell& shell, const Facilities& facilities, shell::Invocation invocation);

// The channel's router: own commands go to `dispatch` on the shell's event loop; facility
// commands pass the permission check first. A call refused by the check runs nothing.
void route_invocation(platform::Shell& shell, const Facilities& facilities, shell::Invocation invocation,
                      const std::function<void(shell::Invocation)>& dispatch);

}  // namespace vantlecor::lib
