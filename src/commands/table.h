// The command table: every name of the catalog bound to its body. Command families register
// their bodies in a CommandRegistry at start-up; freezing it yields the table the dispatcher
// routes by, which never changes afterwards. A catalog name no family has bound yet answers
// "command {name} is not available yet".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/invocation.h"

namespace vantlecor::commands {

class Call;

// A command's body: decodes what it needs through the Call and returns its answer.
using Body = std::function<Answer(Call&)>;

struct Command {
  std::string_view name;  // points into the catalog
  int subsystem = 0;
  bool synchronous = false;
  bool built = false;  // false: the name is known but no family has bound it yet
  Body body;
};

inline constexpr std::size_t kMaxCommandNameLength = 34;

class CommandTable {
 public:
  // The entry for exactly this name (byte for byte, case-sensitive), or nullptr.
  const Command* find(std::string_view name) const noexcept;
  std::span<const Command> commands() const { return commands_; }

 private:
  friend class CommandRegistry;
  std::vector<Command> commands_;  // ordered by length, then bytes
  // commands_[first_[n] .. first_[n + 1]) are the names of length n.
  std::array<std::uint16_t, kMaxCommandNameLength + 2> first_{};
};

class CommandRegistry {
 public:
  // Binds a body to a catalog name. Unknown names and second bindings are reported by freeze().
  void add(std::string_view name, Body body);

  // The table: every catalog name, with the bodies bound so far. Fails, listing them, when a
  // family bound a name outside the catalog or bound one name twice.
  base::Result<CommandTable> freeze() &&;

 private:
  std::vector<std::pair<std::string, Body>> bound_;
};

}  // namespace vantlecor::commands
