// The settings-key entries used while adopting older single-vault data and while restoring a
// vault: read and delete the older single-vault keys, store a vault user's settings key.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "vault/secrets.h"

namespace vantlecor::platform {
class CredentialStore;
}

namespace vantlecor::vault::migration {

// The single-vault settings key, when stored and exactly 32 bytes long; none otherwise.
std::optional<Key32> config_key_get_legacy(platform::CredentialStore& store);

// Stores `key` as the vault user's settings key, replacing any earlier value.
// Errors: "failed to create keyring entry", "failed to store key in Credential Manager".
base::Status config_key_set(platform::CredentialStore& store, std::string_view user_id_hash, const Key32& key);

// Remove the single-vault keys; a missing entry or a store failure is ignored.
void config_key_delete_legacy(platform::CredentialStore& store);
void db_key_delete_legacy(platform::CredentialStore& store);

}  // namespace vantlecor::vault::migration
