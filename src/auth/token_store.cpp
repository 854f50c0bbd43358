#include "auth/token_store.h"

#include "auth/types.h"
#include "base/log.h"
#include "vault/secrets.h"
#include "vault/token_expiry.h"
#include "vault/token_subject.h"

namespace vantlecor::auth {

std::string auth_refresh_key(std::string_view email) { return std::string(kRefreshPrefix) + std::string(email); }
std::string auth_jwt_key(std::string_view email) { return std::string(kJwtPrefix) + std::string(email); }

SessionTokens::SessionTokens(std::shared_ptr<platform::CredentialStore> store, base::Clock& clock)
    : store_(std::move(store)), clock_(clock) {}

std::optional<std::string> SessionTokens::keyring_get_password(std::string_view name) {
  auto got = store_->get(vault::kCredentialService, name);
  if (!got || !*got) return std::nullopt;
  return platform::secret_to_text(**got);
}

base::Status SessionTokens::keyring_set_password(std::string_view name, std::string_view secret) {
  auto entry = vault::credential_set_secret(*store_, name);
  if (!entry) return base::fail("Credential store error: " + entry.error().chain());
  auto written = entry->set_text(secret);
  if (!written) return base::fail("Failed to store credential: " + written.error().chain());
  return {};
}

void SessionTokens::keyring_delete_password(std::string_view name) {
  (void)store_->remove(vault::kCredentialService, name);
}

std::int64_t SessionTokens::unix_now_secs() const {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

std::optional<std::string> SessionTokens::stored_jwt_unchecked() {
  auto email = keyring_get_password(kEmailEntry);
  if (!email) return std::nullopt;
  return keyring_get_password(auth_jwt_key(*email));
}

std::optional<std::string> SessionTokens::stored_jwt() { return stored_jwt_or_error().value_or(std::nullopt); }

base::Result<std::optional<std::string>> SessionTokens::stored_jwt_or_error() {
  auto read = [this](std::string_view name) -> base::Result<std::optional<std::string>> {
    auto got = store_->get(vault::kCredentialService, name);
    if (!got) return base::fail(base::Error::wrap("credential store", got.error()));
    if (!*got) return std::optional<std::string>();
    return platform::secret_to_text(**got);
  };
  auto email = VTRY(read(kEmailEntry));
  if (!email) return std::optional<std::string>();
  auto token = VTRY(read(auth_jwt_key(*email)));
  if (!token) return token;
  auto exp = vault::jwt_expiry(*token);
  if (!exp || *exp <= unix_now_secs()) return std::optional<std::string>();
  return token;
}

std::optional<std::string> SessionTokens::read_jwt(std::int64_t now, std::int64_t margin, std::string_view reason) {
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

std::optional<std::string> SessionTokens::get_jwt() {
  return read_jwt(unix_now_secs(), 5, "IPC: cloud_get_jwt called");
}

void SessionTokens::clear_jwt_cache() {
  std::lock_guard guard(cache_mutex_);
  jwt_cache_.reset();
}

base::Result<SessionTokens::BrowserSession> SessionTokens::store_browser_session(
    const std::optional<std::string>& callback_email, std::string_view token,
    const std::optional<std::string>& refresh_token) {
  BrowserSession out;
  if (callback_email && !callback_email->empty()) {
    out.email = *callback_email;
  } else if (auto claimed = vault::jwt_email_claim(token)) {
    out.email = *claimed;
  } else {
    out.email = keyring_get_password(kEmailEntry).value_or("");
  }
  // The token first: the e-mail entry names the current account only once its token is there.
  VTRY(keyring_set_password(auth_jwt_key(out.email), token));
  if (refresh_token && !refresh_token->empty()) {
    if (auto stored = keyring_set_password(auth_refresh_key(out.email), *refresh_token); !stored) {
      out.refresh_failed = stored.error();
    }
  }
  if (auto stored = keyring_set_password(kEmailEntry, out.email); !stored) out.email_failed = stored.error();
  return out;
}

void SessionTokens::clear_session_tokens(std::string_view email) {
  keyring_delete_password(auth_jwt_key(email));
  keyring_delete_password(auth_refresh_key(email));
}

std::optional<std::int64_t> SessionTokens::grace_until(std::string_view token) const {
  auto exp = vault::jwt_expiry(token);
  if (!exp || unix_now_secs() - *exp > kOfflineGraceSecs) return std::nullopt;
  return *exp + kOfflineGraceSecs;
}

}  // namespace vantlecor::auth
