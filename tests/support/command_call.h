// Calls a command through the program's real command table, as a window would, with the
// asynchronous ones run on the calling thread so a test sees their answer at once.
#pragma once

#include <memory>
#include <string>

#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"

namespace vantlecor::test {

inline commands::Answer call_command(std::shared_ptr<const base::StateStore> app, const std::string& name,
                                     commands::Json args = commands::Json::object()) {
  static const auto table = std::make_shared<const commands::CommandTable>(commands::build_command_table().value());
  commands::Dispatcher dispatcher(table, std::move(app), [](std::move_only_function<void()> f) {
    f();
    return true;
  });
  return dispatcher.call(name, std::move(args));
}

// The answer's JSON, or the error text the window would see.
inline std::string answer_or_error(const commands::Answer& a) {
  return a ? "<answered " + a->dump() + ">" : commands::answer_error_text(a.error());
}

}  // namespace vantlecor::test
