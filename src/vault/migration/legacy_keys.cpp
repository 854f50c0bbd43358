#include "vault/migration/legacy_keys.h"

#include <algorithm>

#include "platform/credential_store.h"

namespace vantlecor::vault::migration {

namespace {

void delete_entry(platform::CredentialStore& store, std::string_view name) {
  if (auto entry = credential_set_secret(store, name)) (void)entry->remove();
}

}  // namespace

std::optional<Key32> config_key_get_legacy(platform::CredentialStore& store) {
  auto entry = credential_set_secret(store, kLegacyConfigKeyEntry);
  if (!entry) return std::nullopt;
  auto secret = entry->get_secret();
  if (!secret || !*secret || (*secret)->size() != 32) return std::nullopt;
  Key32 key{};
  std::copy_n((*secret)->begin(), 32, key.begin());
  return key;
}

base::Status config_key_set(platform::CredentialStore& store, std::string_view user_id_hash, const Key32& key) {
  auto entry = credential_set_secret(store, config_key_entry_name(user_id_hash));
  if (!entry) return base::fail(base::Error::wrap("failed to create keyring entry", entry.error()));
  if (auto stored = entry->set_secret(key); !stored) {
    return base::fail(base::Error::wrap("failed to store key in Credential Manager", stored.error()));
  }
  return {};
}

void config_key_delete_legacy(platform::CredentialStore& store) { delete_entry(store, kLegacyConfigKeyEntry); }
void db_key_delete_legacy(platform::CredentialStore& store) { delete_entry(store, kLegacyDbKeyEntry); }

}  // namespace vantlecor::vault::migration
