// A cell that is set at most once and then read freely from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace vantlecor::base {

template <class T>
class SetOnce {
 public:
  // Stores `value` if the cell is empty; false (value discarded) if it was already set.
  bool set(T value) {
    std::lock_guard guard(mutex_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
    return true;
  }

  // The stored value, or nullptr while unset.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }
  bool is_set() const { return ready_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

}  // namespace vantlecor::base
