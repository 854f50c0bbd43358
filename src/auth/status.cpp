#include "auth/status.h"

#include "auth/refresher.h"
#include "auth/session_vault.h"
#include "auth/token_store.h"
#include "base/log.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"
#include "vault/token_expiry.h"

namespace vantlecor::auth {

namespace {

CloudAuthStatus offline(std::string email, std::int64_t until, std::optional<OfflineReason> reason) {
  return {true, std::move(email), true, until, reason};
}

}  // namespace

SessionStatus::SessionStatus(SessionTokens& tokens, Refresher& refresher, SessionVault& vault,
                             const AuthOptions& options)
    : tokens_(tokens),
      refresher_(refresher),
      vault_(vault),
      default_base_url_(options.default_base_url),
      resolve_base_url_(options.resolve_base_url) {}

CloudAuthStatus SessionStatus::auth_status() {
  if (auto email = tokens_.keyring_get_password(kEmailEntry)) {
    if (auto token = tokens_.keyring_get_password(auth_jwt_key(*email))) {
      auto exp = vault::jwt_expiry(*token);
      if (exp && *exp > tokens_.unix_now_secs()) return CloudAuthStatus::online(*email);
    }
  }

  std::lock_guard gate(status_gate_);
  auto email = tokens_.keyring_get_password(kEmailEntry);
  if (!email) return CloudAuthStatus::signed_out();
  auto token = tokens_.keyring_get_password(auth_jwt_key(*email));
  if (!token) return CloudAuthStatus::signed_out();
  const auto exp = vault::jwt_expiry(*token);
  if (exp && *exp > tokens_.unix_now_secs()) return CloudAuthStatus::online(*email);

  const bool has_refresh_token = tokens_.keyring_get_password(auth_refresh_key(*email)).has_value();
  if (has_refresh_token) {
    auto refreshed = refresher_.refresh_jwt(default_base_url_);
    if (refreshed) {
      log::info(kLogTarget, "cloud_auth_status: silently refreshed expired JWT at boot");
      auto now_email = tokens_.keyring_get_password(kEmailEntry);
      if (!now_email) return CloudAuthStatus::signed_out();
      return CloudAuthStatus::online(*now_email);
    }
    const std::string kind(refresh_kind_name(refreshed.error().kind));
    log::warn(kLogTarget, "cloud_auth_status: refresh failed — evaluating offline grace",
              {log::text("kind", kind), log::text("error", refreshed.error().message)});
    if (auto until = tokens_.grace_until(*token)) {
      if (auto activated = vault_.activate_after_sign_in(*token); !activated) {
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
    tokens_.clear_session_tokens(*email);
    tokens_.clear_jwt_cache();
    vault_.deactivate();
    return CloudAuthStatus::signed_out();
  }

  const bool reachable = refresher_.server_reachable(default_base_url_);
  const auto until = tokens_.grace_until(*token);
  if (reachable || !until) {
    tokens_.keyring_delete_password(auth_jwt_key(*email));
    tokens_.keyring_delete_password(kEmailEntry);
    tokens_.clear_jwt_cache();
    vault_.deactivate();
    log::info(kLogTarget, "cloud_auth_status: cleared expired JWT (no refresh token; reachable or past grace)",
              {log::display("reachable", reachable)});
    return CloudAuthStatus::signed_out();
  }
  if (auto activated = vault_.activate_after_sign_in(*token); !activated) {
    log::warn(kLogTarget, "cloud_auth_status: vault activation failed during offline grace (no refresh token)",
              {log::text("error", activated.error().message)});
  }
  log::info(kLogTarget, "cloud_auth_status: offline grace active (no refresh token)",
            {log::display("grace_until", *until)});
  return offline(*email, *until, OfflineReason::Unreachable);
}

CloudAuthStatus SessionStatus::auth_status_cached() {
  auto email = tokens_.keyring_get_password(kEmailEntry);
  if (!email) return CloudAuthStatus::signed_out();
  auto token = tokens_.keyring_get_password(auth_jwt_key(*email));
  if (!token) return CloudAuthStatus::signed_out();
  const auto exp = vault::jwt_expiry(*token);
  if (exp && *exp > tokens_.unix_now_secs()) return CloudAuthStatus::online(*email);
  auto until = tokens_.grace_until(*token);
  if (!until) return CloudAuthStatus::signed_out();
  if (auto activated = vault_.activate_after_sign_in(*token); !activated) {
    log::warn(kLogTarget, "cloud_auth_status_cached: vault activation failed during offline grace",
              {log::text("error", activated.error().message)});
  }
  log::info(kLogTarget, "cloud_auth_status_cached: restored from keyring (offline grace)",
            {log::display("grace_until", *until)});
  return offline(*email, *until, std::nullopt);
}

std::expected<std::string, RefreshError> SessionStatus::refresh_command(ipc_rate_limiter::IpcRateLimiter& limiter,
                                                                        std::string_view api_base_url) {
  using namespace std::chrono_literals;
  if (auto wait = limiter.check("cloud_refresh_jwt", 5s)) {
    return std::unexpected(
        RefreshError{RefreshErrorKind::Network, "Refresh rate limited. Please wait " + std::to_string(*wait) + "s."});
  }
  auto refreshed = refresher_.refresh_jwt(resolve_base_url_(api_base_url));
  if (refreshed || refreshed.error().kind == RefreshErrorKind::Network) return refreshed;

  auto token = tokens_.stored_jwt_unchecked();
  if (token && tokens_.grace_until(*token)) {
    return std::unexpected(RefreshError{RefreshErrorKind::Network, refreshed.error().message});
  }
  if (auto email = tokens_.keyring_get_password(kEmailEntry)) tokens_.clear_session_tokens(*email);
  tokens_.clear_jwt_cache();
  vault_.deactivate();
  return refreshed;
}

void SessionStatus::sign_out() {
  log::info(kLogTarget, "IPC: cloud_sign_out called");
  if (auto email = tokens_.keyring_get_password(kEmailEntry)) tokens_.clear_session_tokens(*email);
  tokens_.keyring_delete_password(kEmailEntry);
  tokens_.clear_jwt_cache();
  vault_.deactivate();
}

}  // namespace vantlecor::auth
