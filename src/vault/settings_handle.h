// The live settings record of a mounted vault behind one read/write lock. Readers copy what
// they need under the shared lock; writers change the record under the exclusive lock and
// save it afterwards, outside the lock.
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

 private:
  mutable base::RwLock lock_;
  config::Config record_;
};

}  // namespace vantlecor::vault
