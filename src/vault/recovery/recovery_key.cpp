#include <mutex>
#include <system_error>

#include "base/text.h"
#include "platform/folder_opener.h"
#include "vault/paths.h"
#include "vault/recovery/keyvault.h"
#include "vault/recovery/recovery.h"
#include "vault/registry.h"

namespace vantlecor::vault::recovery {
namespace {

namespace fs = std::filesystem;

std::mutex& key_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

base::Result<std::string> active_user(const vault::VaultRegistry& registry) {
  auto user = vault::vault_active_user(registry);
  if (!user) return base::fail(std::string(kNotSignedIn));
  return *user;
}

// Anything at the path counts, a file that cannot be read included.
bool something_exists(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  return status.type() != fs::file_type::not_found;
}

// Path text for the UI; bytes that are not UTF-8 become U+FFFD.
std::string lossy_text(const fs::path& path) { return base::utf8_lossy(path.string()); }

template <class T>
base::Result<T> outer_only(base::Result<T> r) {
  if (!r) return base::fail(outermost(r.error()));
  return r;
}

}  // namespace

base::Result<std::string> create_recovery_key(const vault::VaultRegistry& registry, platform::CredentialStore& store,
                                              const base::Clock& clock) {
  const std::string user = VTRY(active_user(registry));
  const auto paths = VTRY(outer_only(vault::vault_paths(user)));
  std::lock_guard turn(key_file_mutex());
  if (something_exists(paths.keyvault)) return base::fail(std::string(kKeyExists));
  return outer_only(vault::recovery::keyvault_create(store, user, clock));
}

base::Result<std::string> regenerate_recovery_key(const vault::VaultRegistry& registry,
                                                  platform::CredentialStore& store, const base::Clock& clock) {
  const std::string user = VTRY(active_user(registry));
  std::lock_guard turn(key_file_mutex());
  return outer_only(vault::recovery::keyvault_create(store, user, clock));
}

base::Result<nlohmann::json> recovery_key_status(const vault::VaultRegistry& registry) {
  const std::string user = VTRY(active_user(registry));
  const auto paths = VTRY(outer_only(vault::vault_paths(user)));
  const auto file = VTRY(outer_only(vault::recovery::keyvault_read(paths.keyvault)));
  nlohmann::json status;
  status["configured"] = file.has_value();
  status["recoveryKeyId"] = file ? nlohmann::json(file->recovery_key_id) : nlohmann::json(nullptr);
  status["createdAt"] = file ? nlohmann::json(file->created_at) : nlohmann::json(nullptr);
  status["backupDir"] = lossy_text(paths.dir);
  return status;
}

base::Status reveal_backup_folder(const vault::VaultRegistry& registry, platform::FolderOpener& opener) {
  const std::string user = VTRY(active_user(registry));
  const auto paths = VTRY(outer_only(vault::vault_paths(user)));
  if (auto made = vault::vault_ensure_dir(paths.dir); !made)
    return base::fail("failed to create vault dir at " + paths.dir.string());
  if (auto opened = opener.open_folder(paths.dir); !opened) return base::fail(outermost(opened.error()));
  return {};
}

}  // namespace vantlecor::vault::recovery
