// A bounded queue between threads. try_send never blocks: when the queue is full (or
// closed) the item is dropped and the caller learns so. A closed channel hands out what it
// still holds, then reports the end with nullopt.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/clock.h"

namespace vantlecor::base {

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `item` if there is room; false (item dropped) when full or closed.
  bool try_send(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || items_.size() >= capacity_) return false;
      items_.push_back(std::move(item));
    }
    readable_.notify_one();
    arrived_.notify();
    notify_watcher();
    return true;
  }

  // Waits for room, then queues `item`; false (item dropped) when closed or stopped first.
  bool send(T item, std::stop_token stop = {}) {
    {
      std::unique_lock lock(mutex_);
      if (!writable_.wait(lock, stop, [&] { return closed_ || items_.size() < capacity_; })) return false;
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    readable_.notify_one();
    arrived_.notify();
    notify_watcher();
    return true;
  }

  // Waits for an item; nullopt when the channel is closed and empty, or when stopped.
  std::optional<T> recv(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    if (!readable_.wait(lock, stop, [&] { return closed_ || !items_.empty(); })) return std::nullopt;
    return pop_locked(lock);
  }

  // Waits up to `d` on `clock` for an item; nullopt on timeout, on stop, or when closed and
  // empty (closed() tells which). Meant for one timed receiver at a time (a batching loop).
  std::optional<T> recv_for(Clock& clock, Nanos d, std::stop_token stop = {}) {
    const SteadyTime deadline = clock.steady_now() + d;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (!items_.empty() || closed_) return pop_locked(lock);
      }
      const Nanos left = deadline - clock.steady_now();
      if (left <= Nanos::zero()) return std::nullopt;
      if (clock.wait_for(arrived_, left, stop) == WaitResult::Stopped) return std::nullopt;
    }
  }

  // Takes an item if one is queued.
  std::optional<T> try_recv() {
    std::unique_lock lock(mutex_);
    return pop_locked(lock);
  }

  // No more sends are accepted; waiting senders and receivers are woken.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    readable_.notify_all();
    writable_.notify_all();
    arrived_.notify();
    notify_watcher();
  }

  // Also nudges `watcher` on every send and on close, so one thread can wait on several
  // channels (and its own deadlines) through a single Wakeup. The watcher outlives the channel
  // or is replaced by null first.
  void set_watcher(Wakeup* watcher) {
    std::lock_guard lock(mutex_);
    watcher_ = watcher;
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  std::optional<T> pop_locked(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    writable_.notify_one();
    return item;
  }

  // Under the lock, so set_watcher(nullptr) returning means no notify is under way.
  void notify_watcher() {
    std::lock_guard lock(mutex_);
    if (watcher_ != nullptr) watcher_->notify();
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any readable_;
  std::condition_variable_any writable_;
  Wakeup arrived_;  // nudged by sends and close, for recv_for
  std::deque<T> items_;
  bool closed_ = false;
  Wakeup* watcher_ = nullptr;  // guarded by mutex_
};

}  // namespace vantlecor::base
