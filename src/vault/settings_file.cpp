#include "vault/settings_file.h"

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "crypto/cipher.h"
#include "vault/secrets.h"

namespace vantlecor::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfigTarget = "vantlecor_desktop_lib::config";

// One mutex per vault: a whole save (key, encryption, write) runs alone, so the save that
// started last is the one left on disk.
std::mutex& vault_save_mutex(std::string_view user_id_hash) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> mutexes;
  std::lock_guard lock(guard);
  auto it = mutexes.find(user_id_hash);
  if (it == mutexes.end()) it = mutexes.emplace(std::string(user_id_hash), std::make_unique<std::mutex>()).first;
  return *it->second;
}

base::Error os_cause(const std::error_code& ec) { return base::Error(ec.message()); }

// Renames an unreadable settings file to a name no save will use, and returns that name.
base::Result<fs::path> keep_aside(const fs::path& path) {
  auto aside = base::keep_aside(path, "unreadable");
  if (!aside) return base::fail(base::Error::wrap("failed to keep unreadable config file aside", aside.error()));
  return aside;
}

}  // namespace

base::Status write_settings_file(platform::CredentialStore& store, std::string_view user_id_hash, const fs::path& path,
                                 std::string_view json_text) {
  std::lock_guard saving(vault_save_mutex(user_id_hash));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return base::fail(base::Error::wrap("failed to create config directory", os_cause(ec)));
  const Key32 key = VTRY(config_key_get_or_create(store, user_id_hash));
  const auto* text = reinterpret_cast<const std::uint8_t*>(json_text.data());
  const crypto::Bytes blob = VTRY(crypto::aead_encrypt(std::span(text, json_text.size()), key));
  auto written =
      base::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  if (!written) return base::fail(base::Error::wrap("failed to write config file", written.error()));
  return {};
}

base::Result<std::optional<std::string>> read_settings_file(platform::CredentialStore& store,
                                                            std::string_view user_id_hash, const fs::path& path) {
  std::lock_guard reading(vault_save_mutex(user_id_hash));  // never rename a file a save is replacing
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::optional<std::string>{};
  auto content = base::read_file(path);
  if (!content) return base::fail(base::Error::wrap("failed to read config file", content.error()));
  const Key32 key = VTRY(config_key_get_or_create(store, user_id_hash));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content->data());
  auto plain = crypto::aead_decrypt(std::span(bytes, content->size()), key);
  if (!plain) {
    // Only a missing key entry or a damaged file ends here; keeping the file aside lets the
    // user's settings be recovered once the old key is back.
    const fs::path aside = VTRY(keep_aside(path));
    log::warn(kConfigTarget, "config file could not be decrypted; kept it aside and using default settings",
              {log::text("path", aside.string()), log::text("error", plain.error().message)});
    return std::optional<std::string>{};
  }
  return std::optional<std::string>(std::string(plain->begin(), plain->end()));
}

}  // namespace vantlecor::vault
