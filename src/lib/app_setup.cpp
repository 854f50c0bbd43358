#include "lib/app_setup.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/app_vault.h"
#include "base/log.h"
#include "base/thread_pool.h"
#include "config/cloud_address.h"
#include "inbound/audit_log.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"
#include "lib/boot_sign_in.h"
#include "lib/deep_link.h"
#include "lib/log_target.h"
#include "lib/run_events.h"
#include "platform/autostart.h"
#include "platform/folder_opener.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_folder_opener.h"
#include "platform/paths.h"
#include "shell/app_config.h"
#include "shell/auxiliary_windows.h"
#include "storage/maintenance_backfill.h"
#include "vault/lifecycle/hud_position_cache.h"
#include "vault/lifecycle/services.h"
#include "vault/registry.h"

namespace vantlecor::lib {

namespace {

// What sign-in needs of the windows, carried out by the shell.
class ShellForAuth final : public auth::AuthShell {
 public:
  explicit ShellForAuth(platform::Shell& shell) : shell_(shell) {}
  bool has_window(std::string_view label) override { return shell_.window(label).has_value(); }
  void surface_window(std::string_view label) override { shell_.surface(label); }
  void emit(std::string_view event, const nlohmann::json& payload) override { shell_.emit(event, payload); }

 private:
  platform::Shell& shell_;
};

// Waits for the start-up sign-in to end (at most a day); false when stopped first.
bool wait_for_boot_sign_in(base::Clock& clock, base::Wakeup& signed_in, std::stop_token stop) {
  return clock.wait_for(signed_in, std::chrono::hours(24), std::move(stop)) != base::WaitResult::Stopped;
}

}  // namespace

SetupOptions default_setup_options() {
  SetupOptions options;
  if (auto root = platform::app_data_dir()) {
    options.credential_store = platform::open_credential_store(*root);
  } else {
    log::warn(kTarget, "no data folder for the credential store", {log::text("error", root.error().chain())});
    options.credential_store = platform::make_unavailable_credential_store(root.error().chain());
  }
  if (auto dir = platform::linux_backend::XdgAutostart::default_dir()) {
    options.autostart = std::make_shared<platform::linux_backend::XdgAutostart>(*dir, std::string(shell::kPackageName),
                                                                                std::string(shell::kProductName));
  }
  options.folder_opener = std::make_shared<platform::linux_backend::XdgFolderOpener>();
  static base::RealClock clock;
  options.clock = &clock;
  options.spawn = [](std::move_only_function<void()> task) { base::blocking_pool().post(std::move(task)); };
  options.auth.default_base_url = std::string(config::kDefaultApiBaseUrl);
  options.auth.resolve_base_url = [](std::string_view requested) { return config::api_base_url(requested); };
  return options;
}

std::string setup_failure_text(const base::Error& error) {
  return fmt::format("Failed to setup app: error encountered during setup hook: {}", error.chain());
}

base::Status app_setup(platform::Shell& shell, base::StateStore& state, SetupOptions options) {
  if (options.clock == nullptr || !options.spawn || !options.credential_store) {
    return base::fail("set-up needs a clock, a task runner and a credential store");
  }

  // Shared handles, in the order later steps rely on them. The shell outlives every command
  // (it is the program's run), so the store holds it without owning it.
  state.manage(std::shared_ptr<platform::Shell>(&shell, [](platform::Shell*) {}));
  state.manage(std::make_shared<ipc_rate_limiter::IpcRateLimiter>(*options.clock));
  auto registry = std::make_shared<vault::VaultRegistry>();
  state.manage(registry);
  state.manage(std::make_shared<vault::lifecycle::DocumentIndexerSlot>());
  state.manage<platform::CredentialStore>(options.credential_store);
  if (options.autostart) state.manage<platform::Autostart>(options.autostart);
  if (options.folder_opener) state.manage<platform::FolderOpener>(options.folder_opener);

  std::shared_ptr<auth::VaultActivator> vault = options.vault;
  if (!vault) vault = std::make_shared<auth::AppVaultActivator>(state);
  state.manage<auth::VaultActivator>(vault);
  auto auth =
      std::make_shared<auth::Auth>(options.credential_store, *options.clock, vault,
                                   std::make_shared<ShellForAuth>(shell), options.spawn, std::move(options.auth));
  state.manage(auth);

  // Links the shell reports; a link that started the program arrives here too.
  shell.listen(kDeepLinkEvent, [auth](const nlohmann::json& links) { handle_deep_link_event(*auth, links); });

  state.manage(std::make_shared<vault::lifecycle::HudPositionCache>());
  state.manage<vault::lifecycle::FocusSessionCleanup>(
      std::make_shared<vault::lifecycle::StoredFocusSessionCleanup>(*options.clock));
  // Both loops make their first pass once the start-up sign-in is over, so that a stored
  // session's vault is looked after at start and not only a cycle later.
  auto backfill_gate = std::make_shared<base::Wakeup>();
  auto retention_gate = std::make_shared<base::Wakeup>();
  auto loops = std::make_shared<MaintenanceLoops>();
  loops->backfill =
      base::OwnedTask("maint-backfill", [registry, clock = options.clock, backfill_gate](std::stop_token stop) {
        if (!wait_for_boot_sign_in(*clock, *backfill_gate, stop)) return;
        storage::maintenance_backfill_loop([&registry] { return vault::vault_storage(*registry); }, *clock, stop);
      });
  auto attribution = std::make_shared<inbound::ProjectTimeAttributionSlot>();
  state.manage(attribution);
  inbound::RetentionSweepSteps retention{
      .storage = [registry] { return vault::vault_storage(*registry); },
      .attribution = [attribution] { return inbound::attribution_handle(*attribution); },
      .screenshot_step = {},  // filled by the screenshot subsystem
  };
  loops->retention = base::OwnedTask("retention-sweep", [retention = std::move(retention), clock = options.clock,
                                                         retention_gate](std::stop_token stop) {
    if (!wait_for_boot_sign_in(*clock, *retention_gate, stop)) return;
    inbound::retention_sweep_loop(retention, *clock, stop);
  });
  state.manage(loops);

  shell::create_auxiliary_windows(shell);
  for (const std::string& label : options.extra_windows) {
    if (auto created = shell::create_extra_hidden_window(shell, label); !created) {
      log::warn(kTarget, "failed to create extra window", {log::text("error", created.error().chain())});
    }
  }

  // Last: everything a mounted vault relies on exists before one can be mounted.
  options.spawn([auth, vault, backfill_gate, retention_gate] {
    boot_sign_in(*auth, *vault, {});
    backfill_gate->notify();
    retention_gate->notify();
  });
  return {};
}

}  // namespace vantlecor::lib
