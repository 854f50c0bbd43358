#include "vault/lifecycle/activation.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/state_store.h"
#include "config/config.h"
#include "screenshots/db.h"
#include "storage/database.h"
#include "storage/vector_extension.h"
#include "support/fake_autostart.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/temp_dir.h"
#include "vault/config_store.h"
#include "vault/lifecycle/gate.h"
#include "vault/lifecycle/hud_position_cache.h"
#include "vault/lifecycle/services.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/settings_file.h"
#include "vault/settings_handle.h"

namespace vantlecor::vault::lifecycle {
namespace {

namespace fs = std::filesystem;

const std::string kA = "0123456789abcdef";
const std::string kB = "fedcba9876543210";
constexpr std::string_view kLifecycle = "vantlecor_desktop_lib::vault::lifecycle";
constexpr std::string_view kVault = "vantlecor_desktop_lib::vault";

struct FakeIndexer : DocumentIndexer {
  std::atomic<int> stops{0};
  void stop() override { ++stops; }
};
struct FakeStarter : DocumentIndexerStarter {
  std::vector<std::shared_ptr<FakeIndexer>> started;
  std::shared_ptr<DocumentIndexer> start(const config::DocumentIndexerConfig&,
                                         std::shared_ptr<storage::Storage> storage) override {
    EXPECT_NE(storage, nullptr);
    started.push_back(std::make_shared<FakeIndexer>());
    return started.back();
  }
};
struct FakeCleanup : FocusSessionCleanup {
  base::ManualClock manual_clock;
  std::promise<storage::Storage*> ran;
  base::SystemTime seen_activated_at{};
  const base::Clock& clock() const override { return manual_clock; }
  base::Status close_orphans(storage::Storage& storage, base::SystemTime activated_at) override {
    seen_activated_at = activated_at;
    ran.set_value(&storage);
    return {};
  }
};
struct FakeDetectors : DetectorRegistry {
  std::vector<std::optional<std::string>> seen;  // the mounted user when applied
  void apply_config(VaultRegistry& registry) override { seen.push_back(vault_active_user(registry)); }
};

class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(storage::register_vector_extension());  // done once at program start
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old != nullptr) saved_env_ = old;
    ::setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
    app_.manage(registry_);
    app_.manage<platform::CredentialStore>(store_);
    app_.manage<platform::Autostart>(autostart_);
    app_.manage(slot_);
    app_.manage<DocumentIndexerStarter>(starter_);
    app_.manage<DetectorRegistry>(detectors_);
    app_.manage(hud_cache_);
    CLOUD_AI_ENABLED = false;
    LAUNCHER_DOCK_ENABLED = false;
  }
  void TearDown() override {
    std::lock_guard gate(lifecycle_gate());
    vault_unmount(app_);
    if (saved_env_)
      ::setenv("XDG_DATA_HOME", saved_env_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  VaultPaths paths(const std::string& id) { return *vault_paths(id); }
  void save(const std::string& id, const config::Config& c) {
    ASSERT_TRUE(vault_ensure_dir(paths(id).dir));
    auto r = config_save_file(*store_, id, c);
    ASSERT_TRUE(r) << r.error().chain();
  }
  config::Config load(const std::string& id) { return config_load_for_user(*store_, id)->config; }
  std::vector<std::string> lifecycle_lines() const {
    std::vector<std::string> out;
    for (const auto& e : logs_.events()) {
      if (e.target == kLifecycle || e.target == kVault) out.push_back(e.message);
    }
    return out;
  }

  test::TempDir tmp_;
  std::optional<std::string> saved_env_;
  test::LogCapture logs_;
  base::StateStore app_;
  std::shared_ptr<VaultRegistry> registry_ = std::make_shared<VaultRegistry>();
  std::shared_ptr<test::MemoryCredentialStore> store_ = std::make_shared<test::MemoryCredentialStore>();
  std::shared_ptr<test::FakeAutostart> autostart_ = std::make_shared<test::FakeAutostart>();
  std::shared_ptr<DocumentIndexerSlot> slot_ = std::make_shared<DocumentIndexerSlot>();
  std::shared_ptr<FakeStarter> starter_ = std::make_shared<FakeStarter>();
  std::shared_ptr<FakeDetectors> detectors_ = std::make_shared<FakeDetectors>();
  std::shared_ptr<HudPositionCache> hud_cache_ = std::make_shared<HudPositionCache>();
};

TEST_F(Activation, MountsANewVaultInStepOrderAndAppliesItsSettings) {
  auto cleanup = std::make_shared<FakeCleanup>();
  app_.manage<FocusSessionCleanup>(cleanup);
  config::Config c = config::config_default();
  c.cloud_inference.enabled = true;
  c.launcher_dock.enabled = true;
  c.inference.enabled = false;  // no local model file here
  c.hud_positions["hud-a"] = config::HudPosition{10, 20};
  save(kA, c);
  logs_.clear();

  {
    auto r0 = vault_activate(app_, kA);
    ASSERT_TRUE(r0) << r0.error().chain();
  }

  EXPECT_EQ(lifecycle_lines(), (std::vector<std::string>{
                                   "activate: acquiring lifecycle gate",
                                   "activate: gate acquired",
                                   "mount: opening storage",
                                   "mount: storage opened, loading config",
                                   "mount: config loaded",
                                   "vault mounted",
                                   "autostart sync: enabled OS Run-key",
                                   "autostart sync: rewrote unquoted Run-key entry with a quoted path",
                                   "autostart sync: OS Run-key state",
                                   "vault activated",
                               }));
  for (const char* m : {"activate: gate acquired", "mount: opening storage", "vault activated"}) {
    EXPECT_EQ(logs_.find(m)->fields.at("user_id_hash"), kA) << m;
  }
  auto snap = vault_active_snapshot(*registry_);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->user_id_hash, kA);
  EXPECT_NE(snap->storage, nullptr);
  EXPECT_NE(snap->frames_db, nullptr);
  EXPECT_TRUE(snap->config->read([](const config::Config& r) { return r.cloud_inference.enabled; }));
  EXPECT_TRUE(fs::exists(paths(kA).db));
  EXPECT_TRUE(fs::exists(paths(kA).frames_db));
  EXPECT_TRUE(CLOUD_AI_ENABLED);
  EXPECT_TRUE(LAUNCHER_DOCK_ENABLED);
  EXPECT_EQ(autostart_->command, "\"" + autostart_->exe->string() + "\"");
  EXPECT_EQ(hud_cache_->positions.size(), 1u);
  EXPECT_EQ(detectors_->seen, (std::vector<std::optional<std::string>>{kA}));
  ASSERT_EQ(starter_->started.size(), 1u);
  EXPECT_EQ(slot_->handle, starter_->started[0]);

  // The orphaned focus sessions are closed on the blocking pool with the vault's database,
  // without the activation waiting for it.
  auto ran = cleanup->ran.get_future();
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ran.get(), snap->storage.get());
  // The cutoff is the activation instant, taken from the cleanup's clock.
  EXPECT_EQ(cleanup->seen_activated_at, cleanup->manual_clock.now());
}

TEST_F(Activation, TheSameUserAgainOnlyPassesTheGate) {
  {
    auto r0 = vault_activate(app_, kA);
    ASSERT_TRUE(r0) << r0.error().chain();
  }
  const auto storage = vault_storage(*registry_);
  const auto calls = autostart_->calls;
  logs_.clear();
  {
    auto r0 = vault_activate(app_, kA);
    ASSERT_TRUE(r0) << r0.error().chain();
  }
  EXPECT_EQ(logs_.messages(),
            (std::vector<std::string>{"activate: acquiring lifecycle gate", "activate: gate acquired"}));
  EXPECT_EQ(vault_storage(*registry_), storage);
  EXPECT_EQ(autostart_->calls, calls);
  EXPECT_EQ(starter_->started.size(), 1u);
}

TEST_F(Activation, ASwitchUnmountsTheFirstUserThenMountsTheSecond) {
  {
    auto r0 = vault_activate(app_, kA);
    ASSERT_TRUE(r0) << r0.error().chain();
  }
  auto first_indexer = starter_->started.at(0);
  auto old_storage = vault_storage(*registry_);
  logs_.clear();
  ASSERT_TRUE(vault_activate(app_, kB));
  auto lines = logs_.messages(kVault);
  auto unmounted = std::find(lines.begin(), lines.end(), "vault unmounted");
  auto mounted = std::find(lines.begin(), lines.end(), "vault mounted");
  ASSERT_NE(unmounted, lines.end());
  ASSERT_NE(mounted, lines.end());
  EXPECT_LT(unmounted, mounted);
  EXPECT_EQ(logs_.count("vault switched"), 0);
  EXPECT_EQ(logs_.find("vault unmounted")->fields.at("user_id_hash"), kA);
  EXPECT_EQ(logs_.find("vault mounted")->fields.at("user_id_hash"), kB);
  EXPECT_EQ(first_indexer->stops, 1);
  EXPECT_EQ(vault_active_user(*registry_), kB);
  EXPECT_NE(vault_storage(*registry_), old_storage);
  EXPECT_TRUE(fs::exists(paths(kA).db));  // nothing of A's vault is touched on disk
}

TEST_F(Activation, RefusesAUserIdThatIsNotSixteenLowercaseHexDigits) {
  {
    auto r0 = vault_activate(app_, kA);
    ASSERT_TRUE(r0) << r0.error().chain();
  }
  logs_.clear();
  for (const std::string bad : {"0123456789ABCDEF", "0123456789abcde", "../../etc/passwd", "0123456789abcdeg", ""}) {
    auto r = vault_activate(app_, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "failed to open vault for " + bad);
  }
  EXPECT_TRUE(logs_.messages().empty());
  EXPECT_EQ(vault_active_user(*registry_), kA);  // the mounted vault stays
  EXPECT_FALSE(fs::exists(tmp_.path() / "etc"));
}

TEST_F(Activation, AWrongDatabaseKeyFailsTheActivationAndMountsNothing) {
  {
    auto r0 = vault_activate(app_, kA);
    ASSERT_TRUE(r0) << r0.error().chain();
  }
  {
    std::lock_guard gate(lifecycle_gate());
    vault_unmount(app_);
  }
  store_->put("VantlecorDesktop", "db-key-" + kA, platform::SecretBytes(32, 0x5a));
  for (int attempt = 0; attempt < 2; ++attempt) {
    logs_.clear();
    auto r = vault_activate(app_, kA);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "failed to open vault for " + kA);
    EXPECT_TRUE(r.error().cause);
    EXPECT_FALSE(vault_active_user(*registry_));
    EXPECT_EQ(logs_.count("mount: opening storage"), 1);
    EXPECT_EQ(logs_.count("vault activated"), 0);
  }
}

// An empty database file beside its existing key is damage: it is kept aside and reported,
// then a fresh database is made.
TEST_F(Activation, AnEmptyDatabaseBesideItsKeyIsKeptAsideAndReported) {
  ASSERT_TRUE(vault_activate(app_, kA));
  {
    std::lock_guard gate(lifecycle_gate());
    vault_unmount(app_);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(paths(kA).db.string() + suffix);
  std::ofstream(paths(kA).db).flush();  // 0 bytes
  logs_.clear();
  auto r = vault_activate(app_, kA);
  ASSERT_TRUE(r) << r.error().chain();
  auto kept =
      logs_.find("mount: the vault database was empty although its key exists — kept aside, starting a fresh one");
  ASSERT_TRUE(kept);
  const std::string aside = kept->fields["kept_aside"];
  EXPECT_TRUE(aside.starts_with(paths(kA).db.string() + ".unreadable-")) << aside;
  EXPECT_TRUE(std::filesystem::exists(aside));
  EXPECT_EQ(std::filesystem::file_size(aside), 0u);
  EXPECT_GT(std::filesystem::file_size(paths(kA).db), 0u);
}

TEST_F(Activation, UnreadableSettingsFailTheActivation) {
  ASSERT_TRUE(vault_ensure_dir(paths(kA).dir));
  ASSERT_TRUE(write_settings_file(*store_, kA, paths(kA).config, "this is not settings"));
  auto r = vault_activate(app_, kA);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to load config for " + kA);
  EXPECT_FALSE(vault_active_user(*registry_));
  EXPECT_EQ(logs_.count("mount: storage opened, loading config"), 1);
  EXPECT_EQ(logs_.count("mount: config loaded"), 0);
}

TEST_F(Activation, WithoutAScreenshotDatabaseTheVaultStillMounts) {
  ASSERT_TRUE(vault_ensure_dir(paths(kA).dir));
  fs::create_directories(paths(kA).frames_db / "in-the-way");
  {
    auto r0 = vault_activate(app_, kA);
    ASSERT_TRUE(r0) << r0.error().chain();
  }
  EXPECT_EQ(logs_.count("mount: frames.db unavailable — screenshot memory disabled this session"), 1);
  auto warn = logs_.find("mount: frames.db unavailable — screenshot memory disabled this session");
  EXPECT_EQ(warn->fields.at("user_id_hash"), kA);
  EXPECT_FALSE(warn->fields.at("error").empty());
  EXPECT_NE(vault_storage(*registry_), nullptr);
  EXPECT_EQ(vault_frames_db(*registry_), nullptr);
}

TEST_F(Activation, OldHudLayoutsAreMigratedOnceAndSaved) {
  struct Case {
    std::uint32_t epoch;
    int positions;
    std::uint32_t epoch_after;
    std::size_t positions_after;
    bool info_line;
  };
  const Case cases[] = {{3, 2, 4, 0, true}, {3, 0, 4, 0, false}, {4, 1, 4, 1, false}, {7, 1, 7, 1, false}};
  for (const auto& c : cases) {
    const std::string id = kB;
    config::Config record = config::config_default();
    record.hud_layout_epoch = c.epoch;
    for (int i = 0; i < c.positions; ++i)
      record.hud_positions["hud-" + std::to_string(i)] = config::HudPosition{1.0 * i, 2};
    save(id, record);
    logs_.clear();
    ASSERT_TRUE(vault_activate(app_, id));
    auto live = vault_config(*registry_)->copy();
    EXPECT_EQ(live.hud_layout_epoch, c.epoch_after) << c.epoch;
    EXPECT_EQ(live.hud_positions.size(), c.positions_after) << c.epoch;
    EXPECT_EQ(load(id).hud_layout_epoch, c.epoch_after) << c.epoch;  // the file follows
    EXPECT_EQ(hud_cache_->positions.size(), c.positions_after) << c.epoch;
    auto line = logs_.find("hud layout changed — cleared saved overlay positions");
    EXPECT_EQ(line.has_value(), c.info_line) << c.epoch;
    if (line) {
      EXPECT_EQ(line->fields.at("epoch"), "4");
    }
    std::lock_guard gate(lifecycle_gate());
    vault_unmount(app_);
  }
}

TEST_F(Activation, MissingOptionalServicesAreSkipped) {
  base::StateStore bare;
  bare.manage(registry_);
  bare.manage<platform::CredentialStore>(store_);
  ASSERT_TRUE(vault_activate(bare, kA));
  EXPECT_EQ(logs_.count("embedding model not registered — document indexer not started"), 1);
  EXPECT_EQ(logs_.count("vault activated"), 1);
  EXPECT_EQ(vault_active_user(*registry_), kA);
}

TEST_F(Activation, ActivationsAndDeactivationsRunInArrivalOrder) {
  lifecycle_gate().lock();
  std::vector<std::jthread> callers;
  callers.emplace_back([&] { EXPECT_TRUE(vault_activate(app_, kA)); });
  while (lifecycle_gate().waiting() < 1) std::this_thread::yield();
  callers.emplace_back([&] { vault_deactivate(app_); });
  while (lifecycle_gate().waiting() < 2) std::this_thread::yield();
  callers.emplace_back([&] { EXPECT_TRUE(vault_activate(app_, kB)); });
  while (lifecycle_gate().waiting() < 3) std::this_thread::yield();
  lifecycle_gate().unlock();
  callers.clear();  // joins

  std::vector<std::string> order;
  for (const auto& e : logs_.events()) {
    if (e.message == "vault activated" || e.message == "vault unmounted" || e.message == "vault mounted") {
      order.push_back(e.message + " " + (e.fields.contains("user_id_hash") ? e.fields.at("user_id_hash") : ""));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"vault mounted " + kA, "vault activated " + kA, "vault unmounted " + kA,
                                             "vault mounted " + kB, "vault activated " + kB}));
  EXPECT_EQ(vault_active_user(*registry_), kB);
}

}  // namespace
}  // namespace vantlecor::vault::lifecycle
