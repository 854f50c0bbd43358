#include "lib/app_setup.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/loop_run.h"
#include "auth/app_vault.h"
#include "auth/auth.h"
#include "base/log.h"
#include "base/task_set.h"
#include "base/thread_pool.h"
#include "classify/worker.h"
#include "config/cloud_address.h"
#include "config/model_paths.h"
#include "contacts/device_id.h"
#include "detector/registry.h"
#include "detector/runner.h"
#include "detector/suggest.h"
#include "embedding/lazy.h"
#include "escalation/urgent.h"
#include "inbound/actionable.h"
#include "inbound/audit_log.h"
#include "inbound/chat_turns.h"
#include "inbound/pipeline.h"
#include "inbound/screen_facts.h"
#include "inference/lazy.h"
#include "inference/prompt_registry.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"
#include "lib/app_handle_slots.h"
#include "lib/boot_sign_in.h"
#include "lib/contact_maintenance.h"
#include "lib/deep_link.h"
#include "lib/embedding_prewarm.h"
#include "lib/extraction_workers.h"
#include "lib/lazy_model_server.h"
#include "lib/local_backend_source.h"
#include "lib/log_target.h"
#include "lib/mcp_server_start.h"
#include "lib/overlay/overlay.h"
#include "lib/paint_watchdog.h"
#include "lib/run_events.h"
#include "lib/scheduler_start.h"
#include "lib/screen_capture_start.h"
#include "lib/setup_record.h"
#include "lib/tray/tray.h"
#include "lib/uninstall_beacon.h"
#include "platform/autostart.h"
#include "platform/folder_opener.h"
#include "platform/linux/sysfs_power_source.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_folder_opener.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "retrieval/cloud.h"
#include "scheduler/reminder_toast.h"
#include "shell/app_config.h"
#include "shell/auxiliary_windows.h"
#include "shell/headless_shell.h"
#include "shell/icons.h"
#include "shell/main_window.h"
#include "storage/maintenance_backfill.h"
#include "tier_limit/tier_limit.h"
#include "vad/lazy.h"
#include "vault/frame_tasks.h"
#include "vault/lifecycle/hud_position_cache.h"
#include "vault/lifecycle/services.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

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
  options.auth.default_base_url = config::default_api_base_url();
  options.auth.resolve_base_url = [](std::string_view requested) { return config::cloud_call_base_url(requested); };
  options.data_root = [] { return platform::app_data_dir(); };
  options.models_dir = [] { return config::models_dir(); };
  return options;
}

std::string setup_failure_text(const base::Error& error) {
  return fmt::format("Failed to setup app: error encountered during setup hook: {}", error.chain());
}

void SetupContext::note_registered(std::string_view name) { record.registered(name); }

void SetupContext::spawn(std::string_view name, std::move_only_function<void()> task) {
  options.spawn(std::move(task));
  record.spawned(name);
}

void SetupContext::start(base::OwnedTask task) {
  record.started(task.name());
  tasks.add(std::move(task));
}

namespace {

// Step 0: the program's own handles, which later steps and the commands rely on. The shell
// outlives every command (it is the program's run), so the store holds it without owning it.
base::Status setup_program_handles(SetupContext& c) {
  c.manage("Shell", std::shared_ptr<platform::Shell>(&c.shell, [](platform::Shell*) {}));
  // The run's clock, for commands that time what they do (not one of the recorded handles).
  c.state.manage(std::shared_ptr<base::Clock>(c.options.clock, [](base::Clock*) {}));
  c.manage<platform::CredentialStore>("CredentialStore", c.options.credential_store);
  if (c.options.autostart) c.manage<platform::Autostart>("Autostart", c.options.autostart);
  if (c.options.folder_opener) c.manage<platform::FolderOpener>("FolderOpener", c.options.folder_opener);
  c.manage<vault::lifecycle::FocusSessionCleanup>(
      "FocusSessionCleanup", std::make_shared<vault::lifecycle::StoredFocusSessionCleanup>(*c.options.clock));

  c.vault = c.options.vault ? c.options.vault : std::make_shared<auth::AppVaultActivator>(c.state);
  c.manage<auth::VaultActivator>("VaultActivator", c.vault);
  c.auth =
      std::make_shared<auth::Auth>(c.options.credential_store, *c.options.clock, c.vault,
                                   std::make_shared<ShellForAuth>(c.shell), c.options.spawn, std::move(c.options.auth));
  c.manage("Auth", c.auth);
  return {};
}

// Step 1: the tray, the one step whose failure ends set-up.
base::Status setup_tray(SetupContext& c) {
  VTRY(tray::tray_create(AppHandle{&c.shell, &c.state}, *c.options.clock, c.options.spawn, shell::tray_urgent_png()));
  c.note_registered("TrayState");
  return {};
}

// Step 2: a failure is logged and set-up goes on.
base::Status setup_uninstall_beacon(SetupContext& c) {
  contacts::DeviceIdCache& ids =
      c.options.device_ids != nullptr ? *c.options.device_ids : contacts::process_device_id_cache();
  UninstallBeaconSources sources{
      .device_id = [&] { return ids.get_or_mint(*c.options.credential_store, *c.options.clock); },
      .data_root = [&]() -> base::Result<std::filesystem::path> {
        if (!c.options.data_root) return base::fail("no application data folder is known");
        return c.options.data_root();
      },
  };
  if (auto written = write_uninstall_beacon(sources); !written) {
    log::warn(kUninstallBeaconTarget, "failed to write uninstall beacon",
              {log::text("error", written.error().message)});
  }
  return {};
}

// The cloud-quota record's way to the windows and the tray of this run.
class ShellTierLimitHost final : public tier_limit::TierLimitHost {
 public:
  explicit ShellTierLimitHost(AppHandle handle) : handle_(handle) {}
  void emit_to_all(std::string_view event, const base::Json& payload) override { handle_.shell->emit(event, payload); }
  void set_cloud_limit(bool reached) override {
    auto tray = handle_.state->get<tray::TrayState>();
    if (!tray) return;
    tray->set_cloud_limit(reached);
    tray::tray_refresh_tooltip(*tray);
  }

 private:
  const AppHandle handle_;
};

// Step 3: the slots keep a value set earlier in the process.
base::Status setup_handle_slots(SetupContext& c) {
  AppHandleSlots& slots = c.options.handle_slots != nullptr ? *c.options.handle_slots : app_handle_slots();
  const AppHandle handle{&c.shell, &c.state};
  if (slots.inference.set(handle)) {
    c.note_registered("INFERENCE_APP_HANDLE");
    tier_limit::TierLimits& limits =
        c.options.tier_limits != nullptr ? *c.options.tier_limits : tier_limit::process_tier_limits();
    limits.install(std::make_shared<ShellTierLimitHost>(handle));
  }
  if (slots.delivery.set(handle)) c.note_registered("DELIVERY_APP_HANDLE");
  return {};
}

// Step 4.
base::Status setup_sign_in_and_mcp_handles(SetupContext& c) {
  c.manage("SignInRateLimiter", std::make_shared<ipc_rate_limiter::IpcRateLimiter>(*c.options.clock));
  if (c.options.mcp_server) c.manage<McpServerHandle>("McpServerHandle", c.options.mcp_server);
  // The cloud feed retrievers read the session token as stored, never refreshing it.
  auto feed = std::make_shared<retrieval::CloudFeedAccess>();
  feed->stored_jwt = [auth = c.auth] { return auth->tokens().stored_jwt(); };
  c.manage("CloudFeedAccess", std::move(feed));
  return {};
}

// Step 5: the power status is read once here, so the on-battery flag is right from the start;
// the watcher keeps it current from then on, and the efficiency loop follows it a minute later.
base::Status setup_power(SetupContext& c) {
  std::shared_ptr<platform::PowerSource> source = c.options.power_source;
  if (!source) source = std::make_shared<platform::linux_backend::SysfsPowerSource>();
  auto power = std::make_shared<platform::PowerState>(platform::initial_power_status(*source));
  c.manage("PowerState", power);
  c.start(base::OwnedTask("power-watch", [power, source, clock = c.options.clock](std::stop_token stop) {
    platform::power_watch_loop(*power, *source, *clock, std::move(stop));
  }));
  c.start(base::OwnedTask("efficiency-mode", [power, clock = c.options.clock](std::stop_token stop) {
    platform::efficiency_mode_loop(*power, *clock, std::move(stop));
  }));
  return {};
}

// Step 6: the main window is shown when its page has painted, or by the watchdog.
base::Status setup_main_window_ready(SetupContext& c) {
  auto ready = std::make_shared<shell::MainWindowReady>();
  c.manage("MainWindowReady", ready);
  // A real web view tells when the main page first shows something, which counts as its paint:
  // a hidden view never runs the page's own next-frame report.
  c.shell.listen(shell::kPaintedEvent, [&shell = c.shell, ready](const nlohmann::json& payload) {
    if (payload.value("label", "") == shell::kMainWindow) shell::main_window_ready(shell, *ready);
  });
  c.start(base::OwnedTask(
      "paint-watchdog",
      [&shell = c.shell, flag = std::shared_ptr<const std::atomic<bool>>(ready->ready),
       clock = c.options.clock](std::stop_token stop) { paint_watchdog(shell, flag, *clock, std::move(stop)); }));
  return {};
}

// Step 7.
base::Status setup_vault_registry(SetupContext& c) {
  c.registry = std::make_shared<vault::VaultRegistry>();
  c.manage("VaultRegistry", c.registry);
  c.manage("DocumentIndexerSlot", std::make_shared<vault::lifecycle::DocumentIndexerSlot>());
  return {};
}

// Step 8: links the shell reports; a link that started the program arrives here too.
base::Status setup_deep_link_listener(SetupContext& c) {
  c.shell.listen(kDeepLinkEvent,
                 [auth = c.auth](const nlohmann::json& links) { handle_deep_link_event(*auth, links); });
  c.note_registered(kDeepLinkEvent);
  return {};
}

// Step 9: loading happens on first use or in the pre-warm, never here.
base::Status setup_embedding_model(SetupContext& c) {
  std::shared_ptr<embedding::TextEmbedder> model = c.options.embedding_model;
  if (!model) {
    const config::EmbeddingConfig paths =
        c.options.models_dir ? config::models_embed_paths_in(c.options.models_dir()) : config::models_embed_paths();
    model = std::make_shared<embedding::LazyEmbeddingModel>(paths.model_path, paths.tokenizer_path, paths.enabled);
    log::info(kTarget, "embedding model configured (lazy — will load on first use)",
              {log::text("model_path", paths.model_path.string())});
  }
  c.manage<embedding::TextEmbedder>("LazyEmbeddingModel", model);
  c.start(start_embedding_prewarm(std::move(model)));
  return {};
}

// Step 10: the model loads on first use or in the pre-warm, never here.
base::Status setup_voice_activity(SetupContext& c) {
  const std::filesystem::path models = c.options.models_dir ? c.options.models_dir() : config::models_dir();
  auto vad = std::make_shared<vad::LazyVad>(models / "whisper" / "silero_vad.onnx");
  c.manage<vad::LazyVad>("LazyVad", vad);
  c.start(vad::start_vad_prewarm(vad));
  return {};
}

// Step 11, in part: the local backend's slot (nothing started) and the HUD position cache that
// vault activation fills.
base::Status setup_session_state(SetupContext& c) {
  inference::LazyBackendOptions lazy;
  lazy.read_settings =
      [registry = std::weak_ptr<vault::VaultRegistry>(c.registry)]() -> std::optional<config::InferenceConfig> {
    const auto held = registry.lock();
    const auto settings = held ? vault::vault_config(*held) : nullptr;
    if (!settings) return std::nullopt;
    return settings->read([](const config::Config& record) { return record.inference; });
  };
  lazy.clock = c.options.clock;
  auto slot = inference::LazyBackend::create(std::move(lazy));
  auto server = std::make_shared<LazyModelServer>(slot);
  c.manage("LazyBackend", std::move(slot));
  c.state.manage<vault::lifecycle::LocalModelServer>(server);
  c.state.manage<ModelServerShutdown>(server);
  c.manage("HudPositionCache", std::make_shared<vault::lifecycle::HudPositionCache>());
  return {};
}

// The scheduler's reminders go out through the detector runner.
class RunnerSuggestions final : public scheduler::DetectorSuggestions {
 public:
  explicit RunnerSuggestions(std::shared_ptr<detector::DetectorRunner> runner) : runner_(std::move(runner)) {}
  void detector_emit_suggestion(const inbound::Suggestion& suggestion) override {
    runner_->detector_emit_suggestion(suggestion);
  }

 private:
  std::shared_ptr<detector::DetectorRunner> runner_;
};

// Step 13: the detector registry, with every detector active until a vault's settings are
// applied, and the runner with the one pending-suggestion slot. The registry serves vault
// activation, the settings commit and the inbound pipeline; the runner the capture loop, the
// scheduler, the toast page and the actionable-item suggestions (its surface). No recording
// slot is registered yet, so the runner sees no recording.
base::Status setup_detectors(SetupContext& c) {
  auto registry = std::make_shared<detector::DetectorRegistry>(detector::RegistryOptions{.clock = c.options.clock});
  auto pending = std::make_shared<inbound::PendingSuggestionSlot>();
  detector::RunnerOptions options;
  options.shell = &c.shell;
  options.clock = c.options.clock;
  options.speech_model_installed = [models = c.options.models_dir] {
    return models ? config::whisper_model_installed(models()) : config::whisper_model_installed();
  };
  options.cloud_route = [vaults = c.registry, auth = c.auth] {
    return detector::toast_report_route(*vaults, [&auth] { return auth->tokens().stored_jwt(); });
  };
  options.spawn = c.options.spawn;
  auto runner = std::make_shared<detector::DetectorRunner>(registry, pending, std::move(options));
  c.manage("DetectorRegistry", registry);
  c.state.manage<vault::lifecycle::DetectorRegistry>(registry);
  c.state.manage<inbound::DetectorPrefilter>(registry);
  c.manage("runner", runner);
  c.state.manage<capture_loop::DetectorRunner>(runner);
  c.state.manage<scheduler::DetectorSuggestions>(std::make_shared<RunnerSuggestions>(runner));
  c.manage("PendingSuggestionSlot", pending);
  c.state.manage<inbound::SuggestionSurface>(std::make_shared<detector::ToastSuggestionSurface>(c.shell));
  return {};
}

// Step 17, in part: the inbound pipeline's state with its counters at zero and the quota record's
// two marks; the capture loop feeds it and the screen-as-channel report reads it.
base::Status setup_capture_channel(SetupContext& c) {
  auto pipeline = std::make_shared<inbound::InboundPipeline>();
  tier_limit::TierLimits* limits =
      c.options.tier_limits != nullptr ? c.options.tier_limits : &tier_limit::process_tier_limits();
  pipeline->quota.reached = [limits](std::string_view metric) { limits->reached(metric); };
  pipeline->quota.cleared = [limits](std::string_view metric) { limits->cleared(metric); };
  inbound::InboundHandles& handles = pipeline->handles;
  handles.clock = c.options.clock;
  handles.spawn = [](std::move_only_function<void()> work) { return base::blocking_pool().post(std::move(work)); };
  handles.vault = true;
  handles.vault_storage = [registry = c.registry] { return vault::vault_storage(*registry); };
  handles.detectors = c.state.get<inbound::DetectorPrefilter>();
  handles.contacts = c.state.get<inbound::ContactsObserver>();
  handles.speech_model_installed = [models = c.options.models_dir] {
    return models ? config::whisper_model_installed(models()) : config::whisper_model_installed();
  };
  auto actionable = std::make_shared<inbound::ActionableEnv>();
  actionable->clock = c.options.clock;
  actionable->cloud_route = [registry = c.registry,
                             auth = c.auth]() -> std::optional<std::pair<std::string, std::string>> {
    const auto cloud = mounted_cloud_settings(*registry);
    if (!cloud || !cloud->enabled) return std::nullopt;
    auto token = auth->tokens().stored_jwt();
    if (!token) return std::nullopt;
    return std::pair{cloud->api_base_url, std::move(*token)};
  };
  actionable->quota = pipeline->quota;
  actionable->local_backend = held_backend_source(c.state);
  actionable->surface = c.state.get<inbound::SuggestionSurface>();
  actionable->pending = c.state.get<inbound::PendingSuggestionSlot>();
  handles.actionable_extraction =
      [actionable = std::shared_ptr<const inbound::ActionableEnv>(actionable)](inbound::ActionableInput input) {
        inbound::run_actionable_extraction(actionable, std::move(input));
      };
  inbound::ChatTurnSteps turns;
  turns.cloud_settings = [registry = c.registry] { return mounted_cloud_settings(*registry); };
  turns.stored_jwt = [auth = c.auth] { return auth->tokens().stored_jwt(); };
  turns.storage = [registry = c.registry] { return vault::vault_storage(*registry); };
  turns.local_backend = held_backend_source(c.state);
  turns.clock = c.options.clock;
  handles.chat_turns = [turns = std::move(turns)](inbound::ChatTurnInput input) {
    inbound::run_chat_turn_extraction(input.text, input.app_name, input.window_title, input.captured_at,
                                      input.source_id, turns);
  };
  inbound::RelationshipFactSteps facts;
  facts.cloud_settings = [registry = c.registry] { return mounted_cloud_settings(*registry); };
  facts.stored_jwt = [auth = c.auth] { return auth->tokens().stored_jwt(); };
  facts.storage = [registry = c.registry] { return vault::vault_storage(*registry); };
  facts.clock = c.options.clock;
  handles.relationship_facts = [facts = std::move(facts)](std::string snippet, std::string app_name,
                                                          std::string source_id) {
    inbound::relationship_fact_branch(snippet, app_name, source_id, facts);
  };
  c.manage("InboundPipeline", std::move(pipeline));
  return {};
}

// Step 14, in part: the message classifier. Its local model comes from the backend slot of
// step 11; while local inference is off, a pass that would need it leaves its messages pending.
// The escalation cascade is found in the state store at each pass, when it is registered.
base::Status setup_classifier(SetupContext& c) {
  auto env = std::make_shared<classify::ClassifierEnv>();
  env->registry = c.registry;
  env->session_token = [auth = c.auth](std::string_view base_url) { return auth->refresher().valid_jwt(base_url); };
  env->prompts = [](std::string_view key, std::string_view base_url, const std::optional<std::string>& token,
                    std::string_view default_text) {
    return inference::process_prompt_registry().get(key, base_url, token, default_text);
  };
  env->cloud_chat = classify::program_cloud_chat();
  env->shell = &c.shell;
  env->cascade = [&state = c.state] { return state.get<escalation::EscalationCascade>(); };
  env->local_backend = classifier_backend_source(c.state);
  env->spawn = [spawn = c.options.spawn](std::function<void()> task) { spawn(std::move(task)); };
  env->clock = c.options.clock;
  c.start(base::OwnedTask("classifier",
                          [env](std::stop_token stop) { classify::classifier_worker_loop(*env, std::move(stop)); }));
  return start_scheduler(c);
}

// Step 16.
base::Status setup_windows(SetupContext& c) {
  shell::create_auxiliary_windows(c.shell, overlay::overlay_set_noactivate);
  for (const std::string& label : c.options.extra_windows) {
    if (auto created = shell::create_extra_hidden_window(c.shell, label); !created) {
      log::warn(kTarget, "failed to create extra window", {log::text("error", created.error().chain())});
    }
  }
  return {};
}

// Step 18: the background loops, in their order. The capture loop start and the storage sink
// come first once screen capture is built, then the retention sweeps; the cloud sync's
// supervisor comes last.
base::Status setup_background_loops(SetupContext& c) {
  start_screen_capture(c);
  // Both maintenance loops make their first pass once the start-up sign-in is over, so that a
  // stored session's vault is looked after at start and not only a cycle later.
  auto backfill_gate = c.boot_gate();
  auto retention_gate = c.boot_gate();
  auto loops = std::make_shared<MaintenanceLoops>();
  loops->backfill = base::OwnedTask(
      "maint-backfill", [registry = c.registry, clock = c.options.clock, backfill_gate](std::stop_token stop) {
        if (!wait_for_boot_sign_in(*clock, *backfill_gate, stop)) return;
        storage::maintenance_backfill_loop([&registry] { return vault::vault_storage(*registry); }, *clock, stop);
      });
  c.record.started(loops->backfill.name());

  auto attribution = std::make_shared<inbound::ProjectTimeAttributionSlot>();
  c.manage("ProjectTimeAttributionSlot", attribution);
  inbound::RetentionSweepSteps retention{
      .storage = [registry = c.registry] { return vault::vault_storage(*registry); },
      .attribution = [attribution] { return inbound::attribution_handle(*attribution); },
      .screenshot_step = [registry = c.registry,
                          clock = c.options.clock] { return vault::frame_retention_sweep(*registry, *clock); },
  };
  loops->retention = base::OwnedTask("retention-sweep", [retention = std::move(retention), clock = c.options.clock,
                                                         retention_gate](std::stop_token stop) {
    if (!wait_for_boot_sign_in(*clock, *retention_gate, stop)) return;
    inbound::retention_sweep_loop(retention, *clock, stop);
  });
  c.record.started(loops->retention.name());
  c.manage("MaintenanceLoops", loops);

  c.start(base::OwnedTask("contact-maint", [&state = c.state, clock = c.options.clock](std::stop_token stop) {
    contact_maintenance_loop(state, *clock, stop);
  }));
  return {};
}

// Step 20: last, so everything a mounted vault relies on exists before one can be mounted.
base::Status setup_boot_sign_in(SetupContext& c) {
  auto mcp = std::make_shared<McpServerStarter>(c.state, *c.options.clock, c.tasks);
  auto boot = std::make_shared<BootSignIn>();
  c.boot_gates.push_back(boot->ended);
  c.manage("BootSignIn", boot);
  c.spawn("boot_sign_in", [auth = c.auth, vault = c.vault, mcp, gates = std::move(c.boot_gates)] {
    boot_sign_in(*auth, *vault, [mcp] { mcp->start_once(); });
    for (const auto& gate : gates) gate->notify();
  });
  return {};
}

constexpr SetupStep kSetupSteps[] = {
    {0, "program handles", "application", false, setup_program_handles},
    {1, "tray", "tray and windows", true, setup_tray},
    {2, "uninstall beacon", "application", false, setup_uninstall_beacon},
    {3, "application handle slots", "application", false, setup_handle_slots},
    {4, "sign-in rate limiter and MCP server handle", "cloud account, MCP server", false,
     setup_sign_in_and_mcp_handles},
    {5, "power status", "hardware and power", false, setup_power},
    {6, "main window ready and paint watchdog", "tray and windows", false, setup_main_window_ready},
    {7, "vault registry and document indexer slot", "vault lifecycle", false, setup_vault_registry},
    {8, "deep-link listener", "deep links", false, setup_deep_link_listener},
    {9, "embedding model and pre-warm", "embedding model", false, setup_embedding_model},
    {10, "voice-activity model", "voice activity", false, setup_voice_activity},
    {11, "recording, dictation and HUD state", "dictation and HUDs", false, setup_session_state},
    {12, "keyboard hook and global shortcuts", "dictation", false, nullptr},
    {13, "detectors", "detectors", false, setup_detectors},
    {14, "classifier, fetch loops and scheduler", "inference and scheduler", false, setup_classifier},
    {15, "notice and briefing state", "notices and briefings", false, nullptr},
    {16, "auxiliary windows", "window shell", false, setup_windows},
    {17, "capture channel", "screen capture", false, setup_capture_channel},
    {18, "background loops", "capture, storage, contacts, sync", false, setup_background_loops},
    {19, "extraction workers and activity loop", "knowledge extraction", false, setup_extraction_workers},
    {20, "sign-in at boot", "application", false, setup_boot_sign_in},
    {21, "return", "application", false, nullptr},
};

}  // namespace

std::span<const SetupStep> setup_table() { return kSetupSteps; }

base::Status run_setup_steps(std::span<const SetupStep> steps, SetupContext& context) {
  for (const SetupStep& step : steps) {
    context.record.begin(step.number, step.name, step.run != nullptr);
    if (step.run == nullptr) continue;
    auto done = step.run(context);
    if (done) continue;
    if (step.may_fail) return done;
    log::error(kTarget, "set-up step failed",
               {log::text("step", std::string(step.name)), log::text("error", done.error().chain())});
  }
  return {};
}

base::Status app_setup(platform::Shell& shell, base::StateStore& state, SetupOptions options) {
  if (options.clock == nullptr || !options.spawn || !options.credential_store) {
    return base::fail("set-up needs a clock, a task runner and a credential store");
  }
  auto tasks = std::make_shared<base::TaskSet>();
  auto record = std::make_shared<SetupRecord>();
  state.manage(tasks);
  state.manage(record);
  // Agent runs, each on a thread of its own; the exit stops those still going.
  state.manage(std::make_shared<agent::AgentRuns>());
  SetupContext context{.shell = shell, .state = state, .options = options, .record = *record, .tasks = *tasks};
  return run_setup_steps(setup_table(), context);
}

}  // namespace vantlecor::lib
