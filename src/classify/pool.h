// Storage steps of the classifier run on the blocking pool, each awaited before the next.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/thread_pool.h"

namespace vantlecor::classify {

// Runs `f` on the blocking pool and waits for its result; none when the task did not run to
// its end (the pool was shutting down, or it threw).
template <class F>
auto on_blocking_pool(F f) -> std::optional<std::invoke_result_t<F&>> {
  auto future = base::blocking_pool().submit(std::move(f));
  try {
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vantlecor::classify
