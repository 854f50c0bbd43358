#include "vault/secrets.h"

#include "base/error_kinds.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "base/random.h"
#include "vault/paths.h"

namespace vantlecor::vault {
namespace {

constexpr std::string_view kStorageTarget = "vantlecor_desktop_lib::storage";
constexpr std::size_t kMaxEntryName = 512;

// Key creation is a read followed by a write; callers in this process take turns so two of
// them can never store two different new keys for one entry.
std::mutex& key_creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

base::Result<Key32> fresh_key() {
  Key32 key{};
  VTRY(base::fill_random(key));
  return key;
}

Key32 to_key(const platform::SecretBytes& bytes) {
  Key32 key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

}  // namespace

base::Result<std::optional<platform::SecretBytes>> CredentialEntry::get_secret() const {
  return store_->get(kCredentialService, name_);
}

base::Status CredentialEntry::set_secret(std::span<const std::uint8_t> secret) const {
  return store_->set(kCredentialService, name_, secret);
}

base::Result<std::optional<std::string>> CredentialEntry::get_text() const {
  auto secret = VTRY(get_secret());
  if (!secret) return std::optional<std::string>{};
  return std::optional<std::string>(platform::secret_to_text(*secret));
}

base::Status CredentialEntry::set_text(std::string_view text) const {
  return set_secret(platform::secret_from_text(text));
}

base::Result<bool> CredentialEntry::remove() const { return store_->remove(kCredentialService, name_); }

base::Result<CredentialEntry> credential_set_secret(platform::CredentialStore& store, std::string_view name) {
  if (name.empty()) return base::fail("credential entry name is empty");
  if (name.size() > kMaxEntryName)
    return base::fail(fmt::format("credential entry name is longer than {} bytes", kMaxEntryName));
  if (name.find('\0') != std::string_view::npos) return base::fail("credential entry name holds a NUL character");
  return CredentialEntry(store, std::string(name));
}

std::string config_key_entry_name(std::string_view user_id_hash) { return "config-key-" + std::string(user_id_hash); }

base::Result<std::string> db_key_entry_name(std::string_view user_id_hash) {
  if (!is_vault_user_id(user_id_hash))
    return base::fail(fmt::format("invalid vault user id '{}' for the db-key entry", user_id_hash));
  return "db-key-" + std::string(user_id_hash);
}

base::Result<CredentialEntry> db_key_entry(platform::CredentialStore& store, std::string_view user_id_hash) {
  auto name = db_key_entry_name(user_id_hash);
  auto entry = name ? credential_set_secret(store, *name) : base::Result<CredentialEntry>(base::fail(name.error()));
  if (!entry) return base::fail(base::Error::wrap("failed to create keyring entry for db-key", entry.error()));
  return entry;
}

base::Result<Key32> config_key_get_or_create(platform::CredentialStore& store, std::string_view user_id_hash) {
  auto entry = credential_set_secret(store, config_key_entry_name(user_id_hash));
  if (!entry) return base::fail(base::Error::wrap("failed to create keyring entry", entry.error()));
  std::lock_guard creating(key_creation_mutex());
  auto secret = entry->get_secret();
  if (!secret) return base::fail("failed to read Credential Manager: " + secret.error().chain());
  if (*secret) {
    if ((*secret)->size() != Key32{}.size())
      return base::fail(fmt::format("credential has wrong length: expected 32, got {}", (*secret)->size()));
    return to_key(**secret);
  }
  const Key32 key = VTRY(fresh_key());
  if (auto stored = entry->set_secret(key); !stored)
    return base::fail(base::Error::wrap("failed to store key in Credential Manager", stored.error()));
  return key;
}

base::Result<Key32> db_key_get_or_create(platform::CredentialStore& store, std::string_view user_id_hash,
                                         const std::filesystem::path& db_path) {
  auto entry = db_key_entry(store, user_id_hash);
  if (!entry) return base::fail(entry.error());
  std::lock_guard creating(key_creation_mutex());
  auto secret = entry->get_secret();
  if (!secret) {
    return base::fail(
        fmt::format("system keyring unavailable: {}. On Linux, ensure gnome-keyring or similar is running.",
                    secret.error().chain()));
  }
  if (*secret) {
    if ((*secret)->size() != Key32{}.size())
      return base::fail(fmt::format("db-key credential has wrong length: expected 32, got {}", (*secret)->size()));
    return to_key(**secret);
  }
  // A database that already exists was written with a key that is gone from the store; a new
  // key would only be stored for good and lock the old database out on every later mount.
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(db_path, ec);
  // A path that cannot be looked at counts as existing: better a failed mount than a lost key.
  if (status.type() != std::filesystem::file_type::not_found) {
    return base::fail(base::Error(
        fmt::format(
            "db-key credential is missing but the vault database {} already exists; it cannot be opened "
            "without its key. Restore the key with the recovery key or restore a backup; no new key was created.",
            db_path.string()),
        base::kDatabaseKeyMissing));
  }
  const Key32 key = VTRY(fresh_key());
  if (auto stored = entry->set_secret(key); !stored) {
    return base::fail(base::Error::wrap(
        "failed to store db-key in system keyring. On Linux, ensure gnome-keyring or similar is running.",
        stored.error()));
  }
  log::info(kStorageTarget, "generated and stored new db encryption key in system keyring",
            {log::text("user_id_hash", std::string(user_id_hash))});
  return key;
}

base::Status db_key_set(platform::CredentialStore& store, std::string_view user_id_hash, const Key32& key) {
  auto entry = db_key_entry(store, user_id_hash);
  if (!entry) return base::fail(entry.error());
  if (auto stored = entry->set_secret(key); !stored)
    return base::fail(base::Error::wrap("failed to store db-key in Credential Manager", stored.error()));
  return {};
}

std::optional<Key32> legacy_db_key_get(platform::CredentialStore& store) {
  auto entry = credential_set_secret(store, kLegacyDbKeyEntry);
  if (!entry) return std::nullopt;
  auto secret = entry->get_secret();
  if (!secret || !*secret || (*secret)->size() != Key32{}.size()) return std::nullopt;
  return to_key(**secret);
}

}  // namespace vantlecor::vault
