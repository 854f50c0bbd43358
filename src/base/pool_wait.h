// Blocking work handed to a pool and waited for, on a Clock when there is a time limit.
// The waiter may leave first (limit passed, stopped): the work then runs to its end on its
// pool thread and its result is dropped with the shared state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/clock.h"

namespace vantlecor::base {

// Takes a piece of work for the pool; false when it was not taken.
using SpawnBlocking = std::function<bool(std::move_only_function<void()>)>;

// The work's result; none when the pool refused it, `limit` passed, or `stop` was requested.
template <class T>
std::optional<T> wait_on_pool(Clock& clock, const SpawnBlocking& spawn, std::move_only_function<T()> work,
                              std::optional<Nanos> limit = std::nullopt, std::stop_token stop = {}) {
  struct Job {
    std::mutex mutex;  // guards value
    std::optional<T> value;
    Wakeup done;                         // for the timed wait on the clock
    std::condition_variable_any filled;  // for the untimed wait, which needs no clock
  };
  auto job = std::make_shared<Job>();
  const bool taken = spawn([job, work = std::move(work)]() mutable {
    T value = work();
    {
      std::lock_guard lock(job->mutex);
      job->value = std::move(value);
    }
    job->done.notify();
    job->filled.notify_all();
  });
  if (!taken) return std::nullopt;
  if (!limit) {
    std::unique_lock lock(job->mutex);
    if (!job->filled.wait(lock, stop, [&] { return job->value.has_value(); })) return std::nullopt;
    return std::move(job->value);
  }
  const SteadyTime deadline = clock.steady_now() + *limit;
  for (;;) {
    {
      std::lock_guard lock(job->mutex);
      if (job->value) return std::move(job->value);
    }
    if (stop.stop_requested()) return std::nullopt;
    const SteadyTime now = clock.steady_now();
    if (now >= deadline) return std::nullopt;
    (void)clock.wait_for(job->done, deadline - now, stop);
  }
}

}  // namespace vantlecor::base
