#include "auth/session_vault.h"

#include <mutex>

#include "auth/types.h"
#include "base/log.h"
#include "vault/token_subject.h"

namespace vantlecor::auth {

SessionVault::SessionVault(std::shared_ptr<VaultActivator> vault, TaskRunner tasks, base::Clock& clock,
                           std::chrono::milliseconds activation_timeout)
    : vault_(std::move(vault)), tasks_(std::move(tasks)), clock_(clock), activation_timeout_(activation_timeout) {}

base::Status SessionVault::activate_after_sign_in(std::string_view token) {
  auto user_id = vault::jwt_subject_claim(token);
  if (!user_id) return base::fail("token has no parseable sub claim");
  if (auto activated = vault_->activate(*user_id); !activated) {
    log::error(kLogTarget, "failed to activate vault after sign-in", {log::text("error", activated.error().chain())});
  }
  return {};
}

void SessionVault::deactivate() { vault_->deactivate(); }

void SessionVault::activate_in_background(std::string token, ActivationLog msgs) {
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
    // `mutex` guards `finished` and `result`, written by the mount task, read here.
    struct Outcome {
      std::mutex mutex;
      bool finished = false;
      base::Status result;
      base::Wakeup wakeup;

      void finish(base::Status r) {
        {
          std::lock_guard guard(mutex);
          if (finished) return;
          finished = true;
          result = std::move(r);
        }
        wakeup.notify();
      }
    };
    // Owned by the mount task. A task the runner drops without running it (the pool is shutting
    // down) still finishes the outcome, so this wait never outlasts it.
    struct MountTicket {
      std::shared_ptr<Outcome> outcome;
      MountTicket(std::shared_ptr<Outcome> o) : outcome(std::move(o)) {}
      MountTicket(MountTicket&&) = default;
      ~MountTicket() {
        if (outcome) outcome->finish(base::fail("the vault mount task was dropped before it ran"));
      }
    };
    auto outcome = std::make_shared<Outcome>();
    tasks_([vault = vault_, id = *user_id, ticket = MountTicket(outcome)]() mutable {
      ticket.outcome->finish(vault->activate(id));
    });
    const auto deadline = clock_.steady_now() + activation_timeout_;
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
