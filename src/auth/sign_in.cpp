#include "auth/sign_in.h"

#include <nlohmann/json.hpp>

#include "auth/cloud_http.h"
#include "auth/session_vault.h"
#include "auth/token_store.h"
#include "base/log.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"

namespace vantlecor::auth {

PasswordSignIn::PasswordSignIn(SessionTokens& tokens, SessionVault& vault, const AuthOptions& options)
    : tokens_(tokens),
      vault_(vault),
      resolve_base_url_(options.resolve_base_url),
      request_timeout_(options.request_timeout) {}

base::Result<CloudAuthStatus> PasswordSignIn::sign_in(ipc_rate_limiter::IpcRateLimiter& limiter,
                                                      std::string_view api_base_url, std::string_view email,
                                                      std::string_view password) {
  using namespace std::chrono_literals;
  log::info(kLogTarget, "IPC: cloud_sign_in called");
  if (auto wait = limiter.check("cloud_sign_in", 2s)) {
    return base::fail("Too many sign-in attempts. Please wait " + std::to_string(*wait) + "s.");
  }
  const std::string url = cloud_url(resolve_base_url_(api_base_url), "/api/auth/login");
  auto client = cloud_client(request_timeout_);
  if (!client) {
    log::error(kLogTarget, "HTTP client build error during sign-in: " + client.error().chain());
    return base::fail("Couldn't connect to the server. Please try again.");
  }
  nlohmann::ordered_json body;
  body["email"] = email;
  body["password"] = password;
  auto response = (*client)->send(json_post(url, body.dump()));
  if (!response) {
    log::error(kLogTarget, "Sign-in request failed: " + response.error().chain());
    return base::fail("Couldn't reach the server. Please check your internet connection.");
  }
  if (response->status == 401) return base::fail("Invalid email or password.");
  if (response->status < 200 || response->status > 299) {
    log::warn(kLogTarget, "Sign-in rejected: HTTP " + status_text(response->status));
    return base::fail("Sign-in failed. Please try again.");
  }
  auto login = parse_login_response(response->body);
  if (!login) {
    log::error(kLogTarget, "Invalid sign-in response: " + login.error().chain());
    return base::fail("Sign-in failed due to an unexpected server response.");
  }
  // The account switches (the e-mail entry) only once its tokens are in place.
  VTRY(tokens_.keyring_set_password(auth_jwt_key(email), login->token));
  if (login->refresh_token && !login->refresh_token->empty()) {
    VTRY(tokens_.keyring_set_password(auth_refresh_key(email), *login->refresh_token));
  }
  VTRY(tokens_.keyring_set_password(kEmailEntry, email));
  tokens_.clear_jwt_cache();
  VTRY(vault_.activate_after_sign_in(login->token));
  return CloudAuthStatus::online(std::string(email));
}

base::Status PasswordSignIn::set_credentials(std::string_view token, std::optional<std::string_view> refresh_token,
                                             std::optional<std::string_view> email_arg) {
  if (token.empty()) return base::fail("token is empty");
  const bool has_email_arg = email_arg && !email_arg->empty();
  const std::string email =
      has_email_arg ? std::string(*email_arg) : tokens_.keyring_get_password(kEmailEntry).value_or("");
  VTRY(tokens_.keyring_set_password(auth_jwt_key(email), token));
  if (refresh_token && !refresh_token->empty()) {
    VTRY(tokens_.keyring_set_password(auth_refresh_key(email), *refresh_token));
  }
  if (has_email_arg) VTRY(tokens_.keyring_set_password(kEmailEntry, email));
  tokens_.clear_jwt_cache();
  return vault_.activate_after_sign_in(token);
}

}  // namespace vantlecor::auth
