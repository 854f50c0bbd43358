// The live settings record of a mounted vault behind one read/write lock. Readers copy what
// they need under the shared lock. Writers of the vault take turns (writer_turn) from reading
// the live record until their new record is saved and swapped in, so no change is lost.
#pragma once

#include <mutex>
#include <shared_mutex>

#include "base/rw_lock.h"
#include "config/config.h"

namespace vantlecor::vault {

class SettingsHandle {
 public:
  explicit SettingsHandle(config::Config record) : record_(std::move(record)) {}

  config::Config copy() const {
    std::shared_lock guard(lock_);
    return record_;
  }
  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock guard(lock_);
    return std::forward<F>(f)(static_cast<const config::Config&>(record_));
  }
  template <class F>
  decltype(auto) write(F&& f) {
    std::unique_lock guard(lock_);
    return std::forward<F>(f)(record_);
  }
  // Puts `next` in place of the live record and returns the record it replaced.
  config::Config swap(config::Config next) {
    std::unique_lock guard(lock_);
    std::swap(record_, next);
    return next;
  }

  // One writer of this vault's settings at a time; readers are not held up by it.
  std::unique_lock<std::mutex> writer_turn() { return std::unique_lock(writer_mutex_); }

 private:
  std::mutex writer_mutex_;
  mutable base::RwLock lock_;
  config::Config record_;
};

}  // namespace vantlecor::vault
