// A power source whose next reading a test sets, and that counts its reads.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/power.h"

namespace vantlecor::test {

class FakePowerSource final : public platform::PowerSource {
 public:
  explicit FakePowerSource(platform::PowerStatus status = {}) : status_(status) {}

  base::Result<platform::PowerStatus> read() override {
    reads_.fetch_add(1);
    std::lock_guard lock(mu_);
    if (failing_) return base::fail("power status unavailable");
    return status_;
  }
  void set(const platform::PowerStatus& status) {
    std::lock_guard lock(mu_);
    status_ = status;
    failing_ = false;
  }
  void fail() {
    std::lock_guard lock(mu_);
    failing_ = true;
  }
  int reads() const { return reads_.load(); }

 private:
  std::mutex mu_;
  platform::PowerStatus status_;  // guarded by mu_
  bool failing_ = false;          // guarded by mu_
  std::atomic<int> reads_{0};
};

}  // namespace vantlecor::test
