// Reachability of the service, single-flight refresh of the session token and the
// valid-token helper cloud requests use.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/types.h"
#include "base/fifo_mutex.h"
#include "base/result.h"

namespace vantlecor::auth {

class SessionTokens;
class SessionVault;

// Thread-safe. `refresh_gate_` lets one refresh run at a time, in arrival order (a caller
// queued behind one first rechecks the stored token, so concurrent refreshes coalesce);
// `memo_mutex_` guards the memo of the refresh token the service last refused.
class Refresher {
 public:
  Refresher(SessionTokens& tokens, SessionVault& vault, const AuthOptions& options);
  Refresher(const Refresher&) = delete;
  Refresher& operator=(const Refresher&) = delete;

  // A HEAD request to `base_url` got any answer within the probe timeout.
  bool server_reachable(std::string_view base_url);
  std::expected<std::string, RefreshError> refresh_jwt(std::string_view base_url);
  // The token to send with a cloud request, refreshed when it has expired; else a message.
  base::Result<std::string> valid_jwt(std::string_view base_url);
  // Callers queued behind a refresh in flight.
  std::uint64_t refresh_gate_waiters() const { return refresh_gate_.waiting(); }

 private:
  struct RejectedRefresh {
    std::uint64_t token_hash = 0;
    std::int64_t rejected_at = 0;
  };

  SessionTokens& tokens_;
  SessionVault& vault_;
  const std::function<std::string(std::string_view)> resolve_base_url_;
  const std::chrono::milliseconds probe_timeout_;
  const std::chrono::milliseconds request_timeout_;

  base::FifoMutex refresh_gate_;
  std::mutex memo_mutex_;
  std::optional<RejectedRefresh> rejected_refresh_memo_;  // guarded by memo_mutex_
};

}  // namespace vantlecor::auth
