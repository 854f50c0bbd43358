#include "commands/call.h"

#include <fmt/format.h>

namespace vantlecor::commands {

std::string Call::unregistered_state_text(std::string_view param) const {
  return fmt::format(
      "state for parameter `{}` of command `{}` is not registered; it must be registered before "
      "the command is used",
      param, name());
}

}  // namespace vantlecor::commands
