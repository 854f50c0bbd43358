// Commands of the application's start-up and lifecycle.
#include "base/version.h"
#include "commands/call.h"
#include "commands/families.h"

namespace vantlecor::commands {

void register_app_commands(CommandRegistry& r) {
  // The program's version for the UI's update page and its cloud requests.
  r.add("update_current_version", [](Call&) -> Answer { return Json(std::string(base::app_version())); });
}

}  // namespace vantlecor::commands
