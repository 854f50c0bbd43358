// Restoring a vault from a copy of its folder. Nothing is written before the recovery key has
// opened both wrapped keys. The backup's files are first copied into a staging folder inside
// the vault folder and checked against those keys; then, with the lifecycle gate held and the
// vault unmounted, the current files are renamed aside, the staged ones renamed in and the
// keys stored. Any failure from there on puts the previous files and keys back, and the vault
// is mounted again either way.
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "base/random.h"
#include "base/state_store.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "platform/credential_store.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "vault/lifecycle/activation.h"
#include "vault/lifecycle/gate.h"
#include "vault/migration/legacy_keys.h"
#include "vault/paths.h"
#include "vault/recovery/keyvault.h"
#include "vault/recovery/recovery.h"
#include "vault/registry.h"
#include "vault/secrets.h"

namespace vantlecor::vault::recovery {
namespace {

namespace fs = std::filesystem;
using platform::SecretBytes;

constexpr std::string_view kTarget = "vantlecor_desktop_lib::commands::recovery";
// The files a restore brings over, in the order they are copied.
constexpr std::array<std::string_view, 5> kVaultFiles = {"memory.db", "memory.db-wal", "memory.db-shm", "config.enc",
                                                         "keyvault.json"};
constexpr std::string_view kStagingFolder = ".restore-incoming";
constexpr std::string_view kPreviousFolderPrefix = ".restore-previous-";
// How long an unmounted database may stay open in a task that still holds it.
constexpr auto kReleaseWait = std::chrono::seconds(10);

log::Field user_field(const std::string& id) { return log::text("user_id_hash", id); }

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

base::Status check_fresh(const vault::VaultRegistry& registry, const vault::VaultPaths& paths) {
  if (present(paths.keyvault)) return base::fail(std::string(kVaultExists));
  auto storage = vault::vault_storage(registry);
  if (!storage) return base::fail(std::string(kNotSignedIn));
  auto items = storage::count_content_items(*storage);
  if (!items) return base::fail(outermost(items.error()));
  if (*items != 0) return base::fail(std::string(kVaultExists));
  return {};
}

// Copies the backup's vault files into `staging` and checks them against the unwrapped keys;
// the staged database is checkpointed so that its log is folded into the main file.
base::Status stage_backup(const fs::path& staging, const fs::path& backup, const vault::recovery::UnwrappedKeys& keys) {
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (fs::create_directories(staging, ec); ec) return base::fail(ec.message());
  for (std::string_view name : kVaultFiles) {
    const fs::path source = backup / name;
    if (!fs::exists(source, ec)) continue;  // the backup lacks it
    if (fs::copy_file(source, staging / name, fs::copy_options::overwrite_existing, ec); ec)
      return base::fail("copy " + std::string(name) + ": " + ec.message());
  }
  if (present(staging / "memory.db")) {
    auto conn = storage::storage_open_encrypted(staging / "memory.db", *keys.db);
    if (!conn) return base::fail("the backup's memory.db does not open with its key");
    if (auto folded = conn->exec("PRAGMA wal_checkpoint(TRUNCATE);"); !folded)
      return base::fail("the backup's memory.db could not be read: " + folded.error().message);
  }
  if (present(staging / "config.enc")) {
    auto blob = base::read_file(staging / "config.enc");
    if (!blob) return base::fail("copy config.enc: " + blob.error().message);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(blob->data()), blob->size());
    if (!crypto::aead_decrypt(bytes, keys.cfg)) return base::fail("the backup's config.enc does not open with its key");
  }
  return {};
}

// The credential entries a restore replaces, as they were before.
struct SavedKey {
  std::string entry;
  std::optional<SecretBytes> secret;
};

base::Result<SavedKey> save_key(platform::CredentialStore& store, std::string entry) {
  auto handle = VTRY(vault::credential_set_secret(store, entry));
  auto secret = handle.get_secret();
  if (!secret) return base::fail(outermost(secret.error()));
  return SavedKey{std::move(entry), std::move(*secret)};
}

// The file and key moves of one restore, undone in reverse when any step fails.
class Swap {
 public:
  Swap(platform::CredentialStore& store, const vault::VaultPaths& paths, fs::path staging, fs::path previous)
      : store_(store), dir_(paths.dir), staging_(std::move(staging)), previous_(std::move(previous)) {}

  base::Status apply(const std::string& user, const vault::recovery::UnwrappedKeys& keys) {
    std::error_code ec;
    if (fs::create_directories(previous_, ec); ec) return base::fail(ec.message());
    for (std::string_view name : kVaultFiles) {
      if (!present(dir_ / name)) continue;
      if (fs::rename(dir_ / name, previous_ / name, ec); ec)
        return base::fail("move aside " + std::string(name) + ": " + ec.message());
      aside_.emplace_back(name);
    }
    all_aside_ = true;
    for (std::string_view name : kVaultFiles) {
      if (!present(staging_ / name)) continue;
      if (fs::rename(staging_ / name, dir_ / name, ec); ec)
        return base::fail("copy " + std::string(name) + ": " + ec.message());
    }
    keys_touched_ = true;
    VTRY(vault::db_key_set(store_, user, *keys.db));
    VTRY(vault::migration::config_key_set(store_, user, keys.cfg));
    return {};
  }

  // Best effort; every failure is logged, since the caller is already reporting one.
  void undo(const std::vector<SavedKey>& saved) {
    std::error_code ec;
    // Once every previous file was aside, whatever carries their names came from the backup
    // or from mounting it.
    if (all_aside_) {
      for (std::string_view name : kVaultFiles) fs::remove(dir_ / name, ec);
    }
    for (const std::string& name : aside_) {
      if (fs::rename(previous_ / name, dir_ / name, ec); ec) {
        log::error(
            kTarget, "restore: could not put a previous vault file back",
            {log::text("file", name), log::text("error", ec.message()), log::text("kept_in", previous_.string())});
      }
    }
    if (keys_touched_) {
      for (const SavedKey& key : saved) {
        const base::Status put = put_back(key);
        if (!put) {
          log::error(kTarget, "restore: could not put a previous vault key back",
                     {log::text("entry", key.entry), log::text("error", put.error().chain())});
        }
      }
    }
  }

  base::Status put_back(const SavedKey& key) {
    auto entry = VTRY(vault::credential_set_secret(store_, key.entry));
    if (key.secret) return entry.set_secret(*key.secret);
    VTRY(entry.remove());
    return {};
  }

  // Removes what a successful restore leaves behind.
  void finish() {
    std::error_code ec;
    fs::remove_all(previous_, ec);
    fs::remove_all(staging_, ec);
  }

 private:
  platform::CredentialStore& store_;
  fs::path dir_, staging_, previous_;
  std::vector<std::string> aside_;  // names renamed from the vault folder into previous_
  bool all_aside_ = false;
  bool keys_touched_ = false;
};

// Waits until no task holds the unmounted database open any more, so that no connection of
// the old vault can touch the files that replace it.
bool wait_until_released(const std::weak_ptr<storage::Storage>& storage) {
  const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
  while (!storage.expired()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// With the gate held and the key proven: checks, swaps and mounts again.
base::Status restore_gate_held(const base::StateStore& app, const vault::VaultRegistry& registry,
                               platform::CredentialStore& store, const std::string& user,
                               const vault::VaultPaths& paths, const fs::path& backup,
                               const vault::recovery::UnwrappedKeys& keys) {
  if (vault::vault_active_user(registry) != user) return base::fail(std::string(kNotSignedIn));
  VTRY(check_fresh(registry, paths));

  if (auto made = vault::vault_ensure_dir(paths.dir); !made) {
    const base::Error& e = made.error();
    return base::fail(outermost(e.cause ? *e.cause : e));  // the system's own text
  }
  const fs::path staging = paths.dir / kStagingFolder;
  if (auto staged = stage_backup(staging, backup, keys); !staged) {
    std::error_code ec;
    fs::remove_all(staging, ec);
    return staged;
  }
  std::vector<SavedKey> saved;
  saved.push_back(VTRY(save_key(store, vault::db_key_entry_name(user))));
  saved.push_back(VTRY(save_key(store, vault::config_key_entry_name(user))));
  const fs::path previous = paths.dir / (std::string(kPreviousFolderPrefix) + VTRY(base::random_hex(4)));

  std::weak_ptr<storage::Storage> old_storage = vault::vault_storage(registry);
  vault::vault_unmount(app);
  log::info(kTarget, "restore: vault unmounted, replacing its files", {user_field(user)});
  Swap swap(store, paths, staging, previous);
  base::Status done = wait_until_released(old_storage)
                          ? swap.apply(user, keys)
                          : base::Status(base::fail("the vault is still busy; try the restore again"));
  if (done) {
    done = vault::lifecycle::vault_activate_gate_held(app, user);
    if (!done) vault::vault_unmount(app);
  }
  if (!done) {
    log::error(kTarget, "restore failed — previous vault files and keys put back",
               {log::text("error", done.error().chain()), user_field(user)});
    swap.undo(saved);
    std::error_code ec;
    fs::remove_all(staging, ec);
    if (auto again = vault::lifecycle::vault_activate_gate_held(app, user); !again) {
      log::error(kTarget, "restore: previous vault could not be mounted again",
                 {log::text("error", again.error().chain()), user_field(user)});
    }
    return base::fail(outermost(done.error()));
  }
  swap.finish();
  log::info(kTarget, "vault restored from backup", {user_field(user)});
  return {};
}

}  // namespace

base::Status restore_from_backup(const base::StateStore& app, std::string_view folder, std::string_view recovery_key) {
  auto registry = app.get<vault::VaultRegistry>();
  if (!registry) return base::fail(std::string(kNotSignedIn));
  const auto user = vault::vault_active_user(*registry);
  if (!user) return base::fail(std::string(kNotSignedIn));
  auto paths = vault::vault_paths(*user);
  if (!paths) return base::fail(outermost(paths.error()));

  VTRY(check_fresh(*registry, *paths));  // again behind the gate, before anything is replaced

  // Proving the key writes nothing.
  const fs::path backup(folder);
  auto file = vault::recovery::keyvault_read(backup / vault::recovery::kKeyVaultFileName);
  if (!file) return base::fail(outermost(file.error()));
  if (!*file) return base::fail(std::string(kNoKeyVault));
  auto key = vault::recovery::recovery_key_decode(base::trim_unicode(recovery_key));
  if (!key) return base::fail(outermost(key.error()));
  auto keys = vault::recovery::keyvault_unwrap(**file, *key);
  if (!keys) return base::fail(outermost(keys.error()));
  // Without its own key the backup's database could never be opened here.
  if (!keys->db) return base::fail(std::string(kNoDatabaseKey));

  auto store = app.get<platform::CredentialStore>();
  if (!store) return base::fail("no credential store is registered");
  std::lock_guard gate(vault::lifecycle::lifecycle_gate());
  return restore_gate_held(app, *registry, *store, *user, *paths, backup, *keys);
}

}  // namespace vantlecor::vault::recovery
