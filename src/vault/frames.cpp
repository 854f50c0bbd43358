#include "vault/frames.h"

#include <algorithm>

#include <fmt/format.h>

#include "vault/paths.h"
#include "vault/secrets.h"

namespace vantlecor::vault {
namespace {

using screenshots::Key32;

// The stored database key: none when the user has none; an error when the store fails or
// holds something that is not a key.
base::Result<std::optional<Key32>> read_db_key(platform::CredentialStore& store, std::string_view user_id) {
  const std::string name = VTRY(db_key_entry_name(user_id));
  auto entry = VTRY(credential_set_secret(store, name));
  auto secret = VTRY(entry.get_secret());
  if (!secret) return std::optional<Key32>{};
  if (secret->size() != 32) {
    return base::fail(fmt::format("db-key credential has wrong length: expected 32, got {}", secret->size()));
  }
  Key32 key{};
  std::copy_n(secret->begin(), 32, key.begin());
  return std::optional<Key32>(key);
}

}  // namespace

base::Result<std::optional<Key32>> frame_file_key(platform::CredentialStore& store, std::string_view user_id) {
  auto key = read_db_key(store, user_id);
  if (!key) return base::fail(base::Error::wrap("read db key for frame-key derivation", key.error()));
  if (!*key) return std::optional<Key32>{};
  return std::optional<Key32>(VTRY(screenshots::frame_file_key_from(**key)));
}

base::Result<std::shared_ptr<screenshots::FramesDb>> frames_db_open(platform::CredentialStore& store,
                                                                    std::string_view user_id) {
  auto paths = VTRY(vault_paths(user_id));
  VTRY(vault_ensure_dir(paths.dir));
  auto db_key = read_db_key(store, user_id);
  if (!db_key) return base::fail(base::Error::wrap("read db key for frame-db-key derivation", db_key.error()));
  if (!*db_key) return base::fail("no frames.db key derivable (vault not provisioned)");
  return screenshots::frames_db_open(paths.frames_db, **db_key);
}

}  // namespace vantlecor::vault
