// A mutex-guarded value that remembers when a holder failed while holding it. C++ mutexes
// carry no such state, so a guard marks its lock poisoned when it is dropped during stack
// unwinding, or when its holder calls poison() after failing half-way through its work.
// Later lockers still get the lock and must check poisoned() before touching the value.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error_kinds.h"
#include "base/result.h"

namespace vantlecor::base {

// The text a poisoned lock reports, after the caller's own prefix.
inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Poisonable {
 public:
  template <class... Args>
  explicit Poisonable(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), unwinding_(other.unwinding_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > unwinding_) owner_->poison();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    bool poisoned() const { return owner_->poisoned(); }
    // Marks the lock poisoned: the guarded value may be left in a half-done state.
    void poison() { owner_->poison(); }
    // The guarded object itself, to tell guards apart.
    const Poisonable* source() const { return owner_; }

   private:
    friend class Poisonable;
    Guard(Poisonable* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), unwinding_(std::uncaught_exceptions()) {}
    Poisonable* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  // Waits for the lock.
  Guard lock() { return Guard(this, std::unique_lock(mutex_)); }
  // Takes the lock only when it is free at once.
  std::optional<Guard> try_lock() {
    std::unique_lock lk(mutex_, std::try_to_lock);
    if (!lk.owns_lock()) return std::nullopt;
    return Guard(this, std::move(lk));
  }
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void poison() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

// "<prefix>poisoned lock: another task failed inside", e.g. prefix "lock poisoned: ".
inline Error poisoned_error(std::string_view prefix) {
  return Error(std::string(prefix) + kPoisonedLockText, kPoisoned);
}

}  // namespace vantlecor::base
