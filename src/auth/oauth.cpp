// Browser sign-in: the pending anti-forgery state, the start command and the background
// vault activation that ends a browser sign-in.
#include <sodium.h>

#include <fmt/format.h>

#include "base/log.h"
#include "base/random.h"
#include "auth/auth.h"
#include "auth/callback_listener.h"
#include "vault/token_subject.h"

namespace vantlecor::auth {

base::Result<OAuthStartInfo> Auth::start_oauth_server(std::string invoking_window) {
  auto bytes = VTRY(base::random_bytes(32));
  std::string state;
  for (auto b : bytes) state += fmt::format("{:x}", b);
  {
    std::lock_guard guard(oauth_mutex_);
    pending_oauth_state_ = {state, clock_.steady_now()};
  }
  bool expected = false;
  if (oauth_server_running_.compare_exchange_strong(expected, true)) {
    const std::string addr = "127.0.0.1:" + std::to_string(options_.callback_port);
    auto listener = CallbackListener::start(*this, options_.callback_port, std::move(invoking_window));
    if (!listener) {
      oauth_server_running_ = false;
      log::error(kLogTarget, "failed to bind OAuth callback server",
                 {log::text("error", listener.error().message), log::text("addr", addr)});
      return base::fail("Couldn't start the sign-in listener on " + addr + ": " + listener.error().message);
    }
    std::lock_guard guard(listener_mutex_);
    listener_ = std::move(*listener);
  }
  std::uint16_t port = options_.callback_port;
  {
    std::lock_guard guard(listener_mutex_);
    if (listener_) port = listener_->port();
  }
  return OAuthStartInfo{port, state, std::string(config::kDeepLinkScheme)};
}

namespace {

bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool Auth::oauth_state_matches(const std::optional<std::string>& received) {
  if (!received) return false;
  std::lock_guard guard(oauth_mutex_);
  return !pending_oauth_state_.value.empty() &&
         clock_.steady_now() - pending_oauth_state_.issued < options_.oauth_state_lifetime &&
         same_bytes(pending_oauth_state_.value, *received);
}

bool Auth::oauth_state_take(const std::optional<std::string>& received) {
  if (!received) return false;
  std::lock_guard guard(oauth_mutex_);
  if (pending_oauth_state_.value.empty() ||
      clock_.steady_now() - pending_oauth_state_.issued >= options_.oauth_state_lifetime ||
      !same_bytes(pending_oauth_state_.value, *received)) {
    return false;
  }
  pending_oauth_state_ = {};
  return true;
}

void Auth::activate_vault_in_background(std::string token, ActivationLog msgs) {
  tasks_([this, token = std::move(token), msgs] {
    auto user_id = vault::jwt_subject_claim(token);
    if (!user_id) {
      log::error(msgs.target, msgs.no_subject);
      return;
    }
    if (!msgs.started.empty()) log::info(msgs.target, msgs.started, {log::text("user_id_hash", *user_id)});
    if (msgs.timed_out.empty()) {
      if (auto done = vault_->activate(*user_id); !done) {
        log::error(msgs.target, msgs.failed, {log::text("error", done.error().chain())});
      } else if (!msgs.completed.empty()) {
        log::info(msgs.target, msgs.completed, {log::text("user_id_hash", *user_id)});
      }
      return;
    }
    // The mount runs as its own task; past the time limit it is abandoned (its outcome ignored).
    struct Outcome {
      std::mutex mutex;
      bool finished = false;
      base::Status result;
      base::Wakeup wakeup;
    };
    auto outcome = std::make_shared<Outcome>();
    tasks_([vault = vault_, id = *user_id, outcome] {
      auto result = vault->activate(id);
      {
        std::lock_guard guard(outcome->mutex);
        outcome->finished = true;
        outcome->result = std::move(result);
      }
      outcome->wakeup.notify();
    });
    const auto deadline = clock_.steady_now() + options_.activation_timeout;
    for (;;) {
      {
        std::lock_guard guard(outcome->mutex);
        if (outcome->finished) break;
      }
      const auto left = deadline - clock_.steady_now();
      if (left <= base::Nanos::zero() || clock_.wait_for(outcome->wakeup, left) == base::WaitResult::TimedOut) {
        std::lock_guard guard(outcome->mutex);
        if (outcome->finished) break;
        log::error(msgs.target, msgs.timed_out, {log::text("user_id_hash", *user_id)});
        return;
      }
    }
    std::lock_guard guard(outcome->mutex);
    if (!outcome->result) {
      log::error(msgs.target, msgs.failed, {log::text("error", outcome->result.error().chain())});
    } else {
      log::info(msgs.target, msgs.completed, {log::text("user_id_hash", *user_id)});
    }
  });
}

}  // namespace vantlecor::auth
