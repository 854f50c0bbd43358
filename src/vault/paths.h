// Where a vault's files live: one folder per vault user id under the application data root.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vantlecor::vault {

// True for exactly 16 lowercase hexadecimal digits, the only form a vault user id takes.
bool is_vault_user_id(std::string_view user_id);

struct VaultPaths {
  std::filesystem::path dir;        // <root>/accounts/<user id>
  std::filesystem::path db;         // memory.db
  std::filesystem::path frames_db;  // frames.db
  std::filesystem::path config;     // config.enc
  std::filesystem::path keyvault;   // keyvault.json
};

// Pure path arithmetic. Refuses a user id that is not 16 lowercase hex digits, so no
// other text can become a path component.
base::Result<VaultPaths> vault_paths(std::string_view user_id);
base::Result<std::filesystem::path> config_path(std::string_view user_id);

// Creates the folder and its missing parents; an existing folder is success.
base::Status vault_ensure_dir(const std::filesystem::path& dir);

}  // namespace vantlecor::vault
