#include "lib/close_handler.h"

#include "base/log.h"
#include "base/state_store.h"
#include "lib/log_target.h"
#include "vault/registry.h"
#include "vault/settings_commit.h"

namespace vantlecor::lib {

namespace {

// The commit is left without saving when the record needs no change.
constexpr std::string_view kCloseUnchanged = "close_unchanged";

enum class CloseOutcome { Quit, AlreadyShown, Saved };

}  // namespace

bool handle_close_requested(platform::Shell& shell, std::string_view label, platform::WindowEvent event,
                            const std::function<void()>& start_task) {
  if (event != platform::WindowEvent::CloseRequested) return false;
  (void)shell.hide(label);  // a window that cannot hide stays as it is
  start_task();
  return true;
}

void close_requested_task(AppHandle app) {
  auto registry = app.state->get<vault::VaultRegistry>();
  if (!registry) {
    log::debug(kTarget, "close handler: no vault registry — leaving window hidden");
    return;
  }
  auto vault = vault::vault_active_snapshot(*registry);
  if (!vault) {
    log::debug(kTarget, "close handler: no signed-in vault — leaving window hidden");
    return;
  }
  CloseOutcome outcome = CloseOutcome::AlreadyShown;
  auto committed =
      vault::config_commit(*app.state, *vault, [&](const config::Config& live) -> base::Result<config::Config> {
        if (live.quit_on_close) {
          outcome = CloseOutcome::Quit;
          return base::fail("quit on close", kCloseUnchanged);
        }
        if (live.close_to_tray_hint_shown) return base::fail("already shown", kCloseUnchanged);
        if (auto shown = app.shell->notify({std::string(kCloseHintTitle), std::string(kCloseHintBody)}); !shown) {
          log::warn(kTarget, "close handler: failed to show first-time tray toast",
                    {log::text("error", shown.error().chain())});
        }
        outcome = CloseOutcome::Saved;
        config::Config next = live;
        next.close_to_tray_hint_shown = true;
        return next;
      });
  if (outcome == CloseOutcome::Quit) {
    log::info(kTarget, "close handler: quit_on_close=true, exiting app");
    app.shell->request_exit(0);
    return;
  }
  if (!committed && !committed.error().is(kCloseUnchanged)) {
    log::warn(kTarget, "close handler: failed to persist close_to_tray_hint_shown",
              {log::text("error", committed.error().chain())});
  }
}

}  // namespace vantlecor::lib
