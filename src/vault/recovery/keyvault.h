// The recovery key and the key vault file. The recovery key is a 20-byte secret the user is
// shown once, as 32 base32 symbols in eight groups of four; keyvault.json in the vault folder
// holds the vault's database and settings keys wrapped under a key derived from it, so that a
// copy of the folder plus the recovery key opens the vault on another machine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/secrets.h"

namespace vantlecor::base {
class Clock;
}
namespace vantlecor::platform {
class CredentialStore;
}

namespace vantlecor::vault::recovery {

inline constexpr std::size_t kRecoveryKeySize = 20;
using RecoveryKey = std::array<std::uint8_t, kRecoveryKeySize>;

inline constexpr std::string_view kKeyVaultFileName = "keyvault.json";

// keyvault.json; members in the order they are written.
struct KeyVaultFile {
  std::uint32_t schema_version = 1;
  std::string salt;                       // base64 of the derivation salt
  std::optional<std::string> wrapped_db;  // base64 of the wrapped database key; none: no key
  std::string wrapped_cfg;                // base64 of the wrapped settings key
  std::string recovery_key_id;            // 8 lowercase hex digits; only displayed
  std::string created_at;                 // "%Y-%m-%dT%H:%M:%SZ"; only displayed
};

// Two-space indented JSON, one member per line, no line break at the end.
std::string keyvault_to_text(const KeyVaultFile& file);
// Accepts the members in any order (unknown ones skipped) or the six values as an array.
// The error is the parser's diagnostic.
base::Result<KeyVaultFile> keyvault_from_text(std::string_view text);

// "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" over the alphabet 0-9 A-Z without I, L, O, U.
std::string recovery_key_format(const RecoveryKey& key);
// Lenient: blanks, tabs and "-" are skipped, lower case is read as upper case, I and L as 1,
// O as 0. Errors "recovery key is not valid" (cause: the character) and
// "recovery key has the wrong length".
base::Result<RecoveryKey> recovery_key_decode(std::string_view text);

// None when nothing can be looked at the path. Errors "failed to read keyvault.json",
// "failed to parse keyvault.json" (cause: the parser's diagnostic).
base::Result<std::optional<KeyVaultFile>> keyvault_read(const std::filesystem::path& path);

struct UnwrappedKeys {
  std::optional<vault::Key32> db;  // none when the file carries no database key
  vault::Key32 cfg;
};
// Proves the recovery key against the file. Errors: "bad salt encoding", "bad wrapped_db",
// "bad wrapped_cfg", "recovery key did not match this backup", "DEK_db wrong length",
// "DEK_cfg wrong length".
base::Result<UnwrappedKeys> keyvault_unwrap(const KeyVaultFile& file, const RecoveryKey& key);

// Wraps the user's current database and settings keys under a new recovery key, writes the
// vault's keyvault.json (atomically: a failure leaves the old file) and returns the new key's
// text. Error "vault DB key not found" when the database key is not stored.
base::Result<std::string> keyvault_create(platform::CredentialStore& store, std::string_view user_id,
                                          const base::Clock& clock);

}  // namespace vantlecor::vault::recovery
