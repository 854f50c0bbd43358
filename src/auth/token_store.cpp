// Credential entries of the session, the in-memory token copy and the sign-in object itself.
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/log.h"
#include "auth/auth.h"
#include "auth/callback_listener.h"
#include "config/cloud_address.h"
#include "vault/secrets.h"
#include "vault/token_expiry.h"

namespace vantlecor::auth {

std::string auth_refresh_key(std::string_view email) { return std::string(kRefreshPrefix) + std::string(email); }
std::string auth_jwt_key(std::string_view email) { return std::string(kJwtPrefix) + std::string(email); }

std::string_view refresh_kind_name(RefreshErrorKind kind) {
  return kind == RefreshErrorKind::Rejected ? "rejected" : "network";
}

nlohmann::ordered_json CloudAuthStatus::to_json() const {
  nlohmann::ordered_json j;
  j["signed_in"] = signed_in;
  j["email"] = email ? nlohmann::ordered_json(*email) : nlohmann::ordered_json(nullptr);
  if (offline_mode) j["offline_mode"] = true;
  if (offline_grace_until) j["offline_grace_until"] = *offline_grace_until;
  if (offline_reason) {
    j["offline_reason"] = *offline_reason == OfflineReason::Unreachable ? "unreachable" : "session_rejected";
  }
  return j;
}

nlohmann::ordered_json OAuthStartInfo::to_json() const {
  nlohmann::ordered_json j;
  j["port"] = port;
  j["csrf_state"] = csrf_state;
  j["scheme"] = scheme;
  return j;
}

Auth::Auth(std::shared_ptr<platform::CredentialStore> store, base::Clock& clock, std::shared_ptr<VaultActivator> vault,
           std::shared_ptr<AuthShell> shell, TaskRunner tasks, AuthOptions options)
    : store_(std::move(store)),
      clock_(clock),
      vault_(std::move(vault)),
      shell_(std::move(shell)),
      tasks_(std::move(tasks)),
      options_(std::move(options)) {
  if (options_.default_base_url.empty()) options_.default_base_url = std::string(config::kDefaultApiBaseUrl);
  if (!options_.resolve_base_url) {
    options_.resolve_base_url = [](std::string_view requested) { return config::api_base_url(requested); };
  }
}

Auth::~Auth() {
  std::unique_ptr<CallbackListener> listener;
  {
    std::lock_guard guard(listener_mutex_);
    listener = std::move(listener_);
  }
  listener.reset();  // stops and joins the listener thread
}

std::string Auth::resolve_base(std::string_view requested) const { return options_.resolve_base_url(requested); }

std::optional<std::string> Auth::keyring_get_password(std::string_view name) {
  auto got = store_->get(vault::kCredentialService, name);
  if (!got || !*got) return std::nullopt;
  return platform::secret_to_text(**got);
}

base::Status Auth::keyring_set_password(std::string_view name, std::string_view secret) {
  auto entry = vault::credential_set_secret(*store_, name);
  if (!entry) return base::fail("Credential store error: " + entry.error().chain());
  auto written = entry->set_text(secret);
  if (!written) return base::fail("Failed to store credential: " + written.error().chain());
  return {};
}

void Auth::keyring_delete_password(std::string_view name) { (void)store_->remove(vault::kCredentialService, name); }

std::int64_t Auth::unix_now_secs() const {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

std::optional<std::string> Auth::stored_jwt_unchecked() {
  auto email = keyring_get_password(kEmailEntry);
  if (!email) return std::nullopt;
  return keyring_get_password(auth_jwt_key(*email));
}

std::optional<std::string> Auth::stored_jwt() {
  auto token = stored_jwt_unchecked();
  if (!token) return std::nullopt;
  auto exp = vault::jwt_expiry(*token);
  if (!exp || *exp <= unix_now_secs()) return std::nullopt;
  return token;
}

std::optional<std::string> Auth::read_jwt(std::int64_t now, std::int64_t margin, std::string_view reason) {
  {
    std::lock_guard guard(cache_mutex_);
    if (jwt_cache_ && jwt_cache_->exp > now + margin) return jwt_cache_->token;
  }
  log::info(kLogTarget, reason);
  auto token = stored_jwt_unchecked();
  if (!token) return std::nullopt;
  auto exp = vault::jwt_expiry(*token);
  if (!exp) return std::nullopt;
  if (*exp > now + margin) {
    std::lock_guard guard(cache_mutex_);
    jwt_cache_ = CachedJwt{*token, *exp};
    return token;
  }
  if (*exp <= now) {
    std::lock_guard guard(cache_mutex_);
    jwt_cache_.reset();
  }
  return std::nullopt;
}

void Auth::clear_jwt_cache() {
  std::lock_guard guard(cache_mutex_);
  jwt_cache_.reset();
}

base::Status Auth::store_refresh_token(std::string_view refresh_token) {
  const auto email = keyring_get_password(kEmailEntry).value_or("");
  return keyring_set_password(auth_refresh_key(email), refresh_token);
}

base::Status Auth::store_session_token(std::string_view token) {
  const auto email = keyring_get_password(kEmailEntry).value_or("");
  return keyring_set_password(auth_jwt_key(email), token);
}

std::optional<std::int64_t> Auth::grace_until(std::string_view token) const {
  auto exp = vault::jwt_expiry(token);
  if (!exp || unix_now_secs() - *exp > kOfflineGraceSecs) return std::nullopt;
  return *exp + kOfflineGraceSecs;
}

std::optional<std::string> Auth::get_jwt() { return read_jwt(unix_now_secs(), 5, "IPC: cloud_get_jwt called"); }

}  // namespace vantlecor::auth
