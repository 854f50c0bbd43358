// Lets one attempt per key through in each window (sign-in, token refresh) and tells a
// refused caller how many whole seconds to wait. Refused attempts do not move the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace vantlecor::ipc_rate_limiter {

class IpcRateLimiter {
 public:
  explicit IpcRateLimiter(base::Clock& clock) : clock_(clock) {}

  // None when the attempt is allowed (and becomes the key's last attempt); otherwise the
  // wait in whole seconds, rounded up so that it is never 0.
  std::optional<std::uint64_t> check(std::string_view key, std::chrono::milliseconds window);

 private:
  base::Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, base::SteadyTime, std::less<>> last_allowed_;
};

}  // namespace vantlecor::ipc_rate_limiter
