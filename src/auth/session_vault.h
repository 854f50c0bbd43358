// Mounting the signed-in user's vault: at once after a sign-in or refresh, in the background
// with a time limit after a browser sign-in, and unmounting at sign-out.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "auth/ports.h"
#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::auth {

// Holds no state of its own beyond what it is built with (all set once, read-only after), so
// any thread may call it; the activator guards the mount itself.
class SessionVault {
 public:
  SessionVault(std::shared_ptr<VaultActivator> vault, TaskRunner tasks, base::Clock& clock,
               std::chrono::milliseconds activation_timeout);
  SessionVault(const SessionVault&) = delete;
  SessionVault& operator=(const SessionVault&) = delete;

  // Mounts the vault of the token's subject; only "token has no parseable sub claim" fails,
  // a failed mount is logged.
  base::Status activate_after_sign_in(std::string_view token);

  // The messages a background activation writes (the listener and the deep links word them
  // differently).
  struct ActivationLog {
    std::string_view no_subject;
    std::string_view started;    // empty: not logged
    std::string_view completed;  // empty: not logged
    std::string_view failed;
    std::string_view timed_out;  // empty: no time limit
    std::string_view target;
  };
  // Starts the vault activation of the token's subject as a detached task, bounded in time
  // when `log.timed_out` is set. The task uses this object: it must outlive the task runner's work.
  void activate_in_background(std::string token, ActivationLog log);

  void deactivate();

 private:
  const std::shared_ptr<VaultActivator> vault_;
  const TaskRunner tasks_;
  base::Clock& clock_;
  const std::chrono::milliseconds activation_timeout_;
};

}  // namespace vantlecor::auth
