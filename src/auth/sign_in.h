// Password sign-in and the hand-over of a session the UI obtained itself.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/types.h"
#include "base/result.h"

namespace vantlecor::ipc_rate_limiter {
class IpcRateLimiter;
}

namespace vantlecor::auth {

class SessionTokens;
class SessionVault;

// Keeps no state of its own (what it is built with is read-only), so any thread may call it;
// the entries and the vault guard themselves. Two sign-ins at once both write; the last wins.
class PasswordSignIn {
 public:
  PasswordSignIn(SessionTokens& tokens, SessionVault& vault, const AuthOptions& options);
  PasswordSignIn(const PasswordSignIn&) = delete;
  PasswordSignIn& operator=(const PasswordSignIn&) = delete;

  base::Result<CloudAuthStatus> sign_in(ipc_rate_limiter::IpcRateLimiter& limiter, std::string_view api_base_url,
                                        std::string_view email, std::string_view password);
  base::Status set_credentials(std::string_view token, std::optional<std::string_view> refresh_token,
                               std::optional<std::string_view> email);

 private:
  SessionTokens& tokens_;
  SessionVault& vault_;
  const std::function<std::string(std::string_view)> resolve_base_url_;
  const std::chrono::milliseconds request_timeout_;
};

}  // namespace vantlecor::auth
