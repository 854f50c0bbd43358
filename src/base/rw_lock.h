// A read/write lock that favours writers: once a writer waits, new readers wait behind it,
// so a steady stream of readers cannot starve writers. Usable with std::shared_lock.
// Not re-entrant: a reader that takes the read lock again can block behind a waiting writer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vantlecor::base {

class RwLock {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    ++writers_waiting_;
    changed_.wait(guard, [&] { return !writer_ && readers_ == 0; });
    --writers_waiting_;
    writer_ = true;
  }

  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (writer_ || readers_ != 0) return false;
    writer_ = true;
    return true;
  }

  void unlock() {
    {
      std::lock_guard guard(mutex_);
      writer_ = false;
    }
    changed_.notify_all();
  }

  void lock_shared() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return !writer_ && writers_waiting_ == 0; });
    ++readers_;
  }

  bool try_lock_shared() {
    std::lock_guard guard(mutex_);
    if (writer_ || writers_waiting_ != 0) return false;
    ++readers_;
    return true;
  }

  void unlock_shared() {
    bool last = false;
    {
      std::lock_guard guard(mutex_);
      last = --readers_ == 0;
    }
    if (last) changed_.notify_all();
  }

  // Writers queued for the lock.
  std::size_t writers_waiting() const {
    std::lock_guard guard(mutex_);
    return writers_waiting_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t readers_ = 0;
  std::size_t writers_waiting_ = 0;
  bool writer_ = false;
};

}  // namespace vantlecor::base
