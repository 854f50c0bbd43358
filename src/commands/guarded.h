// Runs a command's blocking work the way every command answers it: an error as one line with
// its causes, and work that throws as "join error: ..." like a task that failed.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "commands/invocation.h"

namespace vantlecor::commands {

// `fault_prefix` comes before the text of work that throws.
template <class Work>
Answer answer_guarded(Work&& work, std::string_view fault_prefix = "join error: ") {
  try {
    Answer answer = work();
    if (!answer) return base::fail(answer.error().chain());
    return answer;
  } catch (const std::exception& e) {
    return base::fail(std::string(fault_prefix) + e.what());
  }
}

}  // namespace vantlecor::commands
