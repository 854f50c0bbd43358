// What a command body sees of its invocation: its arguments, decoded one key at a time with
// the exact error texts the UI receives (see shell/args.h), the calling window, and the
// program's shared handles.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/state_store.h"
#include "commands/invocation.h"
#include "shell/args.h"

namespace vantlecor::commands {

class Call : public shell::Args {
 public:
  Call(const Invocation& invocation, const base::StateStore& state) : Args(invocation), state_(state) {}

  // The program's shared handles, for services a command uses only when they are registered.
  const base::StateStore& app() const { return state_; }

  // A shared handle registered at set-up, found by its type; `param` only names it in the
  // error when none of that type was registered.
  template <class T>
  base::Result<std::shared_ptr<T>> state(std::string_view param) const {
    if (auto handle = state_.get<T>()) return handle;
    return base::fail(unregistered_state_text(param));
  }

 private:
  std::string unregistered_state_text(std::string_view param) const;

  const base::StateStore& state_;
};

}  // namespace vantlecor::commands
