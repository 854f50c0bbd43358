// How the vault's retrievers run their storage steps. A step either completes, with the
// storage read's own result, or does not (it raised, or the runner refused it as a stopped
// pool would): the retriever then logs its "join error" and goes on with an empty list. The
// default runner runs each step on the calling thread, so a retriever called from a worker
// of the blocking pool never waits for work queued behind it on that pool.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::retrieval {

inline constexpr std::string_view kRetrievalTarget = "vantlecor_desktop_lib::retrieval";

class StepRunner {
 public:
  virtual ~StepRunner() = default;
  // Runs `step` once, or refuses it; the text says why it did not complete.
  virtual std::expected<void, std::string> run(std::move_only_function<void()>& step) = 0;
};

// Runs each step on the calling thread; an exception escaping it becomes its fault text.
// Stateless, so one instance serves every thread.
StepRunner& inline_steps();

// What a vault retriever reads, how it runs its storage steps, and where its "now" comes
// from. The storage is shared, so a step may outlive an abandoned caller.
struct StorageSources {
  std::shared_ptr<storage::Storage> storage;
  StepRunner* steps = &inline_steps();
  const base::Clock* clock = &base::real_clock();
};

// The warnings of one step, under the retrieval target with the field `error`; an empty text
// keeps that failure silent.
struct StepWarnings {
  std::string_view join;
  std::string_view storage;
};

// The value of a storage read run as one step, or none after the matching warning.
template <class T, class Read>
std::optional<T> run_storage_step(StepRunner& runner, Read&& read, StepWarnings warnings) {
  std::optional<base::Result<T>> result;
  std::move_only_function<void()> step = [&] { result.emplace(read()); };
  std::expected<void, std::string> done = runner.run(step);
  if (done && !result) done = std::unexpected(std::string("the step did not run"));
  if (!done) {
    if (!warnings.join.empty()) log::warn(kRetrievalTarget, warnings.join, {log::text("error", done.error())});
    return std::nullopt;
  }
  if (!*result) {
    if (!warnings.storage.empty())
      log::warn(kRetrievalTarget, warnings.storage, {log::text("error", result->error().chain())});
    return std::nullopt;
  }
  return std::move(**result);
}

// The current UTC time shifted by `offset`, written as the window bounds are ("+00:00", the
// fraction only as far as needed).
std::string bound_from_now(const base::Clock& clock, std::chrono::seconds offset = std::chrono::seconds(0));

}  // namespace vantlecor::retrieval
