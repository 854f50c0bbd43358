// The settings commands driven through the command table, as a window calls them, against a
// vault whose settings file lives in a scratch data folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "auth/auth.h"
#include "base/clock.h"
#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "config/cloud_address.h"
#include "config/conversions.h"
#include "config/model_paths.h"
#include "inference/fake_server.h"
#include "inference/lazy.h"
#include "lib/lazy_model_server.h"
#include "shell/headless_shell.h"
#include "storage/vector_extension.h"
#include "support/command_call.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_jwt.h"
#include "vault/config_store.h"
#include "vault/lifecycle/gate.h"
#include "vault/lifecycle/services.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/secrets.h"
#include "vault/settings_file.h"
#include "vault/settings_handle.h"
#include "vault/token_subject.h"

namespace vantlecor::commands {
namespace {

namespace fs = std::filesystem;
using vault::lifecycle::DocumentIndexer;

const std::string kUser = "0123456789abcdef";
constexpr std::string_view kTarget = "vantlecor_desktop_lib::commands::config";
constexpr std::string_view kRestartLine = "document indexer fully restarted (walker + watcher) after config change";

struct FakeIndexer : DocumentIndexer {
  std::atomic<int> stops{0};
  void stop() override { ++stops; }
};
struct FakeStarter : vault::lifecycle::DocumentIndexerStarter {
  std::mutex mutex;
  std::vector<config::DocumentIndexerConfig> sections;
  std::shared_ptr<DocumentIndexer> start(const config::DocumentIndexerConfig& section,
                                         std::shared_ptr<storage::Storage>) override {
    std::lock_guard lock(mutex);
    sections.push_back(section);
    return std::make_shared<FakeIndexer>();
  }
  std::size_t starts() {
    std::lock_guard lock(mutex);
    return sections.size();
  }
};
struct FakeDetectors : vault::lifecycle::DetectorRegistry {
  std::atomic<int> applied{0};
  std::optional<bool> meeting_enabled;  // as the live record held it when applied
  void apply_config(vault::VaultRegistry& registry) override {
    ++applied;
    meeting_enabled =
        vault::vault_config(registry)->read([](const config::Config& c) { return c.detectors.meeting.enabled; });
  }
};
struct FakeModelServer : vault::lifecycle::LocalModelServer {
  std::promise<void> restarted;
  std::atomic<int> restarts{0};
  void restart_for_config() override {
    if (restarts++ == 0) restarted.set_value();
  }
};

using vantlecor::test::ScopedEnv;

class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_->manage(registry_);
    app_->manage<platform::CredentialStore>(store_);
    app_->manage(slot_);
    app_->manage<vault::lifecycle::DocumentIndexerStarter>(starter_);
    app_->manage<vault::lifecycle::DetectorRegistry>(detectors_);
    vault::CLOUD_AI_ENABLED = false;
    vault::LAUNCHER_DOCK_ENABLED = false;
  }
  void TearDown() override {
    std::lock_guard gate(vault::lifecycle::lifecycle_gate());
    vault::vault_unmount(*app_);
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    return vantlecor::test::call_command(app_, name, std::move(args));
  }
  std::string error_of(const Answer& a) { return vantlecor::test::answer_or_error(a); }

  // A record that survives the load repairs unchanged, with local inference off.
  static config::Config base_record() {
    config::Config c = config::config_default();
    c.inference.enabled = false;
    vault::repair_loaded_config(c);
    return c;
  }
  // Saves `record` as the vault's file and mounts it (no database: these commands never use it).
  void mount(const config::Config& record) {
    ASSERT_TRUE(vault::vault_ensure_dir(vault::vault_paths(kUser)->dir));
    ASSERT_TRUE(vault::config_save_file(*store_, kUser, record));
    registry_->install(vault::MountedVault{kUser, nullptr, std::make_shared<vault::SettingsHandle>(record), nullptr});
  }
  config::Config live() { return vault::vault_config(*registry_)->copy(); }
  // The record in the settings file, read without the load repairs.
  config::Config stored() {
    auto text = vault::read_settings_file(*store_, kUser, *vault::config_path(kUser));
    EXPECT_TRUE(text && *text);
    return config::config_from_text(**text).value();
  }
  static Json value_of(const config::Config& c) { return config::config_to_value(c).value(); }
  static std::string db_path() { return vault::vault_paths(kUser)->db.string(); }
  std::shared_ptr<FakeIndexer> running_indexer() {
    auto old = std::make_shared<FakeIndexer>();
    std::lock_guard lock(slot_->mutex);
    slot_->handle = old;
    return old;
  }
  void register_auth() {
    auth_ =
        std::make_shared<auth::Auth>(store_, clock_, nullptr, nullptr, [](std::move_only_function<void()> f) { f(); });
    app_->manage(auth_);
  }
  void store_session(const std::string& token) {
    store_->put(vault::kCredentialService, auth::kEmailEntry, platform::secret_from_text("u@example.com"));
    store_->put(vault::kCredentialService, auth::auth_jwt_key("u@example.com"), platform::secret_from_text(token));
  }

  vantlecor::test::TempDir tmp_;
  ScopedEnv data_home_{"XDG_DATA_HOME", tmp_.path().string()};
  vantlecor::test::LogCapture logs_;
  base::ManualClock clock_;
  std::shared_ptr<base::StateStore> app_ = std::make_shared<base::StateStore>();
  std::shared_ptr<vault::VaultRegistry> registry_ = std::make_shared<vault::VaultRegistry>();
  std::shared_ptr<vantlecor::test::MemoryCredentialStore> store_ =
      std::make_shared<vantlecor::test::MemoryCredentialStore>();
  std::shared_ptr<vault::lifecycle::DocumentIndexerSlot> slot_ =
      std::make_shared<vault::lifecycle::DocumentIndexerSlot>();
  std::shared_ptr<FakeStarter> starter_ = std::make_shared<FakeStarter>();
  std::shared_ptr<FakeDetectors> detectors_ = std::make_shared<FakeDetectors>();
  std::shared_ptr<auth::Auth> auth_;
};

TEST_F(SettingsCommands, SignedOutLoadAnswersDefaultsQuietlyAndWritersRefuse) {
  register_auth();
  auto loaded = call("config_load");
  ASSERT_TRUE(loaded) << error_of(loaded);
  EXPECT_EQ(*loaded, value_of(config::config_default()));
  EXPECT_TRUE(logs_.messages(kTarget).empty());

  const Json record = value_of(base_record());
  const std::pair<const char*, Json> writers[] = {
      {"config_update", {{"patch", Json::object()}}},
      {"config_save", {{"config", record}}},
      {"wizard_complete", {{"config", record}}},
      {"set_active_inference_model", {{"tier", "lite"}}},
  };
  for (const auto& [name, args] : writers) EXPECT_EQ(error_of(call(name, args)), "not signed in") << name;
  // The tier is checked first, signed in or not.
  EXPECT_EQ(error_of(call("set_active_inference_model", {{"tier", "Lite"}})), "unknown inference tier: Lite");
  EXPECT_FALSE(fs::exists(*vault::config_path(kUser)));
}

TEST_F(SettingsCommands, LoadMountsTheVaultOfTheStoredSession) {
  ASSERT_TRUE(storage::register_vector_extension());
  register_auth();
  const std::string token = vantlecor::test::test_jwt("subject-1", 4'000'000'000);
  const std::string user = *vault::jwt_subject_claim(token);
  store_session(token);
  config::Config record = base_record();
  record.polling_interval_seconds = 42;
  ASSERT_TRUE(vault::vault_ensure_dir(vault::vault_paths(user)->dir));
  ASSERT_TRUE(vault::config_save_file(*store_, user, record));

  auto loaded = call("config_load");
  ASSERT_TRUE(loaded) << error_of(loaded);
  EXPECT_EQ((*loaded)["polling_interval_seconds"], 42);
  EXPECT_EQ((*loaded)["db_path"], vault::vault_paths(user)->db.string());
  EXPECT_EQ(vault::vault_active_user(*registry_), user);
}

TEST_F(SettingsCommands, LoadWithAnUnusableSessionLogsAndAnswersDefaults) {
  register_auth();
  // An expired session mounts nothing here either, as at boot.
  ASSERT_TRUE(storage::register_vector_extension());
  store_session(vantlecor::test::test_jwt("subject-expired", 1'000'000));
  EXPECT_EQ(call("config_load").value(), value_of(config::config_default()));
  EXPECT_EQ(vault::vault_active_user(*registry_), std::nullopt);

  store_session(vantlecor::test::make_test_jwt({{"exp", 4'000'000'000}}));
  auto loaded = call("config_load");
  EXPECT_EQ(loaded.value(), value_of(config::config_default()));
  EXPECT_EQ(logs_.count("config_load: stored JWT has no parseable sub claim; returning defaults"), 1);

  // A vault folder that cannot be made: the mount fails.
  const std::string token = vantlecor::test::test_jwt("subject-2", 4'000'000'000);
  const std::string user = *vault::jwt_subject_claim(token);
  fs::create_directories(vault::vault_paths(user)->dir.parent_path());
  std::ofstream(vault::vault_paths(user)->dir) << "not a folder";
  store_session(token);
  loaded = call("config_load");
  EXPECT_EQ(loaded.value(), value_of(config::config_default()));
  auto failed = logs_.find("config_load: vault activation failed; returning defaults");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->fields["error"].starts_with("failed to open vault for " + user)) << failed->fields["error"];
  EXPECT_EQ(vault::vault_active_user(*registry_), std::nullopt);
}

TEST_F(SettingsCommands, EmptyPatchSavesReappliesAndLeavesTheIndexer) {
  config::Config record = base_record();
  record.polling_interval_seconds = 7;
  mount(record);
  auto indexer = running_indexer();
  vault::CLOUD_AI_ENABLED = !record.cloud_inference.enabled;
  vault::LAUNCHER_DOCK_ENABLED = !record.launcher_dock.enabled;
  fs::remove(*vault::config_path(kUser));

  auto answer = call("config_update", {{"patch", Json::object()}});
  ASSERT_TRUE(answer) << error_of(answer);
  config::Config shown = record;
  shown.db_path = db_path();
  EXPECT_EQ(*answer, value_of(shown));
  EXPECT_EQ(stored(), record);
  EXPECT_EQ(vault::CLOUD_AI_ENABLED, record.cloud_inference.enabled);
  EXPECT_EQ(vault::LAUNCHER_DOCK_ENABLED, record.launcher_dock.enabled);
  EXPECT_EQ(detectors_->applied, 1);
  EXPECT_EQ(starter_->starts(), 0u);
  EXPECT_EQ(indexer->stops, 0);
}

TEST_F(SettingsCommands, PatchesRestartTheIndexerOnlyForItsFoldersSwitchAndExclusions) {
  config::Config record = base_record();
  record.document_indexer.folders = {"/home/u/Docs"};
  mount(record);
  auto indexer = running_indexer();

  ASSERT_TRUE(call("config_update", {{"patch", {{"document_indexer", {{"indexed_extensions", {"md"}}}}}}}));
  EXPECT_EQ(starter_->starts(), 0u);
  EXPECT_EQ(live().document_indexer.indexed_extensions, std::vector<std::string>{"md"});

  ASSERT_TRUE(call("config_update", {{"patch", {{"document_indexer", {{"folders", {"\\home\\u\\Docs"}}}}}}}));
  EXPECT_EQ(starter_->starts(), 0u);

  ASSERT_TRUE(call("config_update", {{"patch", {{"document_indexer", {{"enabled", false}}}}}}));
  ASSERT_EQ(starter_->starts(), 1u);
  EXPECT_EQ(indexer->stops, 1);
  EXPECT_FALSE(starter_->sections[0].enabled);
  EXPECT_EQ(starter_->sections[0].folders, std::vector<fs::path>{"\\home\\u\\Docs"});  // the other keys stay
  EXPECT_EQ(starter_->sections[0].indexed_extensions, std::vector<std::string>{"md"});
  EXPECT_EQ(logs_.count(kRestartLine), 1);

  ASSERT_TRUE(call("config_update", {{"patch", {{"document_indexer", {{"folders", {"/a", "/b"}}}}}}}));
  ASSERT_TRUE(call("config_update", {{"patch", {{"document_indexer", {{"folders", {"/c"}}}}}}}));
  EXPECT_EQ(live().document_indexer.folders, std::vector<fs::path>{"/c"});  // arrays replace, never merge
  EXPECT_EQ(starter_->starts(), 3u);
}

TEST_F(SettingsCommands, RefusedPatchesChangeNothing) {
  const config::Config record = base_record();
  mount(record);
  const std::pair<const char*, Json> refused[] = {
      {"null where the record takes none", {{"capture_enabled", nullptr}}},
      {"a string instead of a record", "x"},
      {"a wrong type deep inside", {{"sidekick", {{"daily_max", "six"}}}}},
  };
  for (const auto& [name, patch] : refused) {
    const std::string error = error_of(call("config_update", {{"patch", patch}}));
    EXPECT_TRUE(error.starts_with("invalid config patch: ")) << name << ": " << error;
  }
  EXPECT_EQ(live(), record);
  EXPECT_EQ(stored(), record);
  EXPECT_EQ(detectors_->applied, 0);

  // Null is stored where the record takes it.
  config::Config themed = record;
  themed.theme = "dark";
  ASSERT_TRUE(call("config_save", {{"config", value_of(themed)}}));
  ASSERT_TRUE(call("config_update", {{"patch", {{"theme", nullptr}}}}));
  EXPECT_EQ(live().theme, std::nullopt);
}

TEST_F(SettingsCommands, AnswerShowsTheCommittedRecordWithTheVaultDatabasePath) {
  mount(base_record());
  auto answer =
      call("config_update",
           {{"patch",
             {{"db_path", "/elsewhere/x.db"}, {"cloud_inference", {{"api_base_url", "https://cloud.example.net"}}}}}});
  ASSERT_TRUE(answer) << error_of(answer);
  EXPECT_EQ((*answer)["db_path"], db_path());
  EXPECT_EQ((*answer)["cloud_inference"]["api_base_url"], std::string(config::kDefaultApiBaseUrl));
  EXPECT_EQ(live().db_path, "");
  EXPECT_EQ(live().cloud_inference.api_base_url, config::kDefaultApiBaseUrl);
  EXPECT_EQ(stored().cloud_inference.api_base_url, config::kDefaultApiBaseUrl);
}

TEST_F(SettingsCommands, EveryWriterSetsTheSwitchesAndTheAllowedAddress) {
  mount(base_record());
  struct Step {
    const char* command;
    bool cloud, dock;
  };
  for (const Step step : {Step{"config_save", false, true}, Step{"wizard_complete", true, false},
                          Step{"config_update", false, false}, Step{"config_save", true, true}}) {
    config::Config next = base_record();
    next.cloud_inference.enabled = step.cloud;
    next.launcher_dock.enabled = step.dock;
    next.cloud_inference.api_base_url = "http://localhost:8080";  // not on the allowlist
    const Json args =
        std::string_view(step.command) == "config_update"
            ? Json{{"patch",
                    {{"cloud_inference", {{"enabled", step.cloud}, {"api_base_url", "http://localhost:8080"}}},
                     {"launcher_dock", {{"enabled", step.dock}}}}}}
            : Json{{"config", value_of(next)}};
    auto answer = call(step.command, args);
    ASSERT_TRUE(answer) << step.command << ": " << error_of(answer);
    EXPECT_EQ(vault::CLOUD_AI_ENABLED, step.cloud) << step.command;
    EXPECT_EQ(vault::LAUNCHER_DOCK_ENABLED, step.dock) << step.command;
    EXPECT_EQ(live().cloud_inference.api_base_url, config::kDefaultApiBaseUrl) << step.command;
    EXPECT_EQ(stored(), live()) << step.command;
  }
  EXPECT_EQ(detectors_->applied, 4);
}

TEST_F(SettingsCommands, FailedSaveKeepsTheLiveRecordFileAndSwitches) {
  const config::Config record = base_record();
  mount(record);
  vault::CLOUD_AI_ENABLED = record.cloud_inference.enabled;
  store_->fail(vantlecor::test::MemoryCredentialStore::Op::Get, "keyring locked");

  EXPECT_EQ(error_of(call("config_update", {{"patch",
                                             {{"polling_interval_seconds", 99},
                                              {"cloud_inference", {{"enabled", !record.cloud_inference.enabled}}}}}})),
            "failed to read Credential Manager: keyring locked");
  EXPECT_EQ(error_of(call("set_active_inference_model", {{"tier", "lite"}})),
            "failed to read Credential Manager: keyring locked");
  EXPECT_EQ(error_of(call("wizard_complete", {{"config", value_of(config::config_default())}})),
            "failed to read Credential Manager: keyring locked");
  EXPECT_EQ(vault::CLOUD_AI_ENABLED, record.cloud_inference.enabled);
  EXPECT_EQ(detectors_->applied, 0);

  store_->clear_failures();
  EXPECT_EQ(live(), record);
  EXPECT_EQ(stored(), record);
  config::Config shown = record;
  shown.db_path = db_path();
  EXPECT_EQ(call("config_load").value(), value_of(shown));

  // A file that cannot be written: the answer and the log carry the system's reason.
  const auto file = *vault::config_path(kUser);
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  const std::string expected = "failed to write config file: Is a directory";
  logs_.clear();
  EXPECT_EQ(error_of(call("config_update", {{"patch", {{"polling_interval_seconds", 99}}}})), expected);
  auto logged = logs_.find("settings not saved");
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->fields["error"], expected);
  EXPECT_EQ(live(), record);
}

TEST_F(SettingsCommands, ConcurrentWritersLoseNoChange) {
  mount(base_record());
  const std::vector<std::string> detectors = {
      "meeting",   "screen_actionable_item", "meeting_prep",     "relationship_decay", "deja_vu",
      "composing", "channel_commitment_due", "calendar_standout"};
  std::vector<std::thread> writers;
  for (const auto& name : detectors) {
    writers.emplace_back([&, name] {
      for (bool on : {true, false, true}) {
        auto answer = call("config_update", {{"patch", {{"detectors", {{name, {{"auto_act", on}}}}}}}});
        EXPECT_TRUE(answer) << error_of(answer);
      }
    });
  }
  for (auto& t : writers) t.join();
  const Json shown = value_of(live());
  for (const auto& name : detectors) EXPECT_TRUE(shown["detectors"][name]["auto_act"].get<bool>()) << name;
  EXPECT_EQ(stored(), live());
}

TEST_F(SettingsCommands, ModelTierPointsLocalInferenceAtItsFile) {
  auto server = std::make_shared<FakeModelServer>();
  app_->manage<vault::lifecycle::LocalModelServer>(server);
  config::Config record = base_record();
  record.inference.model_path = "/models/old.gguf";
  mount(record);

  const fs::path expected = config::models_dir() / "inference" / "Qwen3.5-4B-Q4_0.gguf";
  EXPECT_EQ(call("set_active_inference_model", {{"tier", "standard-fast"}}).value(), expected.string());
  EXPECT_TRUE(live().inference.enabled);
  EXPECT_EQ(live().inference.model_path, expected);
  EXPECT_EQ(stored(), live());
  EXPECT_EQ(server->restarted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  EXPECT_EQ(call("set_active_inference_model", {{"tier", "none"}}).value(), "cloud-only");
  EXPECT_FALSE(live().inference.enabled);
  EXPECT_EQ(live().inference.model_path, expected);
  EXPECT_EQ(stored(), live());
}

// The real slot over the mounted vault's settings, its model server the stand-in: a completion
// streams; choosing another model through the command stops the server, and the next completion
// starts one on the new model; the exit leaves no process behind.
TEST_F(SettingsCommands, TheBackendSlotFollowsTheActiveModel) {
  const auto scenario = [](const fs::path& model, std::string_view word) {
    fs::create_directories(model.parent_path());
    const std::string event = "data: " + Json{{"content", word}, {"stop", true}}.dump() + "\n\n";
    std::ofstream(model) << Json{{"completion", {{"status", 200}, {"pieces", {{{"text", event}}}}}}}.dump();
  };
  const fs::path old_model = tmp_.path() / "old" / "model.gguf";
  scenario(old_model, "old");
  config::Config record = base_record();
  record.inference.enabled = true;
  record.inference.binary_path = vantlecor::test::fake_model_server_exe();
  record.inference.model_path = old_model;
  record.inference.context_size = 512;
  mount(record);

  inference::DevicePerfState perf;
  hardware::HardwareProfile profile;
  inference::LazyBackendOptions o;
  o.read_settings = [registry = registry_]() -> std::optional<config::InferenceConfig> {
    const auto settings = vault::vault_config(*registry);
    if (!settings) return std::nullopt;
    return settings->read([](const config::Config& c) { return c.inference; });
  };
  o.perf = &perf;
  o.recommend = [](bool) { return hardware::ModelRecommendation{}; };
  o.hardware = [&]() -> const hardware::HardwareProfile& { return profile; };
  o.sidecar = vantlecor::test::quick_options();
  auto slot = inference::LazyBackend::create(std::move(o));
  auto server = std::make_shared<lib::LazyModelServer>(slot);
  app_->manage<vault::lifecycle::LocalModelServer>(server);

  const auto complete = [&]() -> std::string {
    if (auto started = slot->get_or_start(); !started) return "start failed: " + started.error().message;
    const auto backend = slot->read().backend();
    inference::GenerationOptions options;
    options.interactive = true;
    auto stream = backend->stream_prompt("p", options);
    if (!stream) return "stream failed: " + stream.error().chain();
    return inference::collect_response(std::move(*stream)).value_or("<error>");
  };
  EXPECT_EQ(complete(), "old");
  const auto old_run = [&] {
    std::ifstream in(old_model.string() + ".run1.json");
    return Json::parse(in);
  }();

  const fs::path tier_model = config::models_dir() / "inference" / "Qwen3.5-4B-Q4_0.gguf";
  scenario(tier_model, "new");
  EXPECT_EQ(call("set_active_inference_model", {{"tier", "standard-fast"}}).value(), tier_model.string());
  EXPECT_TRUE(vantlecor::test::wait_gone(old_run.at("pid").get<pid_t>())) << "the restart stopped the server";
  EXPECT_EQ(complete(), "new");
  std::ifstream new_in(tier_model.string() + ".run1.json");
  const Json new_run = Json::parse(new_in);
  const auto& args = new_run.at("args");
  EXPECT_NE(std::find(args.begin(), args.end(), tier_model.string()), args.end()) << args.dump();

  server->shutdown();
  EXPECT_TRUE(vantlecor::test::wait_gone(new_run.at("pid").get<pid_t>()));
  EXPECT_FALSE(slot->read().backend());
}

TEST_F(SettingsCommands, WizardRestartsAnEnabledIndexerAndBringsUpTheHomePage) {
  struct Pages : shell::PageHost {
    std::mutex mutex;
    std::vector<std::string> events;
    std::string open_page(std::string_view label, std::string_view) override { return std::string(label); }
    void close_page(std::string_view) override {}
    void push_event(std::string_view label, std::string_view event, const std::string& payload) override {
      std::lock_guard lock(mutex);
      events.push_back(std::string(label) + " " + std::string(event) + " " + payload);
    }
  } pages;
  auto shell = std::make_shared<shell::HeadlessShell>(pages);
  ASSERT_TRUE(shell->create_window({.label = "main", .visible = false, .focus = false}));
  app_->manage<platform::Shell>(shell);

  config::Config record = base_record();
  record.document_indexer.folders = {"/home/u/Docs"};
  mount(record);
  auto indexer = running_indexer();

  ASSERT_TRUE(call("wizard_complete", {{"config", value_of(record)}}));
  EXPECT_EQ(starter_->starts(), 1u);  // unchanged settings, restarted all the same
  EXPECT_EQ(indexer->stops, 1);
  EXPECT_EQ(logs_.count(kRestartLine), 0);
  EXPECT_TRUE(shell->window("main")->visible);
  EXPECT_TRUE(shell->window("main")->focused);
  EXPECT_EQ(pages.events, std::vector<std::string>{R"(main nav:goto {"path":"/home"})"});

  record.document_indexer.enabled = false;
  ASSERT_TRUE(call("wizard_complete", {{"config", value_of(record)}}));
  EXPECT_EQ(starter_->starts(), 1u);
  EXPECT_FALSE(live().document_indexer.enabled);
}

TEST_F(SettingsCommands, DocumentsPathFollowsTheUsersFolderSettings) {
  ScopedEnv home("HOME", tmp_.path().string());
  ScopedEnv config_home("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
  fs::create_directories(tmp_.path() / "config");
  std::ofstream(tmp_.path() / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  EXPECT_EQ(call("get_documents_path").value(), (tmp_.path() / "Papers").string());
}

}  // namespace
}  // namespace vantlecor::commands
