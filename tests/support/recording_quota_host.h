// A host for the cloud-quota record that keeps what it was told to announce, as
// "<event> <metric>", for tests to take in order.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tier_limit/tier_limit.h"

namespace vantlecor::test {

class RecordingQuotaHost final : public tier_limit::TierLimitHost {
 public:
  void emit_to_all(std::string_view event, const base::Json& payload) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string(event) + " " + payload.at("metric").get<std::string>());
  }
  void set_cloud_limit(bool) override {}
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace vantlecor::test
