// The cloud session of the one signed-in account: its credential entries (e-mail, session
// token, refresh token), the in-memory copy of the token, single-flight refresh, the sign-in
// status with its offline grace window, password and browser sign-in, hand-over and
// sign-out. One `Auth` object holds all of it for the program's lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/clock.h"
#include "base/fifo_mutex.h"
#include "base/result.h"
#include "config/cloud_address.h"
#include "platform/credential_store.h"

namespace vantlecor::ipc_rate_limiter {
class IpcRateLimiter;
}

namespace vantlecor::auth {

inline constexpr std::string_view kLogTarget = "vantlecor_desktop_lib::commands::auth";

inline constexpr std::string_view kEmailEntry = "cloud_email";
inline constexpr std::string_view kJwtPrefix = "cloud_jwt:";
inline constexpr std::string_view kRefreshPrefix = "cloud_refresh:";

// An expired session stays usable offline this long after its token's expiry.
inline constexpr std::int64_t kOfflineGraceSecs = 2'592'000;
// A refresh token the service refused is not sent again for this long.
inline constexpr std::int64_t kRejectedRefreshWindowSecs = 900;
inline constexpr std::uint16_t kCallbackPort = 17380;
inline constexpr std::string_view kSignedInEvent = "auth:signed-in";

std::string auth_refresh_key(std::string_view email);
std::string auth_jwt_key(std::string_view email);

// Mounts the vault of a user (switching away from another) and unmounts it.
class VaultActivator {
 public:
  virtual ~VaultActivator() = default;
  // May take long; an error carries its text for the log.
  virtual base::Status activate(const std::string& user_id) = 0;
  virtual void deactivate() = 0;
};

// What sign-in needs of the windows: bring one forward and tell every window something.
class AuthShell {
 public:
  virtual ~AuthShell() = default;
  virtual bool has_window(std::string_view label) = 0;
  // Show, un-minimise and focus the window; failures are ignored.
  virtual void surface_window(std::string_view label) = 0;
  // Emits an event with its payload to every window; the shell writes it out.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// Runs a detached piece of work (vault activation after a browser sign-in).
using TaskRunner = std::function<void(std::move_only_function<void()>)>;

enum class RefreshErrorKind { Network, Rejected };
struct RefreshError {
  RefreshErrorKind kind;
  std::string message;
};
std::string_view refresh_kind_name(RefreshErrorKind kind);  // "network" / "rejected"

enum class OfflineReason { Unreachable, SessionRejected };

struct CloudAuthStatus {
  bool signed_in = false;
  std::optional<std::string> email;
  bool offline_mode = false;
  std::optional<std::int64_t> offline_grace_until;
  std::optional<OfflineReason> offline_reason;

  static CloudAuthStatus signed_out() { return {}; }
  static CloudAuthStatus online(std::string email) { return {true, std::move(email), false, {}, {}}; }
  // {"signed_in":…,"email":…} plus the offline members only when they apply.
  nlohmann::ordered_json to_json() const;
  bool operator==(const CloudAuthStatus&) const = default;
};

struct OAuthStartInfo {
  std::uint16_t port = kCallbackPort;
  std::string csrf_state;
  std::string scheme = std::string(config::kDeepLinkScheme);
  // {"port":…,"csrf_state":…,"scheme":…}
  nlohmann::ordered_json to_json() const;
};

struct AuthOptions {
  // The service's built-in address; the status commands always use it.
  std::string default_base_url;
  // Turns a requested address into an allowed one (the allowlist); empty: the program's own.
  std::function<std::string(std::string_view)> resolve_base_url;
  std::chrono::milliseconds probe_timeout{3'000};
  std::chrono::milliseconds request_timeout{30'000};
  std::chrono::milliseconds activation_timeout{60'000};
  // The browser sign-in listener's port; 0 takes any free one (tests), reported by the start.
  std::uint16_t callback_port = kCallbackPort;
  // How long a browser sign-in's anti-forgery state is accepted.
  std::chrono::seconds oauth_state_lifetime{300};
};

class CallbackListener;

class Auth {
 public:
  Auth(std::shared_ptr<platform::CredentialStore> store, base::Clock& clock, std::shared_ptr<VaultActivator> vault,
       std::shared_ptr<AuthShell> shell, TaskRunner tasks, AuthOptions options = {});
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // --- credential entries of the service "VantlecorDesktop" ---
  // Every failure reads as absent.
  std::optional<std::string> keyring_get_password(std::string_view name);
  // Errors "Credential store error: …" (entry cannot be opened), "Failed to store credential: …".
  base::Status keyring_set_password(std::string_view name, std::string_view secret);
  // Failures are ignored.
  void keyring_delete_password(std::string_view name);

  std::int64_t unix_now_secs() const;
  // The stored token while it has not expired; no cache, no log.
  std::optional<std::string> stored_jwt();
  // The stored token exactly as stored, with no expiry test.
  std::optional<std::string> stored_jwt_unchecked();
  // The cached reader: the token when it is valid for more than `margin` seconds past `now`.
  std::optional<std::string> read_jwt(std::int64_t now, std::int64_t margin, std::string_view reason);
  void clear_jwt_cache();
  // Writes under the current e-mail's entry (the empty e-mail when none is stored).
  base::Status store_refresh_token(std::string_view refresh_token);
  base::Status store_session_token(std::string_view token);

  // --- the service ---
  bool server_reachable(std::string_view base_url);
  std::expected<std::string, RefreshError> refresh_jwt(std::string_view base_url);
  // The token to send with a cloud request, refreshed when it has expired; else a message.
  base::Result<std::string> valid_jwt(std::string_view base_url);
  // Mounts the vault of the token's subject; only "token has no parseable sub claim" fails.
  base::Status activate_vault_after_sign_in(std::string_view token);

  // --- commands ---
  CloudAuthStatus auth_status();
  CloudAuthStatus auth_status_cached();
  base::Result<CloudAuthStatus> sign_in(ipc_rate_limiter::IpcRateLimiter& limiter, std::string_view api_base_url,
                                        std::string_view email, std::string_view password);
  base::Status set_credentials(std::string_view token, std::optional<std::string_view> refresh_token,
                               std::optional<std::string_view> email);
  std::optional<std::string> get_jwt();
  // On failure: kind "network" or "rejected" and the message.
  std::expected<std::string, RefreshError> refresh_command(ipc_rate_limiter::IpcRateLimiter& limiter,
                                                           std::string_view api_base_url);
  void sign_out();

  // --- browser sign-in ---
  base::Result<OAuthStartInfo> start_oauth_server(std::string invoking_window);
  // True when a browser sign-in is pending, has not expired, and `received` is its state.
  bool oauth_state_matches(const std::optional<std::string>& received);
  // The same test, and on a match the state is used up.
  bool oauth_state_take(const std::optional<std::string>& received);
  // Starts the vault activation of the token's subject in the background, bounded in time.
  // `log` names the messages to write (the listener and the deep links word them differently).
  struct ActivationLog {
    std::string_view no_subject;
    std::string_view started;    // empty: not logged
    std::string_view completed;  // empty: not logged
    std::string_view failed;
    std::string_view timed_out;  // empty: no time limit
    std::string_view target;
  };
  void activate_vault_in_background(std::string token, ActivationLog log);

  AuthShell& shell() { return *shell_; }
  // Callers queued behind a refresh in flight.
  std::uint64_t refresh_gate_waiters() const { return refresh_gate_.waiting(); }
  const AuthOptions& options() const { return options_; }

 private:
  friend class CallbackListener;
  std::string resolve_base(std::string_view requested) const;
  void clear_session_tokens(std::string_view email);
  std::optional<std::int64_t> grace_until(std::string_view token) const;

  std::shared_ptr<platform::CredentialStore> store_;
  base::Clock& clock_;
  std::shared_ptr<VaultActivator> vault_;
  std::shared_ptr<AuthShell> shell_;
  TaskRunner tasks_;
  AuthOptions options_;

  struct CachedJwt {
    std::string token;
    std::int64_t exp = 0;
  };
  std::mutex cache_mutex_;
  std::optional<CachedJwt> jwt_cache_;

  struct RejectedRefresh {
    std::uint64_t token_hash = 0;
    std::int64_t rejected_at = 0;
  };
  std::mutex memo_mutex_;
  std::optional<RejectedRefresh> rejected_refresh_memo_;

  base::FifoMutex refresh_gate_;
  base::FifoMutex status_gate_;

  struct PendingState {
    std::string value;
    base::SteadyTime issued{};
  };
  std::mutex oauth_mutex_;
  PendingState pending_oauth_state_;
  std::atomic<bool> oauth_server_running_{false};
  std::mutex listener_mutex_;
  std::unique_ptr<CallbackListener> listener_;
};

}  // namespace vantlecor::auth
