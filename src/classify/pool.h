// Storage steps of the classifier run on the blocking pool, each awaited before the next; on
// the calling thread when no worker of the pool is free, so a pass run by a worker of that
// pool never waits on work queued behind itself.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "base/fan_out.h"

namespace vantlecor::classify {

// Runs `f` on the blocking pool and waits for its result; none when it threw.
template <class F>
auto on_blocking_pool(F f) -> std::optional<std::invoke_result_t<F&>> {
  base::FanOut<std::invoke_result_t<F&>> step;
  step.add(std::move(f));
  auto outcome = std::move(step.wait().front());
  if (!outcome) return std::nullopt;
  return std::move(*outcome);
}

}  // namespace vantlecor::classify
