// The router between the command channel and the command bodies. It finds a command by its
// exact name and hands it the invocation; it applies no rule of its own (no per-window check,
// no logging, no rate limit, no lock). Synchronous commands answer on the calling thread before
// dispatch returns; asynchronous ones run as tasks on the blocking pool.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "base/state_store.h"
#include "commands/invocation.h"
#include "commands/table.h"

namespace vantlecor::commands {

// Runs a task elsewhere; false (dropping the task) when it can no longer take tasks.
using Executor = std::function<bool(std::move_only_function<void()>)>;

// The executor for asynchronous commands: the process-wide blocking pool.
Executor blocking_pool_executor();

// "Command {name} not found": the rejection of a name outside the table.
std::string not_found_text(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<const CommandTable> table, std::shared_ptr<const base::StateStore> state,
             Executor executor = blocking_pool_executor());

  // Hands the invocation to the command of that exact name and returns true; the command
  // answers through the invocation's responder. Returns false and leaves the invocation
  // untouched when no command has that name; the caller then rejects it.
  bool invoke_dispatch(Invocation& invocation) const;

  // invoke_dispatch, answering a name outside the table with the not-found rejection.
  void dispatch(Invocation invocation) const;

  // In-process call by name, as a window would make it; for tests and development tools.
  std::future<Answer> invoke(std::string name, Payload args, std::string window = "main") const;
  Answer call(std::string name, Payload args, std::string window = "main") const {
    return invoke(std::move(name), std::move(args), std::move(window)).get();
  }

  const CommandTable& table() const { return *table_; }

 private:
  std::shared_ptr<const CommandTable> table_;
  std::shared_ptr<const base::StateStore> state_;
  Executor executor_;
};

}  // namespace vantlecor::commands
