// The run's background work in one place: every loop and thread that set-up starts is an
// OwnedTask held here, and the exit asks them all to stop and waits for them a bounded time
// in all, so no task outlives the run unnoticed and none can hold the exit up.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/task.h"

namespace vantlecor::base {

// Runs `work` on a thread of its own and waits for it up to `bound` on `clock`. True when it
// finished in time; otherwise the thread is left to finish (or end with the process), which is
// only right where the process is ending anyway.
bool finish_within(Clock& clock, Nanos bound, std::move_only_function<void()> work);

// Thread-safe: `mutex_` guards the list and the stopped flag.
class TaskSet {
 public:
  TaskSet() = default;
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { join_all(); }

  // Takes `task` over. After stop_all the task is stopped and joined at once.
  void add(OwnedTask task);
  // Names of the tasks held, in the order they were added.
  std::vector<std::string> names() const;

  // Asks every task to stop, then waits up to `bound` on `clock` for all of them together.
  // True when all ended in time; false leaves the rest to end with the process.
  bool stop_all(Clock& clock, Nanos bound);
  // Asks every task to stop and waits for each, however long it takes.
  void join_all();

 private:
  mutable std::mutex mutex_;
  std::vector<OwnedTask> tasks_;
  bool stopped_ = false;
};

}  // namespace vantlecor::base
