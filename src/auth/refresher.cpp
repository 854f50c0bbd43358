#include "auth/refresher.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "auth/cloud_http.h"
#include "auth/session_vault.h"
#include "auth/token_store.h"
#include "base/hash.h"
#include "base/log.h"

namespace vantlecor::auth {

namespace {

constexpr std::string_view kUnreachable = "Couldn't reach the server. Please check your internet connection.";
constexpr std::string_view kSessionExpired = "Session expired. Please sign in again.";

// Identifies a refresh token within one run without keeping the token itself.
std::uint64_t refresh_token_hash(std::string_view token) {
  std::string bytes(token);
  bytes.push_back('\xff');
  const auto digest = base::sha256(bytes);
  std::uint64_t h = 0;
  std::memcpy(&h, digest.data(), sizeof h);
  return h;
}

std::unexpected<RefreshError> network(std::string message) {
  return std::unexpected(RefreshError{RefreshErrorKind::Network, std::move(message)});
}
std::unexpected<RefreshError> rejected(std::string message) {
  return std::unexpected(RefreshError{RefreshErrorKind::Rejected, std::move(message)});
}

}  // namespace

Refresher::Refresher(SessionTokens& tokens, SessionVault& vault, const AuthOptions& options)
    : tokens_(tokens),
      vault_(vault),
      resolve_base_url_(options.resolve_base_url),
      probe_timeout_(options.probe_timeout),
      request_timeout_(options.request_timeout) {}

bool Refresher::server_reachable(std::string_view base_url) {
  if (base_url.empty()) return false;
  auto client = cloud_client(probe_timeout_);
  if (!client) {
    log::debug(kLogTarget, "server_reachable: client build failed", {log::text("error", client.error().chain())});
    return false;
  }
  net::HttpRequest request;
  request.method = "HEAD";
  request.url = std::string(base_url);
  auto response = (*client)->send(std::move(request));
  if (!response) {
    log::debug(kLogTarget, "server_reachable: server unreachable", {log::text("error", response.error().chain())});
    return false;
  }
  return true;
}

std::expected<std::string, RefreshError> Refresher::refresh_jwt(std::string_view requested_base) {
  std::lock_guard gate(refresh_gate_);
  if (auto token =
          tokens_.read_jwt(tokens_.unix_now_secs(), 30, "token refresh: rechecking stored JWT after the gate")) {
    log::info(kLogTarget, "token refresh: coalesced into a concurrent refresh");
    return *token;
  }
  // The refresh token only ever goes to an allowed address.
  const std::string base_url = resolve_base_url_(requested_base);
  const std::string email = tokens_.keyring_get_password(kEmailEntry).value_or("");
  const auto refresh_token = tokens_.keyring_get_password(auth_refresh_key(email));
  if (!refresh_token) {
    if (server_reachable(base_url)) return rejected("no refresh token stored");
    return network(std::string(kUnreachable));
  }

  const std::uint64_t hash = refresh_token_hash(*refresh_token);
  {
    std::lock_guard guard(memo_mutex_);
    if (rejected_refresh_memo_ && rejected_refresh_memo_->token_hash == hash &&
        tokens_.unix_now_secs() - rejected_refresh_memo_->rejected_at < kRejectedRefreshWindowSecs) {
      log::info(kLogTarget,
                "token refresh: stored refresh token was already rejected by the server — skipping retry until a "
                "new sign-in or the re-probe window");
      return rejected(std::string(kSessionExpired));
    }
  }

  auto client = cloud_client(request_timeout_);
  if (!client) {
    log::error(kLogTarget, "HTTP client build error during token refresh: " + client.error().chain());
    return network("Couldn't initialise the network client.");
  }
  const nlohmann::json body = {{"refreshToken", *refresh_token}};
  auto response = (*client)->send(json_post(cloud_url(base_url, "/api/auth/refresh"), body.dump()));
  if (!response) {
    log::warn(kLogTarget, "Token refresh transport failure: " + response.error().chain());
    return network(std::string(kUnreachable));
  }
  const int status = response->status;
  if (status >= 300 && status <= 399) {
    // Not the service's answer: the refresh token is not sent on, and not counted as rejected.
    log::warn(kLogTarget, "Token refresh answered with a redirect (HTTP " + status_text(status) + ") — not followed");
    return network(std::string(kUnreachable));
  }
  if (status >= 500 && status <= 599) {
    log::warn(kLogTarget,
              "Token refresh got HTTP " + status_text(status) + " from server — treating as transport failure");
    return network("Server returned an error (" + status_text(status) + "). Try again shortly.");
  }
  if (status < 200 || status > 299) {
    log::warn(kLogTarget, "Token refresh rejected: HTTP " + status_text(status));
    std::lock_guard guard(memo_mutex_);
    rejected_refresh_memo_ = RejectedRefresh{hash, tokens_.unix_now_secs()};
    return rejected(std::string(kSessionExpired));
  }
  auto login = parse_login_response(response->body);
  if (!login) {
    log::error(kLogTarget, "Invalid token refresh response: " + login.error().chain());
    return network("Session refresh failed due to an unexpected server response.");
  }
  if (auto stored = tokens_.keyring_set_password(auth_jwt_key(email), login->token); !stored) {
    return network(stored.error().message);
  }
  if (login->refresh_token && !login->refresh_token->empty()) {
    if (auto stored = tokens_.keyring_set_password(auth_refresh_key(email), *login->refresh_token); !stored) {
      return network(stored.error().message);
    }
  }
  tokens_.clear_jwt_cache();
  {
    std::lock_guard guard(memo_mutex_);
    rejected_refresh_memo_.reset();
  }
  if (auto activated = vault_.activate_after_sign_in(login->token); !activated) {
    return network(activated.error().message);
  }
  return login->token;
}

base::Result<std::string> Refresher::valid_jwt(std::string_view base_url) {
  if (auto token = tokens_.stored_jwt()) return *token;
  auto refreshed = refresh_jwt(base_url);
  if (!refreshed) return base::fail(refreshed.error().message);
  return *refreshed;
}

}  // namespace vantlecor::auth
