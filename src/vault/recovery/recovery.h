// The signed-in user's recovery key (create, regenerate, status) and the restore of a vault
// from a copy of its folder. Every failure carries one text, the outermost step that failed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vantlecor::base {
class Clock;
class StateStore;
}  // namespace vantlecor::base
namespace vantlecor::platform {
class CredentialStore;
class FolderOpener;
}  // namespace vantlecor::platform
namespace vantlecor::vault {
class VaultRegistry;
}

namespace vantlecor::vault::recovery {

inline constexpr std::string_view kNotSignedIn = "not signed in";
inline constexpr std::string_view kKeyExists = "A recovery key already exists. Regenerate it to replace it.";
inline constexpr std::string_view kVaultExists =
    "A vault already exists on this PC; restore is only for a fresh install.";
inline constexpr std::string_view kNoKeyVault = "That folder has no keyvault.json — pick your Vantlecor backup folder.";
inline constexpr std::string_view kNoDatabaseKey =
    "That backup's keyvault.json holds no database key, so its database could not be opened — "
    "make a new recovery key on the PC the backup came from and copy its folder again.";

// The error as the UI sees it: its own text, without the causes beneath it.
inline base::Error outermost(const base::Error& e) { return base::Error(e.message, e.kind); }

// Creating and regenerating take turns, so a create can never slip between another
// request's check and write.
base::Result<std::string> create_recovery_key(const vault::VaultRegistry& registry, platform::CredentialStore& store,
                                              const base::Clock& clock);
base::Result<std::string> regenerate_recovery_key(const vault::VaultRegistry& registry,
                                                  platform::CredentialStore& store, const base::Clock& clock);
// {"configured", "recoveryKeyId", "createdAt", "backupDir"}.
base::Result<nlohmann::json> recovery_key_status(const vault::VaultRegistry& registry);

// Proves the key against the backup, then, behind the lifecycle gate, unmounts the (fresh)
// vault, swaps in the backup's files and keys and mounts it again. Any failure after the key
// was proven puts the previous files and keys back and mounts them.
base::Status restore_from_backup(const base::StateStore& app, std::string_view folder, std::string_view recovery_key);

// Before a vault's database is opened: finishes or undoes a restore that a crash interrupted
// (from the intent record it left), then removes the temporary files and folders killed
// saves and restores leave behind. Does nothing for a restore running in this process.
base::Status settle_interrupted_restore(platform::CredentialStore& store, const std::string& user,
                                        const std::filesystem::path& dir);

// Tests: the restore started next stops dead after `steps` of its file renames and key writes,
// as if the process were killed there (0: never).
inline constexpr std::string_view kCrashed = "restore stopped by a test as by a crash";
void crash_restore_after_for_tests(int steps);

base::Status reveal_backup_folder(const vault::VaultRegistry& registry, platform::FolderOpener& opener);

}  // namespace vantlecor::vault::recovery
