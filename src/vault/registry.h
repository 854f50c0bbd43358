// The one place that says which user's vault is open. At most one vault is mounted; every
// other part of the program reaches it through a snapshot (a copy of the entry holding its
// own references) taken fresh for each piece of work, so it follows sign-in, sign-out and
// user switches and never keeps a stale vault.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/rw_lock.h"
#include "config/cloud_ai.h"

namespace vantlecor::base {
class StateStore;
}
namespace vantlecor::storage {
struct Storage;
}
namespace vantlecor::screenshots {
class FramesDb;
}

namespace vantlecor::vault {

class SettingsHandle;  // vault/settings_handle.h

struct MountedVault {
  std::string user_id_hash;
  std::shared_ptr<storage::Storage> storage;
  std::shared_ptr<SettingsHandle> config;
  std::shared_ptr<screenshots::FramesDb> frames_db;  // null when it could not be opened
};

class VaultRegistry {
 public:
  // A clone of the mounted entry, taken under the read lock and nothing else.
  std::optional<MountedVault> snapshot() const;
  // Replaces any entry; logs "vault mounted" or "vault switched" (nothing for the same user).
  void install(MountedVault entry);
  // Empties the registry; logs "vault unmounted" when it held an entry. The entry's
  // references are released before the write lock.
  void remove();

  // The user whose mount was refused because the database key is gone: that user may still
  // restore (from a backup, with the recovery key), and nothing else. Cleared by a mount.
  void set_key_lost(std::optional<std::string> user_id_hash);
  std::optional<std::string> key_lost() const;

 private:
  mutable base::RwLock lock_;
  std::optional<MountedVault> entry_;    // guarded by lock_
  std::optional<std::string> key_lost_;  // guarded by lock_
};

// Mirrors of settings of the mounted vault for hot paths; cleared on unmount. The cloud AI
// switch lives with the configuration, where every cloud call below the vault reads it.
using config::CLOUD_AI_ENABLED;
extern std::atomic<bool> LAUNCHER_DOCK_ENABLED;

// Accessors; none of them fails, and an empty answer means that nobody is signed in.
std::optional<MountedVault> vault_active_snapshot(const VaultRegistry& registry);
std::optional<std::string> vault_active_user(const VaultRegistry& registry);
std::shared_ptr<SettingsHandle> vault_config(const VaultRegistry& registry);
std::shared_ptr<storage::Storage> vault_storage(const VaultRegistry& registry);
std::shared_ptr<screenshots::FramesDb> vault_frames_db(const VaultRegistry& registry);

void vault_registry_install(VaultRegistry& registry, MountedVault entry);

// Stops what belongs to the mounted vault (flags, document indexer) and removes it from the
// registry found in `app`. Only called with the lifecycle gate held.
void vault_unmount(const base::StateStore& app);

}  // namespace vantlecor::vault
