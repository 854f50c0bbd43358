// The sign-in status the UI asks for, with the offline grace window, and the commands that
// renew or end the session on the user's behalf.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "auth/types.h"
#include "base/fifo_mutex.h"

namespace vantlecor::ipc_rate_limiter {
class IpcRateLimiter;
}

namespace vantlecor::auth {

class Refresher;
class SessionTokens;
class SessionVault;

// Thread-safe. `status_gate_` lets one status evaluation that may refresh or clear the
// session run at a time; the fast path (an unexpired token) takes no lock.
class SessionStatus {
 public:
  SessionStatus(SessionTokens& tokens, Refresher& refresher, SessionVault& vault, const AuthOptions& options);
  SessionStatus(const SessionStatus&) = delete;
  SessionStatus& operator=(const SessionStatus&) = delete;

  // May refresh an expired session against the built-in address, keep it within the offline
  // grace window or clear it.
  CloudAuthStatus auth_status();
  // From the stored entries alone, with no request.
  CloudAuthStatus auth_status_cached();
  // On failure: kind "network" or "rejected" and the message.
  std::expected<std::string, RefreshError> refresh_command(ipc_rate_limiter::IpcRateLimiter& limiter,
                                                           std::string_view api_base_url);
  void sign_out();

 private:
  SessionTokens& tokens_;
  Refresher& refresher_;
  SessionVault& vault_;
  const std::string default_base_url_;
  const std::function<std::string(std::string_view)> resolve_base_url_;
  base::FifoMutex status_gate_;
};

}  // namespace vantlecor::auth
