// A fixed set of worker threads for blocking work (commands, database calls, file and
// network I/O). Tasks run in submission order; shutdown finishes the queued tasks first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace vantlecor::base {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool();  // shutdown()
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `f`; the future holds its result (or the exception it threw). After shutdown the
  // task is not run and the future reports std::future_errc::broken_promise.
  template <class F>
  auto submit(F f) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    std::packaged_task<R()> task(std::move(f));
    auto future = task.get_future();
    post(std::move(task));
    return future;
  }

  // Queues `f` without a result. An exception escaping `f` is logged, not propagated.
  // Returns false (and drops `f`) after shutdown.
  bool post(std::move_only_function<void()> f);

  // Queues `f` only when a worker is idle and not already promised to a queued task, so `f`
  // starts without waiting behind other work. Moves from `f` only when it is taken; false
  // (with `f` left as it was) when every worker is busy or after shutdown.
  bool try_post(std::move_only_function<void()>&& f);

  // Stops taking tasks, runs those already queued, joins the workers. Idempotent.
  void shutdown();

  std::size_t size() const { return workers_.size(); }

 private:
  void work();

  std::mutex mutex_;  // guards queue_, stopping_ and idle_
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::size_t idle_ = 0;  // workers waiting for a task
  std::vector<std::thread> workers_;
};

// The process-wide pool for blocking work (max(4, 2 x hardware threads)), made on first use
// and never destroyed, so tasks still running at exit do not block it.
ThreadPool& blocking_pool();

}  // namespace vantlecor::base
