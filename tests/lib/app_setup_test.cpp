#include <gtest/gtest.h>
#include <future>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "base/task_set.h"
#include "contacts/device_id.h"
#include "detector/runner.h"
#include "inbound/audit_log.h"
#include "inbound/pipeline.h"
#include "inference/lazy.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"
#include "lib/app_handle_slots.h"
#include "lib/app_setup.h"
#include "lib/embedding_prewarm.h"
#include "lib/run_events.h"
#include "lib/setup_record.h"
#include "lib/tray/tray.h"
#include "platform/power.h"
#include "shell/auxiliary_windows.h"
#include "shell/headless_shell.h"
#include "shell/main_window.h"
#include "support/fake_mcp_server.h"
#include "support/fake_power.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/temp_dir.h"
#include "support/test_jwt.h"
#include "tier_limit/tier_limit.h"
#include "vad/lazy.h"
#include "vault/lifecycle/hud_position_cache.h"
#include "vault/lifecycle/services.h"
#include "vault/registry.h"
#include "vault/secrets.h"
#include "vault/token_subject.h"

namespace vantlecor::lib {
namespace {

struct Pages final : shell::PageHost {
  std::vector<std::string> opened;
  std::string open_page(std::string_view label, std::string_view) override {
    opened.emplace_back(label);
    return std::string(label);
  }
  void close_page(std::string_view) override {}
  void push_event(std::string_view label, std::string_view event, const std::string& payload) override {
    if (label == "main") events.push_back(std::string(event) + " " + payload);
  }
  std::vector<std::string> events;  // the main window's
};

// Records the users whose vault it was asked to mount.
struct RecordingVault final : auth::VaultActivator {
  std::mutex mutex;
  std::vector<std::string> mounted;
  bool fails = false;
  base::Status activate(const std::string& user_id) override {
    std::lock_guard lock(mutex);
    if (fails) return base::fail("vault disappeared immediately after mount");
    mounted.push_back(user_id);
    return {};
  }
  void deactivate() override {}
};

class AppSetup : public ::testing::Test {
 public:
  // The loops set-up started run on this fixture's clock, which goes before the store.
  ~AppSetup() override {
    if (auto tasks = state.get<base::TaskSet>()) tasks->join_all();
    if (auto loops = state.get<MaintenanceLoops>()) {
      loops->backfill.stop();
      loops->retention.stop();
    }
  }
  void SetUp() override {
    ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html", .visible = true, .focus = true}));
  }
  SetupOptions options() {
    SetupOptions o;
    o.credential_store = store;
    o.vault = vault;
    o.clock = &clock;
    o.spawn = [this](std::move_only_function<void()> task) { spawned.push_back(std::move(task)); };
    o.auth.default_base_url = "http://127.0.0.1:9";
    o.data_root = [this]() -> base::Result<std::filesystem::path> { return data.path() / "VantlecorDesktop"; };
    o.device_ids = &device_ids;
    o.handle_slots = &slots;
    o.models_dir = [this] { return data.path() / "models"; };
    return o;
  }
  void store_session(const std::string& subject, std::int64_t exp) {
    store->put(vault::kCredentialService, auth::kEmailEntry, platform::secret_from_text("u@example.org"));
    store->put(vault::kCredentialService, auth::auth_jwt_key("u@example.org"),
               platform::secret_from_text(test::test_jwt(subject, exp)));
  }
  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  }

  test::LogCapture logs;
  Pages pages;
  shell::HeadlessShell shell{pages};
  base::StateStore state;
  std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>();
  std::shared_ptr<RecordingVault> vault = std::make_shared<RecordingVault>();
  base::ManualClock clock{std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000))};
  std::vector<std::move_only_function<void()>> spawned;
  test::TempDir data;
  contacts::DeviceIdCache device_ids;
  AppHandleSlots slots;
};

// No model files: the pre-warm ends without a word.
struct AbsentEmbeddingModel final : embedding::TextEmbedder {
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override { return std::nullopt; }
  base::Result<std::vector<float>> query_embedding_prefix(std::string_view) override { return base::fail("absent"); }
  base::Result<std::vector<float>> embed_text_lazy(std::string_view) override { return base::fail("absent"); }
};

SetupRecordEntry record_entry(int step, std::string name, bool filled, std::vector<std::string> registered = {},
                              std::vector<std::string> spawned = {}, std::vector<std::string> started = {}) {
  return {step, std::move(name), filled, std::move(registered), std::move(spawned), std::move(started)};
}

TEST_F(AppSetup, EverythingIsInPlaceBeforeTheBootSignInWhichComesLast) {
  ASSERT_TRUE(app_setup(shell, state, options()));

  // Only the boot task was started, and it has not run: every handle and window exists first.
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_TRUE(state.get<ipc_rate_limiter::IpcRateLimiter>());
  ASSERT_TRUE(state.get<vault::VaultRegistry>());
  EXPECT_FALSE(vault::vault_active_user(*state.get<vault::VaultRegistry>()));
  EXPECT_TRUE(state.get<vault::lifecycle::DocumentIndexerSlot>());
  EXPECT_EQ(state.get<platform::CredentialStore>(), store);
  EXPECT_TRUE(state.get<auth::Auth>());
  EXPECT_EQ(state.get<auth::VaultActivator>(), vault);
  EXPECT_EQ(state.get<platform::Shell>().get(), &shell);
  EXPECT_TRUE(state.get<vault::lifecycle::HudPositionCache>());
  // The local backend's slot, nothing started, reachable by the settings command and the exit.
  ASSERT_TRUE(state.get<inference::LazyBackend>());
  EXPECT_FALSE(state.get<inference::LazyBackend>()->read().backend());
  EXPECT_FALSE(state.get<inference::LazyBackend>()->local_inference_enabled()) << "no vault mounted";
  EXPECT_TRUE(state.get<vault::lifecycle::LocalModelServer>());
  EXPECT_TRUE(state.get<ModelServerShutdown>());
  EXPECT_EQ(pages.opened.size(), 8u);
  EXPECT_TRUE(vault->mounted.empty());

  store_session("user-7", now() + 3600);
  spawned[0]();
  EXPECT_EQ(vault->mounted, std::vector<std::string>{vault::vault_user_id_for_subject("user-7")});
}

TEST_F(AppSetup, BootSignInRunsSignedOutWhenTheStoredSessionHasExpired) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  store_session("user-7", now());  // expiring this very second counts as expired
  spawned.at(0)();
  EXPECT_TRUE(vault->mounted.empty());
  EXPECT_EQ(logs.count("no valid JWT at boot — running signed-out"), 1);
}

TEST_F(AppSetup, MaintenanceLoopsWaitForTheBootSignInAndStopAtExit) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  EXPECT_TRUE(state.get<inbound::ProjectTimeAttributionSlot>());
  auto loops = state.get<MaintenanceLoops>();
  ASSERT_TRUE(loops);
  // Both wait for the boot sign-in, at most a day.
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  clock.advance(std::chrono::hours(23));
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  spawned.at(0)();  // signed out: each loop makes its first pass without a vault and sleeps again
  ASSERT_TRUE(clock.wait_for_sleepers(2));
  EXPECT_TRUE(loops->backfill.running());
  EXPECT_TRUE(loops->retention.running());
  app_on_run_event(state, {.kind = RunEventKind::ExitRequested}, {.clock = &clock});
  EXPECT_FALSE(loops->backfill.running());
  EXPECT_FALSE(loops->retention.running());
}

// The boot sign-in mounts on a pool thread nothing joins: the exit waits for it, and gives up
// with a warning on one that never ends.
TEST_F(AppSetup, TheExitWaitsForTheBootSignInBeforeItEnds) {
  for (const bool boot_ends : {true, false}) {
    SCOPED_TRACE(boot_ends);
    base::StateStore run;
    ASSERT_TRUE(app_setup(shell, run, options()));
    auto exit = std::async(std::launch::async,
                           [&] { app_on_run_event(run, {.kind = RunEventKind::ExitRequested}, {.clock = &clock}); });
    ASSERT_TRUE(clock.wait_for_sleepers(4));  // the two maintenance loops, the power watch and the exit
    EXPECT_EQ(exit.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    if (boot_ends) {
      spawned.back()();
    } else {
      clock.advance(std::chrono::seconds(15));
    }
    exit.get();
    EXPECT_EQ(logs.count("start-up sign-in still running on exit"), boot_ends ? 0u : 1u);
  }
}

TEST_F(AppSetup, StartingOnBatteryTheFlagIsSetFromSetUpAndTheWatcherKeepsItCurrent) {
  auto source = std::make_shared<test::FakePowerSource>(platform::PowerStatus{true, false, 40});
  SetupOptions o = options();
  o.power_source = source;
  ASSERT_TRUE(app_setup(shell, state, std::move(o)));
  auto power = state.get<platform::PowerState>();
  ASSERT_TRUE(power);
  EXPECT_TRUE(platform::is_on_battery());
  EXPECT_EQ(power->status(), (platform::PowerStatus{true, false, 40}));

  source->set({false, true, 41});  // plugged in: seen at a later poll, within 30 s
  const auto start = clock.steady_now();
  for (int i = 0; i < 5000 && power->on_battery(); ++i) {
    clock.advance(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_FALSE(power->on_battery());
  EXPECT_LE(clock.steady_now() - start, platform::kPowerPollInterval + std::chrono::seconds(1));
  EXPECT_FALSE(platform::is_on_battery());
  EXPECT_TRUE(power->charging());
}

TEST_F(AppSetup, AuxiliaryWindowsAreCreatedHiddenWithTheirOwnShape) {
  (void)shell.focus("main");
  ASSERT_TRUE(app_setup(shell, state, options()));
  // Every auxiliary window is a hidden, frameless overlay serving the one UI page; its shape
  // fits what it shows.
  ASSERT_EQ(shell::auxiliary_windows().size(), 7u);
  for (const auto& aux : shell::auxiliary_windows()) {
    const std::string& label = aux.options.label;
    SCOPED_TRACE(label);
    auto w = shell.window(label);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.url, "/index.html");
    EXPECT_FALSE(w->title.empty());
    EXPECT_FALSE(w->visible);
    EXPECT_FALSE(w->focused);
    EXPECT_FALSE(w->options.decorations);
    EXPECT_TRUE(w->options.always_on_top);
    EXPECT_TRUE(w->options.skip_taskbar);
    EXPECT_GT(w->width, 0);
    EXPECT_GT(w->height, 0);
    EXPECT_LE(w->options.min_width, w->width);
    EXPECT_LE(w->options.min_height, w->height);
    // A see-through window draws no shadow (it would outline nothing), and only a see-through
    // window lets the mouse through.
    if (w->options.transparent) {
      EXPECT_FALSE(w->options.shadow);
    }
    if (w->ignores_cursor) {
      EXPECT_TRUE(w->options.transparent);
    }
    EXPECT_EQ(w->ignores_cursor, label == "compose-caret");
    EXPECT_EQ(w->options.resizable, label == "sidekick-panel");
  }
  // The pages that paint a see-through surface get see-through windows.
  for (const char* label : {"dictate-hud", "compose-caret", "launcher-dock"}) {
    EXPECT_TRUE(shell.window(label)->options.transparent) << label;
  }
  EXPECT_EQ(std::pair(shell.window("suggestion-toast")->x, shell.window("suggestion-toast")->y), std::pair(1500, 16));
  EXPECT_TRUE(shell.window("main")->focused);  // the focus stays where it was

  // A second run of a creator leaves the existing window unchanged.
  ASSERT_TRUE(shell.set_title("dictate-hud", "changed"));
  ASSERT_TRUE(shell::ensure_auxiliary_window(shell, shell::auxiliary_windows()[2], {}));
  EXPECT_EQ(shell.window("dictate-hud")->title, "changed");
}

TEST_F(AppSetup, ExtraWindowsAreHiddenAndTheirLabelsMustBeSafeFileNames) {
  SetupOptions o = options();
  o.extra_windows = {"meeting-hud", "../escape", "dictate-hud"};
  ASSERT_TRUE(app_setup(shell, state, std::move(o)));
  ASSERT_TRUE(shell.window("meeting-hud"));
  EXPECT_FALSE(shell.window("meeting-hud")->visible);
  EXPECT_FALSE(shell.window("../escape"));
  EXPECT_EQ(logs.count("failed to create extra window"), 1);
  EXPECT_EQ(pages.opened.size(), 9u);  // main, the seven, meeting-hud
}

TEST_F(AppSetup, LinksReportedByTheShellReachTheSignInCallback) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  shell.trigger(kDeepLinkEvent, nlohmann::json::array({"vantlecor://callback?token=secret&state=forged"}));
  EXPECT_EQ(logs.count("deep-link OAuth callback CSRF state mismatch — rejecting"), 1);
  for (const auto& e : logs.events()) {
    for (const auto& [name, value] : e.fields) EXPECT_EQ(value.find("secret"), std::string::npos) << e.message;
  }
  EXPECT_TRUE(vault->mounted.empty());
}

TEST_F(AppSetup, TheInboundPipelinesQuotaMarksReachTheWindowsAndTheTray) {
  tier_limit::TierLimits limits(clock);
  auto o = options();
  o.tier_limits = &limits;
  ASSERT_TRUE(app_setup(shell, state, std::move(o)));
  const auto pipeline = state.get<inbound::InboundPipeline>();
  ASSERT_TRUE(pipeline && pipeline->quota.reached && pipeline->quota.cleared);

  pipeline->quota.reached("ScreenExtraction");
  EXPECT_EQ(pages.events, std::vector<std::string>{R"(tier-limit-reached {"metric":"ScreenExtraction"})"});
  EXPECT_EQ(shell.tray()->tooltip, "Vantlecor Desktop — cloud limit reached");
  pipeline->quota.cleared("ScreenExtraction");
  EXPECT_EQ(pages.events.back(), R"(tier-limit-cleared {"metric":"ScreenExtraction"})");
  EXPECT_EQ(shell.tray()->tooltip, "Vantlecor Desktop");
}

// One registry behind the three interfaces its callers know, one runner, and one pending slot
// shared by the runner and the actionable-item suggestions.
TEST_F(AppSetup, TheDetectorsServeTheirCallersWithOneRegistryAndOnePendingSlot) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  const auto registry = state.get<detector::DetectorRegistry>();
  const auto runner = state.get<detector::DetectorRunner>();
  ASSERT_TRUE(registry && runner);
  EXPECT_EQ(state.get<vault::lifecycle::DetectorRegistry>().get(), registry.get());
  EXPECT_EQ(state.get<inbound::DetectorPrefilter>().get(), registry.get());
  EXPECT_EQ(state.get<capture_loop::DetectorRunner>().get(), runner.get());
  EXPECT_EQ(&runner->registry(), registry.get());
  EXPECT_EQ(state.get<inbound::PendingSuggestionSlot>().get(), &runner->pending());
  EXPECT_TRUE(state.get<inbound::SuggestionSurface>());
  EXPECT_TRUE(state.get<inbound::InboundPipeline>()->handles.detectors);
}

TEST_F(AppSetup, MissingPartsFailSetUpWithTheFatalText) {
  SetupOptions o = options();
  o.credential_store = nullptr;
  auto done = app_setup(shell, state, std::move(o));
  ASSERT_FALSE(done);
  EXPECT_EQ(setup_failure_text(done.error()),
            "Failed to setup app: error encountered during setup hook: set-up needs a clock, a task runner and a "
            "credential store");
  EXPECT_FALSE(state.get<vault::VaultRegistry>());
}

TEST_F(AppSetup, StepsRunInTheirOrderAndTheRecordMatchesTheTable) {
  SetupOptions o = options();
  o.mcp_server = std::make_shared<test::FakeMcpServer>();
  o.embedding_model = std::make_shared<AbsentEmbeddingModel>();
  ASSERT_TRUE(app_setup(shell, state, std::move(o)));

  auto record = state.get<SetupRecord>();
  ASSERT_TRUE(record);
  const std::vector<SetupRecordEntry> expected = {
      record_entry(0, "program handles", true,
                   {"Shell", "CredentialStore", "FocusSessionCleanup", "VaultActivator", "Auth"}),
      record_entry(1, "tray", true, {"TrayState"}),
      record_entry(2, "uninstall beacon", true),
      record_entry(3, "application handle slots", true, {"INFERENCE_APP_HANDLE", "DELIVERY_APP_HANDLE"}),
      record_entry(4, "sign-in rate limiter and MCP server handle", true,
                   {"SignInRateLimiter", "McpServerHandle", "CloudFeedAccess"}),
      record_entry(5, "power status", true, {"PowerState"}, {}, {"power-watch", "efficiency-mode"}),
      record_entry(6, "main window ready and paint watchdog", true, {"MainWindowReady"}, {}, {"paint-watchdog"}),
      record_entry(7, "vault registry and document indexer slot", true, {"VaultRegistry", "DocumentIndexerSlot"}),
      record_entry(8, "deep-link listener", true, {"deep-link://new-url"}),
      record_entry(9, "embedding model and pre-warm", true, {"LazyEmbeddingModel"}, {}, {"embed-prewarm"}),
      record_entry(10, "voice-activity model", true, {"LazyVad"}, {}, {"vad-prewarm"}),
      record_entry(11, "recording, dictation and HUD state", true, {"LazyBackend", "HudPositionCache"}),
      record_entry(12, "keyboard hook and global shortcuts", false),
      record_entry(13, "detectors", true, {"DetectorRegistry", "runner", "PendingSuggestionSlot"}),
      record_entry(14, "classifier, fetch loops and scheduler", true, {"SchedulerHandle"}, {},
                   {"classifier", "scheduler"}),
      record_entry(15, "notice and briefing state", false),
      record_entry(16, "auxiliary windows", true),
      record_entry(17, "capture channel", true, {"InboundPipeline"}),
      record_entry(18, "background loops", true, {"ProjectTimeAttributionSlot", "MaintenanceLoops"}, {},
                   {"maint-backfill", "retention-sweep", "contact-maint"}),
      record_entry(19, "extraction workers and activity loop", true, {"TripleExtractionWorker"}, {},
                   {"triple-worker", "note-extractor"}),
      record_entry(20, "sign-in at boot", true, {"BootSignIn"}, {"boot_sign_in"}),
      record_entry(21, "return", false),
  };
  EXPECT_EQ(record->entries(), expected);
  ASSERT_TRUE(state.get<vad::LazyVad>());
  EXPECT_EQ(state.get<vad::LazyVad>()->model_path, data.path() / "models" / "whisper" / "silero_vad.onnx");
  EXPECT_EQ(record->to_json()[20]["spawned"], nlohmann::json::array({"boot_sign_in"}));
  ASSERT_EQ(spawned.size(), 1u);  // the boot task, the only spawn, from the last step that does anything

  // The slots hold this run's handle and keep it through a second set-up.
  ASSERT_TRUE(slots.inference.get());
  EXPECT_EQ(slots.inference.get()->state, &state);
  base::StateStore other_state;
  ASSERT_TRUE(app_setup(shell, other_state, options()));
  EXPECT_EQ(slots.delivery.get()->state, &state);
  other_state.get<base::TaskSet>()->join_all();
  other_state.get<MaintenanceLoops>()->backfill.stop();
}

base::Status setup_test_fails(SetupContext&) { return base::fail("no tray icon"); }
base::Status setup_test_marks(SetupContext& c) {
  c.note_registered("marker");
  return {};
}

TEST_F(AppSetup, OnlyAStepThatMayFailEndsSetUpAndNothingAfterItRuns) {
  std::vector<SetupStep> steps(setup_table().begin(), setup_table().end());
  steps[5].run = setup_test_fails;  // power status: may not fail set-up
  steps[6].run = setup_test_marks;
  SetupOptions o = options();
  base::TaskSet tasks;
  SetupRecord record;
  SetupContext context{.shell = shell, .state = state, .options = o, .record = record, .tasks = tasks};
  ASSERT_TRUE(run_setup_steps(steps, context));
  EXPECT_EQ(logs.count("set-up step failed"), 1);
  EXPECT_EQ(record.entries()[6].registered, std::vector<std::string>{"marker"});
  EXPECT_EQ(record.entries().size(), 22u);
  tasks.join_all();
  state.get<MaintenanceLoops>()->backfill.stop();

  // The tray may fail set-up: its error ends it at once.
  steps[1].run = setup_test_fails;
  const std::size_t spawned_before = spawned.size();
  base::StateStore fresh;
  SetupRecord failed_record;
  SetupContext failing{.shell = shell, .state = fresh, .options = o, .record = failed_record, .tasks = tasks};
  auto done = run_setup_steps(steps, failing);
  ASSERT_FALSE(done);
  EXPECT_EQ(setup_failure_text(done.error()), "Failed to setup app: error encountered during setup hook: no tray icon");
  ASSERT_EQ(failed_record.entries().size(), 2u);
  EXPECT_EQ(failed_record.entries().back().name, "tray");
  EXPECT_FALSE(fresh.get<vault::VaultRegistry>());
  EXPECT_EQ(spawned.size(), spawned_before);
  EXPECT_FALSE(test::read_file(data.path() / "VantlecorDesktop" / "uninstall-beacon.json").empty());  // first run's
}

TEST_F(AppSetup, ATrayThatCannotBeBuiltEndsSetUpBeforeAnythingElse) {
  shell.inject_faults({.tray_create = true});
  auto done = app_setup(shell, state, options());
  ASSERT_FALSE(done);
  EXPECT_EQ(setup_failure_text(done.error()),
            "Failed to setup app: error encountered during setup hook: the tray icon could not be built");
  EXPECT_FALSE(state.get<tray::TrayState>());
  EXPECT_FALSE(state.get<shell::MainWindowReady>());
  EXPECT_FALSE(state.get<vault::VaultRegistry>());
  EXPECT_TRUE(state.get<base::TaskSet>()->names().empty());
  EXPECT_TRUE(spawned.empty());
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(state.get<SetupRecord>()->entries().back().name, "tray");
}

TEST_F(AppSetup, EveryStartWritesTheSameBeaconWithTheStoredDeviceId) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  const auto file = data.path() / "VantlecorDesktop" / "uninstall-beacon.json";
  const std::string first = test::read_file(file);
  auto stored = store->peek(vault::kCredentialService, "device-id");
  ASSERT_TRUE(stored);
  EXPECT_EQ(first, "{\n  \"device_id\": \"" + platform::secret_to_text(*stored) +
                       "\",\n  \"api_base\": \"https://api.vantlecor.app\"\n}");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A later start in another process: the stored id, the same bytes.
  contacts::DeviceIdCache next_process;
  SetupOptions o = options();
  o.device_ids = &next_process;
  base::StateStore again;
  ASSERT_TRUE(app_setup(shell, again, std::move(o)));
  EXPECT_EQ(test::read_file(file), first);
  again.get<base::TaskSet>()->join_all();
  again.get<MaintenanceLoops>()->backfill.stop();
}

TEST_F(AppSetup, ABeaconThatCannotBeWrittenIsLoggedAndSetUpGoesOn) {
  struct Case {
    const char* name;
    std::function<void(SetupOptions&)> arrange;
    std::string error;
  };
  const auto beacon = data.path() / "VantlecorDesktop" / "uninstall-beacon.json";
  contacts::DeviceIdCache other_process;
  const Case cases[] = {
      {"read-only beacon",
       [&](SetupOptions&) {
         test::write_file(beacon, "{}");
         std::filesystem::permissions(beacon, std::filesystem::perms::owner_read);
       },
       "failed to write uninstall beacon at " + beacon.string()},
      {"no credential store",
       [&](SetupOptions& o) {
         o.credential_store = platform::make_unavailable_credential_store("no bus");
         o.device_ids = &other_process;
       },
       "device id unavailable for uninstall beacon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    SetupOptions o = options();
    c.arrange(o);
    base::StateStore run;
    ASSERT_TRUE(app_setup(shell, run, std::move(o)));
    auto warn = logs.find("failed to write uninstall beacon");
    ASSERT_TRUE(warn);
    EXPECT_EQ(warn->level, log::Level::Warn);
    EXPECT_EQ(warn->target, "uninstall_beacon");
    EXPECT_EQ(warn->fields.at("error"), c.error);
    EXPECT_TRUE(run.get<vault::VaultRegistry>());  // later steps ran
    run.get<base::TaskSet>()->join_all();
    run.get<MaintenanceLoops>()->backfill.stop();
  }
}

TEST_F(AppSetup, StepNineConfiguresTheLazyEmbeddingModelOverTheModelsFolderWithoutLoadingIt) {
  ASSERT_TRUE(app_setup(shell, state, options()));
  auto model = std::dynamic_pointer_cast<embedding::LazyEmbeddingModel>(state.get<embedding::TextEmbedder>());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->model_path(), data.path() / "models" / "embed" / "model.onnx");
  const auto line = logs.find("embedding model configured (lazy — will load on first use)");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, log::Level::Info);
  EXPECT_EQ(line->fields.at("model_path"), model->model_path().string());
  // Without the files the pre-warm ends without a word and nothing is loaded.
  state.get<base::TaskSet>()->join_all();
  EXPECT_EQ(logs.count("loading embedding model on demand"), 0);
  EXPECT_FALSE(model->embedding_files_ready());
}

TEST_F(AppSetup, OnlyTheBootSignInStartsTheMcpServerAfterAMount) {
  auto server = std::make_shared<test::FakeMcpServer>();
  SetupOptions o = options();
  o.mcp_server = server;
  ASSERT_TRUE(app_setup(shell, state, std::move(o)));
  auto tasks = state.get<base::TaskSet>();

  vault->fails = true;  // a failed activation starts nothing
  store_session("user-7", now() + 3600);
  spawned.at(0)();
  EXPECT_EQ(tasks->names(),
            (std::vector<std::string>{"power-watch", "efficiency-mode", "paint-watchdog", "embed-prewarm",
                                      "vad-prewarm", "classifier", "scheduler", "capture-sink", "fg-pump", "capture-loop",
                                      "contact-maint", "note-extractor"}));

  vault->fails = false;
  spawned.at(0)();
  spawned.at(0)();  // a second mount in the run starts no second task
  EXPECT_EQ(tasks->names(),
            (std::vector<std::string>{"power-watch", "efficiency-mode", "paint-watchdog", "embed-prewarm",
                                      "vad-prewarm", "classifier", "scheduler", "capture-sink", "fg-pump", "capture-loop",
                                      "contact-maint", "note-extractor", "mcp-start"}));
  EXPECT_TRUE(server->binds().empty());  // the recording vault mounted nothing: the start ended quietly
}

}  // namespace
}  // namespace vantlecor::lib
