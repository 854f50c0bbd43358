#include "vault/paths.h"

#include <system_error>

#include "base/error_kinds.h"
#include "platform/paths.h"

namespace vantlecor::vault {

bool is_vault_user_id(std::string_view user_id) {
  if (user_id.size() != 16) return false;
  for (char c : user_id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

base::Result<VaultPaths> vault_paths(std::string_view user_id) {
  if (!is_vault_user_id(user_id)) return base::fail("invalid vault user id", base::kInvalidUserId);
  auto root = VTRY(platform::app_data_dir());
  VaultPaths p;
  p.dir = root / "accounts" / std::string(user_id);
  p.db = p.dir / "memory.db";
  p.frames_db = p.dir / "frames.db";
  p.config = p.dir / "config.enc";
  p.keyvault = p.dir / "keyvault.json";
  return p;
}

base::Result<std::filesystem::path> config_path(std::string_view user_id) {
  auto paths = VTRY(vault_paths(user_id));
  return paths.config;
}

base::Status vault_ensure_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return base::fail(base::Error::wrap("failed to create vault dir at " + dir.string(), base::Error(ec.message())));
  }
  return {};
}

}  // namespace vantlecor::vault
