#include "auth/browser_sign_in.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/session_vault.h"
#include "auth/token_store.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/random.h"

namespace vantlecor::auth {

namespace {

constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html>\n<html><head><title>Success</title>\n<style>body{font-family:-apple-system,sans-serif;"
    "display:flex;justify-content:center;align-items:center;min-height:100vh;margin:0;background:#faf9f6;"
    "color:#333}.card{text-align:center;padding:40px}h2{color:#27ae60}p{color:#666}</style>\n</head><body>"
    "<div class=\"card\"><h2>Signed in successfully!</h2><p>You can close this tab and return to Vantlecor "
    "Desktop.</p></div></body></html>";

CallbackReply bad_request(std::string_view body) { return {"400 Bad Request", "text/plain", body}; }

}  // namespace

BrowserSignIn::BrowserSignIn(SessionTokens& tokens, SessionVault& vault, std::shared_ptr<AuthShell> shell,
                             base::Clock& clock, const AuthOptions& options)
    : tokens_(tokens),
      vault_(vault),
      shell_(std::move(shell)),
      clock_(clock),
      callback_port_(options.callback_port),
      state_lifetime_(options.oauth_state_lifetime) {}

BrowserSignIn::~BrowserSignIn() {
  std::unique_ptr<CallbackListener> listener;
  {
    std::lock_guard guard(listener_mutex_);
    listener = std::move(listener_);
  }
  listener.reset();  // stops and joins the listener thread
}

base::Result<OAuthStartInfo> BrowserSignIn::start_oauth_server(std::string invoking_window) {
  auto bytes = VTRY(base::random_bytes(32));
  std::string state;
  for (auto b : bytes) state += fmt::format("{:x}", b);
  {
    std::lock_guard guard(oauth_mutex_);
    pending_oauth_state_ = {state, clock_.steady_now()};
  }
  bool expected = false;
  if (oauth_server_running_.compare_exchange_strong(expected, true)) {
    const std::string addr = "127.0.0.1:" + std::to_string(callback_port_);
    auto listener =
        CallbackListener::start(callback_port_, [this, window = std::move(invoking_window)](std::string_view target) {
          return answer_callback(target, window);
        });
    if (!listener) {
      oauth_server_running_ = false;
      log::error(kLogTarget, "failed to bind OAuth callback server",
                 {log::text("error", listener.error().message), log::text("addr", addr)});
      return base::fail("Couldn't start the sign-in listener on " + addr + ": " + listener.error().message);
    }
    std::lock_guard guard(listener_mutex_);
    listener_ = std::move(*listener);
  }
  std::uint16_t port = callback_port_;
  {
    std::lock_guard guard(listener_mutex_);
    if (listener_) port = listener_->port();
  }
  return OAuthStartInfo{port, state, std::string(config::kDeepLinkScheme)};
}

bool BrowserSignIn::oauth_state_matches(const std::optional<std::string>& received) {
  if (!received) return false;
  std::lock_guard guard(oauth_mutex_);
  return !pending_oauth_state_.value.empty() && clock_.steady_now() - pending_oauth_state_.issued < state_lifetime_ &&
         base::same_secret(pending_oauth_state_.value, *received);
}

bool BrowserSignIn::oauth_state_take(const std::optional<std::string>& received) {
  if (!received) return false;
  std::lock_guard guard(oauth_mutex_);
  if (pending_oauth_state_.value.empty() || clock_.steady_now() - pending_oauth_state_.issued >= state_lifetime_ ||
      !base::same_secret(pending_oauth_state_.value, *received)) {
    return false;
  }
  pending_oauth_state_ = {};
  return true;
}

std::optional<CallbackReply> BrowserSignIn::answer_callback(std::string_view target, const std::string& window) {
  auto params = parse_callback_params(query_of(target));
  const auto mismatch = [&] {
    log::warn(kLogTarget, "OAuth callback CSRF state mismatch — rejecting request",
              {log::text("received_state", params.state.value_or(""))});
    return bad_request("Bad Request: invalid or missing state parameter");
  };
  if (!oauth_state_matches(params.state)) return mismatch();
  // Nothing to store means nothing was signed in: no success page for it.
  if (!params.token || params.token->empty()) return bad_request("Bad Request: missing token parameter");
  if (!oauth_state_take(params.state)) return mismatch();

  auto stored = tokens_.store_browser_session(params.email, *params.token, params.refresh_token);
  if (!stored) {
    log::error(kLogTarget, "failed to store OAuth token from callback server",
               {log::text("error", stored.error().message)});
    return CallbackReply{"500 Internal Server Error", "text/plain",
                         "Sign-in could not be completed: the session could not be stored. Please try again."};
  }
  log::info(kLogTarget, "OAuth token stored from localhost callback");
  if (stored->refresh_failed) {
    log::warn(kLogTarget, "failed to store OAuth refresh token", {log::text("error", stored->refresh_failed->message)});
  }
  if (stored->email_failed) {
    log::warn(kLogTarget, "failed to store bootstrap email key", {log::text("error", stored->email_failed->message)});
  }
  tokens_.clear_jwt_cache();
  vault_.activate_in_background(*params.token,
                                {.no_subject = "OAuth callback token has no parseable sub claim — vault not activated",
                                 .started = "OAuth callback: activating vault",
                                 .completed = "OAuth callback: vault activation complete",
                                 .failed = "failed to activate vault from OAuth callback",
                                 .timed_out = "OAuth callback: vault activation TIMED OUT after 60s — mount is stuck",
                                 .target = kLogTarget});
  shell_->surface_window(window);
  shell_->emit(kSignedInEvent, nlohmann::json{{"signed_in", true}});
  return CallbackReply{"200 OK", "text/html", kSuccessPage};
}

}  // namespace vantlecor::auth
