#include "base/thread_pool.h"

#include <exception>

#include "base/log.h"

namespace vantlecor::base {

ThreadPool::ThreadPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() { shutdown(); }

bool ThreadPool::post(std::move_only_function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(f));
  }
  ready_.notify_one();
  return true;
}

bool ThreadPool::try_post(std::move_only_function<void()>&& f) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || idle_ <= queue_.size()) return false;
    queue_.push_back(std::move(f));
  }
  ready_.notify_one();
  return true;
}

void ThreadPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& w : workers_) {
    if (w.joinable() && w.get_id() != std::this_thread::get_id()) w.join();
  }
}

void ThreadPool::work() {
  for (;;) {
    std::move_only_function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // stopping and drained
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      log::error("vantlecor_desktop_lib::base", "background task failed", {log::text("error", e.what())});
    } catch (...) {
      log::error("vantlecor_desktop_lib::base", "background task failed", {log::text("error", "unknown exception")});
    }
  }
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = [] {
    const std::size_t hw = std::thread::hardware_concurrency();
    return new ThreadPool(std::max<std::size_t>(4, hw * 2));
  }();
  return *pool;
}

}  // namespace vantlecor::base
