// What the vault retrievers read and where their storage steps run: the mounted vault, the
// blocking pool and the clock, and one storage step run on that pool and awaited.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/clock.h"
#include "base/fan_out.h"
#include "base/thread_pool.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::retrieval {

// Shared with the steps, which may outlive an abandoned call: the pool and the clock must
// live as long as the program.
struct VaultReads {
  std::shared_ptr<storage::Storage> storage;
  base::ThreadPool* pool = &base::blocking_pool();
  base::Clock* clock = &base::real_clock();
};

// `step` on a worker of `pool` (or here, when none is free), awaited: its value, or the
// exception it raised; none once `stop` came first (the step then runs on and is dropped).
template <class T>
std::optional<base::JobOutcome<T>> run_storage_step(base::ThreadPool& pool, std::move_only_function<T()> step,
                                                    std::stop_token stop = {}) {
  base::FanOut<T> one(pool);
  one.add(std::move(step));
  auto outcomes = one.wait(std::move(stop));
  if (!outcomes) return std::nullopt;
  return std::move(outcomes->front());
}

}  // namespace vantlecor::retrieval
