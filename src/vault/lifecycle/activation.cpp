#include "vault/lifecycle/activation.h"

#include <filesystem>
#include <mutex>

#include "base/error_kinds.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/state_store.h"
#include "base/thread_pool.h"
#include "config/config.h"
#include "platform/autostart.h"
#include "platform/credential_store.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "vault/config_store.h"
#include "vault/frames.h"
#include "vault/lifecycle/autostart_sync.h"
#include "vault/lifecycle/gate.h"
#include "vault/lifecycle/hud_position_cache.h"
#include "vault/lifecycle/services.h"
#include "vault/migration/legacy.h"
#include "vault/paths.h"
#include "vault/recovery/recovery.h"
#include "vault/registry.h"
#include "vault/secrets.h"
#include "vault/settings_handle.h"

namespace vantlecor::vault::lifecycle {

namespace {

constexpr std::string_view kLifecycle = "vantlecor_desktop_lib::vault::lifecycle";
constexpr std::string_view kVault = "vantlecor_desktop_lib::vault";

log::Field user_field(const std::string& id) { return log::text("user_id_hash", id); }

// An empty database file beside an existing key is damage, not a new vault: it is kept aside
// and reported before a fresh database takes its place.
base::Status keep_empty_database_aside(const std::filesystem::path& db, const std::string& id) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(db, ec) || std::filesystem::file_size(db, ec) != 0 || ec) return {};
  if (std::filesystem::file_size(db.string() + "-wal", ec) > 0 && !ec) return {};  // its log still holds pages
  auto aside = base::keep_aside(db, "unreadable");
  if (!aside) return base::fail(base::Error::wrap("failed to keep the empty database aside", aside.error()));
  log::warn(kVault, "mount: the vault database was empty although its key exists — kept aside, starting a fresh one",
            {log::text("kept_aside", aside->string()), user_field(id)});
  return {};
}

base::Result<std::shared_ptr<storage::Storage>> open_storage(platform::CredentialStore* store, const std::string& id) {
  const VaultPaths paths = VTRY(vault_paths(id));
  VTRY(vault_ensure_dir(paths.dir));
  if (store == nullptr) return base::fail("no credential store is registered");
  const storage::DbKey db_key = VTRY(db_key_get_or_create(*store, id, paths.db));
  VTRY(keep_empty_database_aside(paths.db, id));
  auto writer = VTRY(storage::storage_open_encrypted(paths.db, db_key));
  VTRY(storage::storage_migrate(writer));
  auto readers = storage::storage_open_read_pool(paths.db, db_key);
  return std::make_shared<storage::Storage>(std::move(writer), std::move(readers));
}

base::Status vault_mount(const base::StateStore& app, VaultRegistry& registry, const std::string& id) {
  if (auto current = vault_active_user(registry); current && *current == id) return {};
  auto store = app.get<platform::CredentialStore>();

  {
    base::Status adopted = [&]() -> base::Status {
      const VaultPaths paths = VTRY(vault_paths(id));
      if (!store) return base::fail("no credential store is registered");
      return migration::legacy_vault_migration(*store, id, paths);
    }();
    if (!adopted) {
      log::warn(kVault, "legacy vault migration failed — continuing with a fresh vault for this account",
                {log::text("error", adopted.error().chain()), user_field(id)});
    }
  }

  // A restore a crash interrupted is finished or undone before anything opens the database.
  if (store) {
    if (auto paths = vault_paths(id); paths && std::filesystem::exists(paths->dir)) {
      if (auto settled = recovery::settle_interrupted_restore(*store, id, paths->dir); !settled) {
        return base::fail(base::Error::wrap("failed to open vault for " + id, settled.error()));
      }
    }
  }

  log::info(kVault, "mount: opening storage", {user_field(id)});
  auto storage = open_storage(store.get(), id);
  if (!storage) {
    // Without its key the vault can still be brought back by a restore; remember who may.
    registry.set_key_lost(storage.error().kind == base::kDatabaseKeyMissing ? std::optional(id) : std::nullopt);
    return base::fail(base::Error::wrap("failed to open vault for " + id, storage.error()));
  }
  log::info(kVault, "mount: storage opened, loading config", {user_field(id)});

  auto loaded = config_load_for_user(*store, id);
  if (!loaded) return base::fail(base::Error::wrap("failed to load config for " + id, loaded.error()));
  config::Config record = std::move(loaded->config);
  log::info(kVault, "mount: config loaded", {user_field(id)});

  // Load repairs and the model-file check are saved once, so they are not redone at every mount.
  const bool reconciled = reconcile_inference_config(record);
  if (reconciled || loaded->repaired) {
    if (auto saved = config_save_file(*store, id, record); !saved) {
      log::warn(kVault, "mount: failed to persist reconciled inference config",
                {log::text("error", saved.error().chain())});
    }
  }
  CLOUD_AI_ENABLED.store(record.cloud_inference.enabled);

  std::shared_ptr<screenshots::FramesDb> frames;
  if (auto opened = frames_db_open(*store, id)) {
    frames = std::move(*opened);
  } else {
    log::warn(kVault, "mount: frames.db unavailable — screenshot memory disabled this session",
              {log::text("error", opened.error().chain()), user_field(id)});
  }

  vault_registry_install(
      registry,
      MountedVault{id, std::move(*storage), std::make_shared<SettingsHandle>(std::move(record)), std::move(frames)});
  return {};
}

// Older overlay layouts stored positions that no longer fit; they are dropped once.
void migrate_hud_layout(platform::CredentialStore* store, const std::string& id, SettingsHandle& settings) {
  auto turn = settings.writer_turn();
  const bool had_positions = settings.read(
      [](const config::Config& c) { return c.hud_layout_epoch < config::kHudLayoutEpoch && !c.hud_positions.empty(); });
  if (settings.read([](const config::Config& c) { return c.hud_layout_epoch >= config::kHudLayoutEpoch; })) return;
  const config::Config copy = settings.write([&](config::Config& c) {
    if (had_positions) c.hud_positions.clear();
    c.hud_layout_epoch = config::kHudLayoutEpoch;
    return c;
  });
  base::Status saved =
      store != nullptr ? config_save_file(*store, id, copy) : base::fail("no credential store is registered");
  if (!saved) {
    log::warn(kLifecycle, "hud layout migration: config save failed", {log::text("error", saved.error().chain())});
  } else if (had_positions) {
    log::info(kLifecycle, "hud layout changed — cleared saved overlay positions",
              {log::display("epoch", config::kHudLayoutEpoch)});
  }
}

void apply_settings(const base::StateStore& app, VaultRegistry& registry, const MountedVault& vault) {
  SettingsHandle& settings = *vault.config;
  auto store = app.get<platform::CredentialStore>();

  if (auto autostart = app.get<platform::Autostart>()) {
    settings.read([&](const config::Config& c) { autostart_sync(*autostart, c.autostart_enabled); });
  }

  migrate_hud_layout(store.get(), vault.user_id_hash, settings);

  if (auto cache = app.get<HudPositionCache>()) {
    settings.read([&](const config::Config& c) {
      std::lock_guard guard(cache->mutex);
      cache->positions = c.hud_positions;
    });
  }

  LAUNCHER_DOCK_ENABLED.store(settings.read([](const config::Config& c) { return c.launcher_dock.enabled; }));

  if (auto cleanup = app.get<FocusSessionCleanup>()) {
    const base::SystemTime activated_at = cleanup->clock().now();
    base::blocking_pool().post([cleanup, storage = vault.storage, activated_at] {
      if (auto r = cleanup->close_orphans(*storage, activated_at); !r) {
        log::warn(kLifecycle, "failed to cleanup orphaned focus sessions on mount",
                  {log::text("error", r.error().chain())});
      }
    });
  }

  if (auto detectors = app.get<DetectorRegistry>()) detectors->apply_config(registry);

  auto starter = app.get<DocumentIndexerStarter>();
  if (!starter) {
    log::warn(kLifecycle, "embedding model not registered — document indexer not started");
    return;
  }
  const config::DocumentIndexerConfig section =
      settings.read([](const config::Config& c) { return c.document_indexer; });
  auto indexer = starter->start(section, vault.storage);
  if (auto slot = app.get<DocumentIndexerSlot>()) {
    std::lock_guard guard(slot->mutex);
    slot->handle = std::move(indexer);
  }
}

// The user id must pass before anything is touched: it becomes a folder name and credential
// entry names.
base::Status check_user_id(const std::string& id) {
  if (!is_vault_user_id(id)) {
    return base::fail(base::Error::wrap("failed to open vault for " + id, base::Error("invalid vault user id")));
  }
  return {};
}

base::Status activate_held(const base::StateStore& app, VaultRegistry& registry, const std::string& id) {
  if (auto current = vault_active_user(registry); current && *current == id) return {};
  vault_unmount(app);
  VTRY(vault_mount(app, registry, id));

  auto snapshot = vault_active_snapshot(registry);
  if (!snapshot) return base::fail("vault disappeared immediately after mount");
  apply_settings(app, registry, *snapshot);
  log::info(kLifecycle, "vault activated", {user_field(id)});
  return {};
}

}  // namespace

base::Status vault_activate(const base::StateStore& app, std::string_view user_id_hash) {
  const std::string id(user_id_hash);
  VTRY(check_user_id(id));
  auto registry = app.get<VaultRegistry>();
  if (!registry) return base::fail("vault registry is not registered");

  log::info(kLifecycle, "activate: acquiring lifecycle gate", {user_field(id)});
  std::lock_guard gate(lifecycle_gate());
  log::info(kLifecycle, "activate: gate acquired", {user_field(id)});
  return activate_held(app, *registry, id);
}

base::Status vault_activate_gate_held(const base::StateStore& app, std::string_view user_id_hash) {
  const std::string id(user_id_hash);
  VTRY(check_user_id(id));
  auto registry = app.get<VaultRegistry>();
  if (!registry) return base::fail("vault registry is not registered");
  return activate_held(app, *registry, id);
}

}  // namespace vantlecor::vault::lifecycle
