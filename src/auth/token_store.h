// The session's credential entries (e-mail, session token, refresh token) in the credential
// store of the service "VantlecorDesktop", and the in-memory copy of the session token.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/credential_store.h"

namespace vantlecor::auth {

inline constexpr std::string_view kEmailEntry = "cloud_email";
inline constexpr std::string_view kJwtPrefix = "cloud_jwt:";
inline constexpr std::string_view kRefreshPrefix = "cloud_refresh:";

std::string auth_refresh_key(std::string_view email);
std::string auth_jwt_key(std::string_view email);

// Thread-safe. `cache_mutex_` guards the in-memory token copy; the credential store guards its
// own entries, so a read and a later write of an entry are not one step.
class SessionTokens {
 public:
  SessionTokens(std::shared_ptr<platform::CredentialStore> store, base::Clock& clock);
  SessionTokens(const SessionTokens&) = delete;
  SessionTokens& operator=(const SessionTokens&) = delete;

  // Every failure reads as absent.
  std::optional<std::string> keyring_get_password(std::string_view name);
  // Errors "Credential store error: …" (entry cannot be opened), "Failed to store credential: …".
  base::Status keyring_set_password(std::string_view name, std::string_view secret);
  // Failures are ignored.
  void keyring_delete_password(std::string_view name);

  std::int64_t unix_now_secs() const;
  // The stored token while it has not expired; no cache, no log. This is the one rule for
  // every path that mounts a vault from a stored session.
  std::optional<std::string> stored_jwt();
  // The same, with a failure of the credential store itself as an error (its own text).
  base::Result<std::optional<std::string>> stored_jwt_or_error();
  // The stored token exactly as stored, with no expiry test.
  std::optional<std::string> stored_jwt_unchecked();
  // The cached reader: the token when it is valid for more than `margin` seconds past `now`.
  std::optional<std::string> read_jwt(std::int64_t now, std::int64_t margin, std::string_view reason);
  // The cached reader as the UI's token command uses it (five seconds of margin).
  std::optional<std::string> get_jwt();
  void clear_jwt_cache();
  // Stores a session a browser sign-in brought back, the way a password sign-in does: under the
  // account's e-mail — the one the callback carried, else the token's "email" claim, else the
  // e-mail already stored — which then becomes the current account, so status and the next
  // start see this session. Fails only when the session token could not be stored; the
  // refresh token's and the e-mail entry's failures are reported beside the result.
  struct BrowserSession {
    std::string email;
    std::optional<base::Error> refresh_failed;
    std::optional<base::Error> email_failed;
  };
  base::Result<BrowserSession> store_browser_session(const std::optional<std::string>& callback_email,
                                                     std::string_view token,
                                                     const std::optional<std::string>& refresh_token);
  // Removes the session and refresh token entries of `email` (not the e-mail entry).
  void clear_session_tokens(std::string_view email);
  // The end of the offline grace window of `token`, none when it has passed or the token has
  // no readable expiry.
  std::optional<std::int64_t> grace_until(std::string_view token) const;

 private:
  struct CachedJwt {
    std::string token;
    std::int64_t exp = 0;
  };

  const std::shared_ptr<platform::CredentialStore> store_;
  base::Clock& clock_;
  std::mutex cache_mutex_;
  std::optional<CachedJwt> jwt_cache_;  // guarded by cache_mutex_
};

}  // namespace vantlecor::auth
