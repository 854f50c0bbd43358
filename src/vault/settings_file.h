// The encrypted settings file of a vault (config.enc): the JSON text of the settings record
// sealed with the vault's settings key. Writes replace the file atomically and one vault's
// saves take turns; a file that no longer opens is kept aside rather than overwritten.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/credential_store.h"

namespace vantlecor::vault {

// Encrypts `json_text` with the user's settings key (made on first use) and replaces the file
// at `path`, creating its folder. Errors: "failed to create config directory", the settings
// key's errors, the encryption's errors, "failed to write config file".
base::Status write_settings_file(platform::CredentialStore& store, std::string_view user_id_hash,
                                 const std::filesystem::path& path, std::string_view json_text);

// The decrypted JSON text of the file at `path`, or none when there is no file or the file does
// not decrypt with the user's settings key. Such a file is first renamed to
// "config.enc.unreadable-<UTC time>" beside it, with a warning in the log, so that no later save
// overwrites it. Errors: "failed to read config file", the settings key's errors (a store that
// fails never makes the file look unreadable), "failed to keep unreadable config file aside".
base::Result<std::optional<std::string>> read_settings_file(platform::CredentialStore& store,
                                                            std::string_view user_id_hash,
                                                            const std::filesystem::path& path);

}  // namespace vantlecor::vault
