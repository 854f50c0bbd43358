// A mutex that grants the lock in the order threads asked for it (a ticket lock), so a
// busy caller cannot starve the others. Usable with std::lock_guard / std::unique_lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stop_token>

namespace vantlecor::base {

class FifoMutex {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }

  // As lock(), but gives up when `stop` is requested first: false, and nothing is held. The
  // ticket given up is skipped when its turn comes.
  bool lock(std::stop_token stop) {
    std::unique_lock guard(mutex_);
    const std::uint64_t ticket = next_++;
    if (turn_.wait(guard, stop, [&] { return serving_ == ticket; })) return true;
    abandoned_.insert(ticket);
    return false;
  }

  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (next_ != serving_) return false;  // held, or others are queued
    ++next_;
    return true;
  }

  void unlock() {
    {
      std::lock_guard guard(mutex_);
      ++serving_;
      for (auto it = abandoned_.find(serving_); it != abandoned_.end(); it = abandoned_.find(serving_)) {
        abandoned_.erase(it);
        ++serving_;
      }
    }
    turn_.notify_all();
  }

  // Threads waiting for the lock (not counting the holder).
  std::uint64_t waiting() const {
    std::lock_guard guard(mutex_);
    return next_ == serving_ ? 0 : next_ - serving_ - 1 - abandoned_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any turn_;
  std::uint64_t next_ = 0;             // ticket the next caller gets
  std::uint64_t serving_ = 0;          // ticket that holds (or may take) the lock
  std::set<std::uint64_t> abandoned_;  // tickets whose callers stopped waiting, skipped in turn
};

}  // namespace vantlecor::base
