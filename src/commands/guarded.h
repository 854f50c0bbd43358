// Runs a command's blocking work the way every command answers it: an error as one line with
// its causes, and work that throws as "join error: ..." like a task that failed.
#pragma once

#include <exception>
#include <string>

#include "commands/invocation.h"

namespace vantlecor::commands {

template <class Work>
Answer answer_guarded(Work&& work) {
  try {
    Answer answer = work();
    if (!answer) return base::fail(answer.error().chain());
    return answer;
  } catch (const std::exception& e) {
    return base::fail(std::string("join error: ") + e.what());
  }
}

}  // namespace vantlecor::commands
