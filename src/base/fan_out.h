// Several pieces of blocking work run at once, and the caller waits for all of them. Each job
// is offered to an idle worker of a pool; a job that finds none (every worker busy, the pool
// stopped, or the caller itself the pool's last free worker) runs on the calling thread. The
// caller therefore only ever waits for jobs a worker has already taken, never for work queued
// behind it, so the pool's own workers may fan out on it without deadlocking it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/thread_pool.h"

namespace vantlecor::base {

// How one job ended: its value, or the exception it raised.
template <class T>
using JobOutcome = std::expected<T, std::exception_ptr>;

// The message of a job's exception ("unknown exception" for one that is not a std::exception).
std::string fault_text(const std::exception_ptr& fault);

// One fan-out: add() the jobs, then one wait. Used by one thread. A caller that leaves a wait
// early (stopped, or its time limit passed) goes at once: a job already running runs to its
// end on its worker and its result is dropped, and jobs not started are not run, so the jobs
// of such a wait must own what they read. Without an early leave (a plain wait(), or a
// FanOut dropped unwaited) the jobs may borrow from the caller: the destructor waits for
// those already running.
template <class T>
class FanOut {
 public:
  explicit FanOut(ThreadPool& pool = blocking_pool()) : pool_(pool), shared_(std::make_shared<Shared>()) {}
  ~FanOut() {
    std::unique_lock lock(shared_->mutex);
    shared_->abandoned = true;
    if (!left_) shared_->changed.wait(lock, [&] { return shared_->running == 0; });
  }
  FanOut(const FanOut&) = delete;
  FanOut& operator=(const FanOut&) = delete;

  // Starts `job` on an idle worker, or keeps it for the wait to run here.
  void add(std::move_only_function<T()> job) {
    std::size_t index = 0;
    {
      std::lock_guard lock(shared_->mutex);
      index = shared_->outcomes.size();
      shared_->outcomes.emplace_back();
    }
    std::move_only_function<void()> run = [shared = shared_, index, job = std::move(job)]() mutable {
      shared->run(index, job);
    };
    if (!pool_.try_post(std::move(run))) kept_.push_back(std::move(run));
  }

  // Runs the kept jobs here, in the order they were added, then waits for the others.
  // Outcomes in job order.
  std::vector<JobOutcome<T>> wait() { return *wait(std::stop_token{}); }

  // The same; none once `stop` is requested.
  std::optional<std::vector<JobOutcome<T>>> wait(std::stop_token stop) {
    if (!run_kept(stop)) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    if (!shared_->changed.wait(lock, stop, [&] { return shared_->all_done(); })) return leave(lock);
    return take(lock);
  }

  // The same, waiting on `clock` at most `limit` for the jobs that run on workers (the kept
  // jobs run here first, whatever their length); none once the limit passed or `stop` came.
  std::optional<std::vector<JobOutcome<T>>> wait_for(Clock& clock, Nanos limit, std::stop_token stop = {}) {
    const SteadyTime deadline = clock.steady_now() + limit;
    if (!run_kept(stop)) return std::nullopt;
    for (;;) {
      {
        std::unique_lock lock(shared_->mutex);
        if (shared_->all_done()) return take(lock);
        if (stop.stop_requested() || clock.steady_now() >= deadline) return leave(lock);
      }
      (void)clock.wait_for(shared_->done, deadline - clock.steady_now(), stop);
    }
  }

 private:
  // What the caller and the workers share. `mutex` guards every member but the two signals.
  struct Shared {
    std::mutex mutex;
    std::condition_variable_any changed;  // a job finished (untimed waits)
    Wakeup done;                          // the same, for waits on a clock
    std::vector<std::optional<JobOutcome<T>>> outcomes;
    std::size_t finished = 0;
    std::size_t running = 0;
    bool abandoned = false;  // nobody waits for the outcomes: jobs not yet started are skipped

    bool all_done() const { return finished == outcomes.size(); }

    void run(std::size_t index, std::move_only_function<T()>& job) {
      {
        std::lock_guard lock(mutex);
        if (abandoned) return;
        ++running;
      }
      JobOutcome<T> outcome = [&]() -> JobOutcome<T> {
        try {
          return job();
        } catch (...) {
          return std::unexpected(std::current_exception());
        }
      }();
      {
        std::lock_guard lock(mutex);
        outcomes[index] = std::move(outcome);
        ++finished;
        --running;
      }
      changed.notify_all();
      done.notify();
    }
  };

  // False when `stop` came before every kept job ran.
  bool run_kept(const std::stop_token& stop) {
    for (auto& run : kept_) {
      if (stop.stop_requested()) {
        std::unique_lock lock(shared_->mutex);
        leave(lock);
        return false;
      }
      run();
    }
    kept_.clear();
    return true;
  }

  std::nullopt_t leave(std::unique_lock<std::mutex>&) {
    shared_->abandoned = true;
    left_ = true;
    return std::nullopt;
  }

  std::vector<JobOutcome<T>> take(std::unique_lock<std::mutex>&) {
    std::vector<JobOutcome<T>> out;
    out.reserve(shared_->outcomes.size());
    for (auto& o : shared_->outcomes) out.push_back(std::move(*o));
    shared_->outcomes.clear();
    shared_->finished = 0;
    return out;
  }

  ThreadPool& pool_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::move_only_function<void()>> kept_;  // jobs no worker took, in order
  bool left_ = false;                                  // a wait returned early
};

// One job on a free worker of `pool`, waited for on `clock` at most `limit`; or, with no
// worker free, on this thread (then only the job's own time limits hold). None when the limit
// passed or `stop` came first; an exception of the job is raised again here.
template <class T>
std::optional<T> run_within(ThreadPool& pool, Clock& clock, std::move_only_function<T()> job, Nanos limit,
                            std::stop_token stop = {}) {
  FanOut<T> one(pool);
  one.add(std::move(job));
  auto outcome = one.wait_for(clock, limit, std::move(stop));
  if (!outcome) return std::nullopt;
  JobOutcome<T>& only = outcome->front();
  if (!only) std::rethrow_exception(only.error());
  return std::move(*only);
}

}  // namespace vantlecor::base
