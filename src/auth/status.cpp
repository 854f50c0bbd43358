// The sign-in status the UI asks for, with the offline grace window, and the commands that
// renew or end the session on the user's behalf.
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "auth/auth.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"
#include "vault/token_expiry.h"

namespace vantlecor::auth {

namespace {

CloudAuthStatus offline(std::string email, std::int64_t until, std::optional<OfflineReason> reason) {
  return {true, std::move(email), true, until, reason};
}

}  // namespace

void Auth::clear_session_tokens(std::string_view email) {
  keyring_delete_password(auth_jwt_key(email));
  keyring_delete_password(auth_refresh_key(email));
}

CloudAuthStatus Auth::auth_status() {
  if (auto email = keyring_get_password(kEmailEntry)) {
    if (auto token = keyring_get_password(auth_jwt_key(*email))) {
      auto exp = vault::jwt_expiry(*token);
      if (exp && *exp > unix_now_secs()) return CloudAuthStatus::online(*email);
    }
  }

  std::lock_guard gate(status_gate_);
  auto email = keyring_get_password(kEmailEntry);
  if (!email) return CloudAuthStatus::signed_out();
  auto token = keyring_get_password(auth_jwt_key(*email));
  if (!token) return CloudAuthStatus::signed_out();
  const auto exp = vault::jwt_expiry(*token);
  if (exp && *exp > unix_now_secs()) return CloudAuthStatus::online(*email);

  const bool has_refresh_token = keyring_get_password(auth_refresh_key(*email)).has_value();
  if (has_refresh_token) {
    auto refreshed = refresh_jwt(options_.default_base_url);
    if (refreshed) {
      log::info(kLogTarget, "cloud_auth_status: silently refreshed expired JWT at boot");
      auto now_email = keyring_get_password(kEmailEntry);
      if (!now_email) return CloudAuthStatus::signed_out();
      return CloudAuthStatus::online(*now_email);
    }
    const std::string kind(refresh_kind_name(refreshed.error().kind));
    log::warn(kLogTarget, "cloud_auth_status: refresh failed — evaluating offline grace",
              {log::text("kind", kind), log::text("error", refreshed.error().message)});
    if (auto until = grace_until(*token)) {
      if (auto activated = activate_vault_after_sign_in(*token); !activated) {
        log::warn(kLogTarget, "cloud_auth_status: vault activation failed during offline grace",
                  {log::text("error", activated.error().message)});
      }
      log::info(kLogTarget, "cloud_auth_status: offline grace active",
                {log::display("grace_until", *until), log::text("kind", kind)});
      return offline(*email, *until,
                     refreshed.error().kind == RefreshErrorKind::Rejected ? OfflineReason::SessionRejected
                                                                          : OfflineReason::Unreachable);
    }
    log::info(kLogTarget, "cloud_auth_status: offline grace expired — signed-out", {log::text("kind", kind)});
    clear_session_tokens(*email);
    clear_jwt_cache();
    vault_->deactivate();
    return CloudAuthStatus::signed_out();
  }

  const bool reachable = server_reachable(options_.default_base_url);
  const auto until = grace_until(*token);
  if (reachable || !until) {
    keyring_delete_password(auth_jwt_key(*email));
    keyring_delete_password(kEmailEntry);
    clear_jwt_cache();
    vault_->deactivate();
    log::info(kLogTarget, "cloud_auth_status: cleared expired JWT (no refresh token; reachable or past grace)",
              {log::display("reachable", reachable)});
    return CloudAuthStatus::signed_out();
  }
  if (auto activated = activate_vault_after_sign_in(*token); !activated) {
    log::warn(kLogTarget, "cloud_auth_status: vault activation failed during offline grace (no refresh token)",
              {log::text("error", activated.error().message)});
  }
  log::info(kLogTarget, "cloud_auth_status: offline grace active (no refresh token)",
            {log::display("grace_until", *until)});
  return offline(*email, *until, OfflineReason::Unreachable);
}

CloudAuthStatus Auth::auth_status_cached() {
  auto email = keyring_get_password(kEmailEntry);
  if (!email) return CloudAuthStatus::signed_out();
  auto token = keyring_get_password(auth_jwt_key(*email));
  if (!token) return CloudAuthStatus::signed_out();
  const auto exp = vault::jwt_expiry(*token);
  if (exp && *exp > unix_now_secs()) return CloudAuthStatus::online(*email);
  auto until = grace_until(*token);
  if (!until) return CloudAuthStatus::signed_out();
  if (auto activated = activate_vault_after_sign_in(*token); !activated) {
    log::warn(kLogTarget, "cloud_auth_status_cached: vault activation failed during offline grace",
              {log::text("error", activated.error().message)});
  }
  log::info(kLogTarget, "cloud_auth_status_cached: restored from keyring (offline grace)",
            {log::display("grace_until", *until)});
  return offline(*email, *until, std::nullopt);
}

std::expected<std::string, RefreshError> Auth::refresh_command(ipc_rate_limiter::IpcRateLimiter& limiter,
                                                               std::string_view api_base_url) {
  using namespace std::chrono_literals;
  if (auto wait = limiter.check("cloud_refresh_jwt", 5s)) {
    return std::unexpected(RefreshError{RefreshErrorKind::Network,
                                        "Refresh rate limited. Please wait " + std::to_string(*wait) + "s."});
  }
  auto refreshed = refresh_jwt(resolve_base(api_base_url));
  if (refreshed || refreshed.error().kind == RefreshErrorKind::Network) return refreshed;

  auto token = stored_jwt_unchecked();
  if (token && grace_until(*token)) {
    return std::unexpected(RefreshError{RefreshErrorKind::Network, refreshed.error().message});
  }
  if (auto email = keyring_get_password(kEmailEntry)) clear_session_tokens(*email);
  clear_jwt_cache();
  vault_->deactivate();
  return refreshed;
}

void Auth::sign_out() {
  log::info(kLogTarget, "IPC: cloud_sign_out called");
  if (auto email = keyring_get_password(kEmailEntry)) clear_session_tokens(*email);
  keyring_delete_password(kEmailEntry);
  clear_jwt_cache();
  vault_->deactivate();
}

}  // namespace vantlecor::auth
