// The program's entries in the credential store: the service they all live under, opening an
// entry by name, and the two per-vault keys (settings key, database key) with the older
// single-vault database key.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/credential_store.h"

namespace vantlecor::vault {

// Every secret of the program is stored under this service.
inline constexpr std::string_view kCredentialService = platform::kCredentialService;

using Key32 = std::array<std::uint8_t, 32>;

// One entry ("VantlecorDesktop", name) of a store. Opening it touches nothing in the store.
class CredentialEntry {
 public:
  CredentialEntry(platform::CredentialStore& store, std::string name) : store_(&store), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  // The secret, none (no such entry), or the store's failure.
  base::Result<std::optional<platform::SecretBytes>> get_secret() const;
  base::Status set_secret(std::span<const std::uint8_t> secret) const;
  base::Result<std::optional<std::string>> get_text() const;
  base::Status set_text(std::string_view text) const;
  // True when an entry was deleted, false when there was none.
  base::Result<bool> remove() const;

 private:
  platform::CredentialStore* store_;
  std::string name_;
};

// Opens the entry handle for ("VantlecorDesktop", name). Fails only for a name the store
// cannot address (empty, over 512 bytes, or holding a NUL).
base::Result<CredentialEntry> credential_set_secret(platform::CredentialStore& store, std::string_view name);

// The vault's 32-byte settings key, created and stored on first request. A store failure
// never leads to a new key: only an entry that does not exist is created.
base::Result<Key32> config_key_get_or_create(platform::CredentialStore& store, std::string_view user_id_hash);

// The vault's 32-byte database key, created and stored on first request. A new key is never
// made while `db_path` (the vault's memory.db) exists: that database needs its old key.
base::Result<Key32> db_key_get_or_create(platform::CredentialStore& store, std::string_view user_id_hash,
                                         const std::filesystem::path& db_path);

// Stores `key` as the user's database key, replacing any key stored before.
base::Status db_key_set(platform::CredentialStore& store, std::string_view user_id_hash, const Key32& key);

// The key of the older single-vault layout, when one is stored and exactly 32 bytes long.
std::optional<Key32> legacy_db_key_get(platform::CredentialStore& store);

// Entry names.
std::string config_key_entry_name(std::string_view user_id_hash);
// "db-key-" and the vault user id; refuses an id that is not a vault user id (16 lowercase
// hex digits), so no key is ever stored under a bare or stray name.
base::Result<std::string> db_key_entry_name(std::string_view user_id_hash);
// The entry of the user's database key; either failure has the context "failed to create
// keyring entry for db-key".
base::Result<CredentialEntry> db_key_entry(platform::CredentialStore& store, std::string_view user_id_hash);
inline constexpr std::string_view kLegacyConfigKeyEntry = "config-key";
inline constexpr std::string_view kLegacyDbKeyEntry = "db-key";

}  // namespace vantlecor::vault
