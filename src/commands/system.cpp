// Commands of the dispatch layer itself and the system commands.
#include "commands/call.h"
#include "commands/families.h"

namespace vantlecor::commands {

void register_system_commands(CommandRegistry& r) {
  // Takes no arguments, does nothing and answers null at once.
  r.add("app_dev_marker", [](Call&) -> Answer { return nullptr; });
}

}  // namespace vantlecor::commands
