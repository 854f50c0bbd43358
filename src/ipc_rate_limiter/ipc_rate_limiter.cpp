#include "ipc_rate_limiter/ipc_rate_limiter.h"

namespace vantlecor::ipc_rate_limiter {

std::optional<std::uint64_t> IpcRateLimiter::check(std::string_view key, std::chrono::milliseconds window) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::lock_guard guard(mutex_);
  const base::SteadyTime now = clock_.steady_now();
  auto it = last_allowed_.find(key);
  if (it != last_allowed_.end()) {
    const auto elapsed = it->second > now ? base::Nanos::zero() : now - it->second;
    if (elapsed < window) {
      const auto remaining = duration_cast<milliseconds>(window - elapsed).count();
      return static_cast<std::uint64_t>(remaining) / 1000 + 1;
    }
    it->second = now;
    return std::nullopt;
  }
  last_allowed_.emplace(std::string(key), now);
  return std::nullopt;
}

}  // namespace vantlecor::ipc_rate_limiter
