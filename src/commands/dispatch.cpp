#include "commands/dispatch.h"

#include <fmt/format.h>

#include "base/thread_pool.h"
#include "commands/call.h"

namespace vantlecor::commands {

namespace {

// Runs the body; an exception escaping it still answers, so the caller never waits for ever.
Answer run_body(const Command& command, const Invocation& inv, const base::StateStore& state,
                std::string_view panic_prefix) {
  try {
    Call call(inv, state);
    return command.body(call);
  } catch (const std::exception& e) {
    return base::fail(fmt::format("{}command {} panicked: {}", panic_prefix, command.name, e.what()));
  } catch (...) {
    return base::fail(fmt::format("{}command {} panicked", panic_prefix, command.name));
  }
}

}  // namespace

Executor blocking_pool_executor() {
  return [](std::move_only_function<void()> task) { return base::blocking_pool().post(std::move(task)); };
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

Dispatcher::Dispatcher(std::shared_ptr<const CommandTable> table, std::shared_ptr<const base::StateStore> state,
                       Executor executor)
    : table_(std::move(table)), state_(std::move(state)), executor_(std::move(executor)) {}

bool Dispatcher::invoke_dispatch(Invocation& invocation) const {
  const Command* command = table_->find(invocation.name);
  if (command == nullptr) return false;

  if (command->synchronous) {
    Invocation inv = std::move(invocation);
    Answer answer = run_body(*command, inv, *state_, "");
    inv.responder.answer(std::move(answer));
    return true;
  }

  // The task keeps the table and the shared state alive until it has answered. If the pool
  // refuses the task, dropping it answers the cancellation error through the responder.
  executor_([table = table_, state = state_, command, inv = std::move(invocation)]() mutable {
    Answer answer = run_body(*command, inv, *state, "join error: ");
    inv.responder.answer(std::move(answer));
  });
  return true;
}

void Dispatcher::dispatch(Invocation invocation) const {
  if (!invoke_dispatch(invocation)) {
    invocation.responder.answer(base::fail(not_found_text(invocation.name)));
  }
}

std::future<Answer> Dispatcher::invoke(std::string name, Payload args, std::string window) const {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Invocation inv;
  inv.responder = Responder(name, [promise](Answer a) { promise->set_value(std::move(a)); });
  inv.name = std::move(name);
  inv.args = std::move(args);
  inv.window = std::move(window);
  dispatch(std::move(inv));
  return future;
}

}  // namespace vantlecor::commands
