// The fixed list of command names the UI may call. Names are lower-case ASCII with single
// underscores, 9 to 34 bytes; the list is built into the program and never changes at run time.
#pragma once

#include <span>
#include <string_view>

namespace vantlecor::commands {

struct CatalogEntry {
  std::string_view name;
  int subsystem;     // number of the subsystem that implements the command
  bool synchronous;  // runs on the shell's event-loop thread and answers before dispatch returns
};

// Every entry, grouped by subsystem.
std::span<const CatalogEntry> catalog();

}  // namespace vantlecor::commands
