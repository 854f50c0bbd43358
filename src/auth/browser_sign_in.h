// Browser sign-in: the pending anti-forgery state, the start command with its local callback
// listener, and what a callback that comes back does (store the session, mount the vault in
// the background, bring the invoking window forward and tell the windows).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/callback_listener.h"
#include "auth/ports.h"
#include "auth/types.h"
#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::auth {

class SessionTokens;
class SessionVault;

// Thread-safe. `oauth_mutex_` guards the pending state; `listener_mutex_` guards the listener
// handle, which is made once (`oauth_server_running_` lets one start make it) and lives until
// this object ends. The listener's thread calls back into this object; the destructor ends
// that thread before anything else goes.
class BrowserSignIn {
 public:
  BrowserSignIn(SessionTokens& tokens, SessionVault& vault, std::shared_ptr<AuthShell> shell, base::Clock& clock,
                const AuthOptions& options);
  ~BrowserSignIn();
  BrowserSignIn(const BrowserSignIn&) = delete;
  BrowserSignIn& operator=(const BrowserSignIn&) = delete;

  // A fresh state, and the listener started on the first call; later calls reuse it (and the
  // window it was started for).
  base::Result<OAuthStartInfo> start_oauth_server(std::string invoking_window);
  // True when a browser sign-in is pending, has not expired, and `received` is its state.
  bool oauth_state_matches(const std::optional<std::string>& received);
  // The same test, and on a match the state is used up.
  bool oauth_state_take(const std::optional<std::string>& received);

 private:
  struct PendingState {
    std::string value;
    base::SteadyTime issued{};
  };

  // The listener's answer to a request for `target`.
  std::optional<CallbackReply> answer_callback(std::string_view target, const std::string& window);

  SessionTokens& tokens_;
  SessionVault& vault_;
  const std::shared_ptr<AuthShell> shell_;
  base::Clock& clock_;
  const std::uint16_t callback_port_;
  const std::chrono::seconds state_lifetime_;

  std::mutex oauth_mutex_;
  PendingState pending_oauth_state_;  // guarded by oauth_mutex_
  std::atomic<bool> oauth_server_running_{false};
  std::mutex listener_mutex_;
  std::unique_ptr<CallbackListener> listener_;  // guarded by listener_mutex_
};

}  // namespace vantlecor::auth
