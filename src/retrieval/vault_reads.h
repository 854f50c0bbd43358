// What the vault retrievers read and where their storage steps run: the mounted vault, the
// blocking pool and the clock, and one storage step run on that pool and awaited.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/fan_out.h"
#include "base/log.h"
#include "base/result.h"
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

// The value of a finished storage step; none after one warning under `target` with the field
// `error`: `join_error` when the step raised, `storage_error` when it failed.
template <class T>
std::optional<T> step_value(base::JobOutcome<base::Result<T>>& outcome, std::string_view target,
                            std::string_view join_error, std::string_view storage_error) {
  if (!outcome) {
    log::warn(target, join_error, {log::text("error", base::fault_text(outcome.error()))});
    return std::nullopt;
  }
  if (!*outcome) {
    log::warn(target, storage_error, {log::text("error", outcome->error().chain())});
    return std::nullopt;
  }
  return std::move(**outcome);
}

}  // namespace vantlecor::retrieval
