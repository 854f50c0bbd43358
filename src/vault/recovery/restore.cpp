// Restoring a vault from a copy of its folder. Nothing is written before the recovery key has
// opened both wrapped keys. The backup's files are first copied into a staging folder inside
// the vault folder and checked against those keys; then, with the lifecycle gate held and the
// vault unmounted, the current files are renamed aside, the staged ones renamed in and the
// keys stored. Any failure from there on puts the previous files and keys back, and the vault
// is mounted again either way.
//
// The swap survives a crash: before the first rename, both pairs of keys (the vault's and the
// backup's) are parked in side entries of the credential store and an intent record naming
// the files set aside and the files coming in is written and flushed to disk. The next mount
// reads it before anything opens the database: with every incoming file in place it finishes
// the swap with the backup's keys, otherwise it puts the previous files and keys back.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/json.h"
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
constexpr std::string_view kIntentFile = ".restore-intent.json";
// Side entries of the credential store that hold each key while a swap is under way.
constexpr std::string_view kPreviousKeySuffix = ".restore-previous";
constexpr std::string_view kIncomingKeySuffix = ".restore-incoming";

// Vault folders whose restore runs in this process right now: their mount is part of that
// restore, not a later start that must finish an interrupted one. Guarded by its mutex.
std::mutex g_running_mutex;
std::set<std::string> g_running;

class RunningRestore {
 public:
  explicit RunningRestore(fs::path dir) : dir_(std::move(dir).string()) {
    std::lock_guard lock(g_running_mutex);
    g_running.insert(dir_);
  }
  ~RunningRestore() {
    std::lock_guard lock(g_running_mutex);
    g_running.erase(dir_);
  }
  RunningRestore(const RunningRestore&) = delete;
  RunningRestore& operator=(const RunningRestore&) = delete;

 private:
  std::string dir_;
};

bool restore_running(const fs::path& dir) {
  std::lock_guard lock(g_running_mutex);
  return g_running.contains(dir.string());
}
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

std::string side_entry(const std::string& entry, std::string_view suffix) { return entry + std::string(suffix); }

base::Result<std::array<std::string, 2>> key_entries(const std::string& user) {
  std::string db_entry = VTRY(vault::db_key_entry_name(user));
  return std::array<std::string, 2>{std::move(db_entry), vault::config_key_entry_name(user)};
}

// Nothing can be parked for a user id that names no entry.
void remove_side_entries(platform::CredentialStore& store, const std::string& user) {
  const auto entries = key_entries(user);
  if (!entries) return;
  for (const std::string& entry : *entries) {
    for (std::string_view suffix : {kPreviousKeySuffix, kIncomingKeySuffix}) {
      if (auto side = vault::credential_set_secret(store, side_entry(entry, suffix))) (void)side->remove();
    }
  }
}

// Parks a secret (or its absence) under a side entry.
base::Status park(platform::CredentialStore& store, const std::string& name, const std::optional<SecretBytes>& secret) {
  auto entry = VTRY(vault::credential_set_secret(store, name));
  if (secret) return entry.set_secret(*secret);
  VTRY(entry.remove());
  return {};
}

// Copies a side entry over the key entry it stands for; an absent side entry removes the key.
base::Status unpark(platform::CredentialStore& store, const std::string& entry, std::string_view suffix) {
  auto side = VTRY(vault::credential_set_secret(store, side_entry(entry, suffix)));
  auto secret = VTRY(side.get_secret());
  return park(store, entry, secret);
}

// The test seam of a crash during the swap: a countdown that, when it reaches zero, ends the
// swap on the spot as a killed process would (nothing after it runs, nothing is undone).
std::atomic<int> g_crash_countdown{0};

base::Status crash_point() {
  if (g_crash_countdown.load() > 0 && g_crash_countdown.fetch_sub(1) == 1) return base::fail(std::string(kCrashed));
  return {};
}

// The file and key moves of one restore, undone in reverse when any step fails.
class Swap {
 public:
  Swap(platform::CredentialStore& store, const vault::VaultPaths& paths, fs::path staging, fs::path previous)
      : store_(store), dir_(paths.dir), staging_(std::move(staging)), previous_(std::move(previous)) {}

  // `incoming` names the staged files; the intent record is on disk before the first rename.
  base::Status apply(const std::string& user, const vault::recovery::UnwrappedKeys& keys,
                     const std::vector<std::string>& incoming) {
    std::error_code ec;
    if (fs::create_directories(previous_, ec); ec) return base::fail(ec.message());
    std::vector<std::string> aside;
    for (std::string_view name : kVaultFiles) {
      if (present(dir_ / name)) aside.emplace_back(name);
    }
    const nlohmann::json intent = {
        {"previous", previous_.filename().string()}, {"aside", aside}, {"incoming", incoming}};
    VTRY(base::write_file_atomic(dir_ / kIntentFile, intent.dump(), fs::perms::owner_read | fs::perms::owner_write));
    for (const std::string& name : aside) {
      if (fs::rename(dir_ / name, previous_ / name, ec); ec)
        return base::fail("move aside " + name + ": " + ec.message());
      aside_.push_back(name);
      VTRY(crash_point());
    }
    all_aside_ = true;
    for (const std::string& name : incoming) {
      if (fs::rename(staging_ / name, dir_ / name, ec); ec) return base::fail("copy " + name + ": " + ec.message());
      VTRY(crash_point());
    }
    keys_touched_ = true;
    VTRY(vault::db_key_set(store_, user, *keys.db));
    VTRY(crash_point());
    VTRY(vault::migration::config_key_set(store_, user, keys.cfg));
    return {};
  }

  // Best effort; every failure is logged, since the caller is already reporting one. False
  // when a previous file or key could not be put back (the file stays in the previous folder,
  // the key in its side entry, and the intent record for the next mount to try again).
  bool undo(const std::vector<SavedKey>& saved) {
    bool all_back = true;
    std::error_code ec;
    // Once every previous file was aside, whatever carries their names came from the backup
    // or from mounting it.
    if (all_aside_) {
      for (std::string_view name : kVaultFiles) fs::remove(dir_ / name, ec);
    }
    for (const std::string& name : aside_) {
      if (fs::rename(previous_ / name, dir_ / name, ec); ec) {
        all_back = false;
        log::error(
            kTarget, "restore: could not put a previous vault file back",
            {log::text("file", name), log::text("error", ec.message()), log::text("kept_in", previous_.string())});
      }
    }
    if (keys_touched_) {
      for (const SavedKey& key : saved) {
        const base::Status put = put_back(key);
        if (!put) {
          all_back = false;
          log::error(kTarget, "restore: could not put a previous vault key back",
                     {log::text("entry", key.entry), log::text("error", put.error().chain())});
        }
      }
    }
    return all_back;
  }

  base::Status put_back(const SavedKey& key) {
    auto entry = VTRY(vault::credential_set_secret(store_, key.entry));
    if (key.secret) return entry.set_secret(*key.secret);
    VTRY(entry.remove());
    return {};
  }

  // Removes what a restore leaves behind once it has ended either way; the intent last.
  void finish(const std::string& user) {
    std::error_code ec;
    fs::remove_all(previous_, ec);
    fs::remove_all(staging_, ec);
    remove_side_entries(store_, user);
    fs::remove(dir_ / kIntentFile, ec);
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
  // A vault whose database key is gone cannot be read, let alone counted: restoring is the
  // way back for it, so it is not held to the fresh-install rule.
  const bool key_lost = !vault::vault_active_user(registry) && registry.key_lost() == user;
  if (vault::vault_active_user(registry) != user && !key_lost) return base::fail(std::string(kNotSignedIn));
  if (!key_lost) VTRY(check_fresh(registry, paths));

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
  const auto entries = VTRY(key_entries(user));
  saved.push_back(VTRY(save_key(store, entries[0])));
  saved.push_back(VTRY(save_key(store, entries[1])));
  // Both pairs of keys are parked before any file moves, for a crash to be finished or undone.
  for (std::size_t i = 0; i < saved.size(); ++i)
    VTRY(park(store, side_entry(entries[i], kPreviousKeySuffix), saved[i].secret));
  VTRY(park(store, side_entry(entries[0], kIncomingKeySuffix), SecretBytes(keys.db->begin(), keys.db->end())));
  VTRY(park(store, side_entry(entries[1], kIncomingKeySuffix), SecretBytes(keys.cfg.begin(), keys.cfg.end())));
  std::vector<std::string> incoming;
  for (std::string_view name : kVaultFiles) {
    if (present(staging / name)) incoming.emplace_back(name);
  }
  const fs::path previous = paths.dir / (std::string(kPreviousFolderPrefix) + VTRY(base::random_hex(4)));

  RunningRestore running(paths.dir);
  std::weak_ptr<storage::Storage> old_storage = vault::vault_storage(registry);
  vault::vault_unmount(app);
  log::info(kTarget, "restore: vault unmounted, replacing its files", {user_field(user)});
  Swap swap(store, paths, staging, previous);
  base::Status done = wait_until_released(old_storage)
                          ? swap.apply(user, keys, incoming)
                          : base::Status(base::fail("the vault is still busy; try the restore again"));
  if (!done && done.error().message == kCrashed) return done;  // a test's crash: nothing more runs
  if (done) {
    done = vault::lifecycle::vault_activate_gate_held(app, user);
    if (!done) vault::vault_unmount(app);
  }
  if (!done) {
    log::error(kTarget, "restore failed — previous vault files and keys put back",
               {log::text("error", done.error().chain()), user_field(user)});
    if (swap.undo(saved)) swap.finish(user);
    if (auto again = vault::lifecycle::vault_activate_gate_held(app, user); !again) {
      log::error(kTarget, "restore: previous vault could not be mounted again",
                 {log::text("error", again.error().chain()), user_field(user)});
    }
    return base::fail(outermost(done.error()));
  }
  swap.finish(user);
  log::info(kTarget, "vault restored from backup", {user_field(user)});
  return {};
}

}  // namespace

namespace {

bool listed(const nlohmann::json& list, std::string_view name) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const nlohmann::json& v) { return v.is_string() && v == name; });
}

// Finishes or undoes the swap an intent record describes; the record goes last.
base::Status settle_intent(platform::CredentialStore& store, const std::string& user, const fs::path& dir) {
  const fs::path intent_path = dir / kIntentFile;
  const auto text = VTRY(base::read_file(intent_path));
  const auto intent = base::parse_json(text);
  if (!intent || !intent->is_object() || !intent->value("previous", nlohmann::json()).is_string()) {
    return base::fail("the restore's intent record is unreadable: " + intent_path.string());
  }
  const fs::path previous = dir / intent->at("previous").get<std::string>();
  const fs::path staging = dir / kStagingFolder;
  const nlohmann::json& aside = intent->value("aside", nlohmann::json::array());
  const nlohmann::json incoming = intent->value("incoming", nlohmann::json::array());
  bool complete = incoming.is_array();
  for (const auto& name : incoming) {
    if (!name.is_string() || present(staging / name.get<std::string>()) || !present(dir / name.get<std::string>())) {
      complete = false;
    }
  }
  const auto entries = VTRY(key_entries(user));
  std::error_code ec;
  if (complete) {
    for (const std::string& entry : entries) VTRY(unpark(store, entry, kIncomingKeySuffix));
    log::warn(kTarget, "restore: an interrupted restore was completed with the backup's files and keys",
              {user_field(user)});
  } else {
    for (std::string_view name : kVaultFiles) {
      const bool was_ours = listed(aside, name);
      if (was_ours && !present(previous / name)) continue;  // already back in place
      if (present(dir / name)) {
        if (fs::remove(dir / name, ec); ec) return base::fail("remove " + std::string(name) + ": " + ec.message());
      }
      if (was_ours) {
        if (fs::rename(previous / name, dir / name, ec); ec) {
          return base::fail("put back " + std::string(name) + ": " + ec.message());
        }
      }
    }
    for (const std::string& entry : entries) VTRY(unpark(store, entry, kPreviousKeySuffix));
    log::warn(kTarget, "restore: an interrupted restore was undone; the previous vault is back", {user_field(user)});
  }
  fs::remove_all(previous, ec);
  fs::remove_all(staging, ec);
  remove_side_entries(store, user);
  if (fs::remove(intent_path, ec); ec) return base::fail("remove " + intent_path.string() + ": " + ec.message());
  return {};
}

// Temporary files of an atomic write: ".<name>.tmp-<12 hex digits>".
bool own_temporary(const std::string& name) {
  const auto at = name.rfind(".tmp-");
  if (!name.starts_with('.') || at == std::string::npos || name.size() - at != 5 + 12) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at) + 5, name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

base::Status settle_interrupted_restore(platform::CredentialStore& store, const std::string& user,
                                        const std::filesystem::path& dir) {
  if (restore_running(dir)) return {};
  if (present(dir / kIntentFile)) VTRY(settle_intent(store, user, dir));
  // What killed saves and restores left behind.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kPreviousFolderPrefix) || name == kStagingFolder || own_temporary(name)) {
      std::error_code removed;
      fs::remove_all(it->path(), removed);
      if (removed) {
        log::warn(kTarget, "stale temporary file not removed",
                  {log::text("path", it->path().string()), log::text("error", removed.message())});
      }
    }
  }
  remove_side_entries(store, user);
  return {};
}

void crash_restore_after_for_tests(int steps) { g_crash_countdown.store(steps); }

base::Status restore_from_backup(const base::StateStore& app, std::string_view folder, std::string_view recovery_key) {
  auto registry = app.get<vault::VaultRegistry>();
  if (!registry) return base::fail(std::string(kNotSignedIn));
  // The mounted vault's user, or the user whose mount failed for a lost database key.
  auto user = vault::vault_active_user(*registry);
  const bool key_lost = !user && registry->key_lost();
  if (key_lost) user = registry->key_lost();
  if (!user) return base::fail(std::string(kNotSignedIn));
  auto paths = vault::vault_paths(*user);
  if (!paths) return base::fail(outermost(paths.error()));

  if (!key_lost) VTRY(check_fresh(*registry, *paths));  // again behind the gate, before anything is replaced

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
