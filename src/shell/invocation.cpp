#include "shell/invocation.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vantlecor::shell {

std::string answer_error_text(const base::Error& e) { return e.chain(); }

std::string not_available_text(std::string_view name) { return fmt::format("command {} is not available yet", name); }

Responder::Responder(std::string command, Deliver deliver)
    : command_(std::move(command)), deliver_(std::move(deliver)) {}

Responder::Responder(Responder&& other) noexcept
    : command_(std::move(other.command_)), deliver_(std::exchange(other.deliver_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (deliver_) answer(base::fail(fmt::format("join error: task for command {} was cancelled", command_)));
    command_ = std::move(other.command_);
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (!deliver_) return;
  try {
    answer(base::fail(fmt::format("join error: task for command {} was cancelled", command_)));
  } catch (...) {
    // A destructor must not throw; the caller's channel is gone in that case anyway.
  }
}

void Responder::answer(Answer a) {
  auto deliver = std::exchange(deliver_, nullptr);
  if (deliver) deliver(std::move(a));
}

}  // namespace vantlecor::shell
