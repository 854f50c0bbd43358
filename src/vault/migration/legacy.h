// Adoption of the older single-vault layout (memory.db and config.enc directly in the data
// root, keys in the "db-key" and "config-key" entries) into the vault of the first account
// that signs in, and removal of what remains of adopted files afterwards.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vantlecor::platform {
class CredentialStore;
}
namespace vantlecor::vault {
struct VaultPaths;
}

namespace vantlecor::vault::migration {

// Files of the older layout, all relative to the data root.
struct LegacyLayout {
  std::filesystem::path db;       // <root>/memory.db
  std::filesystem::path config;   // <root>/config.enc
  std::filesystem::path marker;   // <root>/accounts/.legacy_owner: the claiming user id
  std::filesystem::path adopted;  // <root>/accounts/.legacy_adopted: names of the files moved
};
LegacyLayout legacy_layout(const std::filesystem::path& root);

// Moves the older data into `paths` (the user's vault) when it is unclaimed or claimed by
// this user. The database moves together with its write-ahead log and rollback journal.
base::Status legacy_vault_migration(platform::CredentialStore& store, std::string_view user_id_hash,
                                    const VaultPaths& paths);

// Deletes what remains in the root of files this user adopted; files that were left in place
// for want of their key are never touched.
void legacy_orphan_cleanup(std::string_view user_id_hash, const std::filesystem::path& root);

}  // namespace vantlecor::vault::migration
