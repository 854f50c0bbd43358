#include "screenshots/db.h"

#include <algorithm>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "platform/credential_store.h"
#include "storage/database.h"
#include "vault/paths.h"
#include "vault/secrets.h"

namespace vantlecor::screenshots {

namespace {

// Fixed labels, the same in every build: changing one makes existing files unreadable.
constexpr std::string_view kFramesDbLabel = "vantlecor frames.db v1";      // 22 bytes
constexpr std::string_view kFrameFileLabel = "vantlecor frame file key 1";  // 26 bytes
static_assert(kFramesDbLabel.size() == 22 && kFrameFileLabel.size() == 26);

base::Result<Key32> hkdf_sha256(const Key32& ikm, std::string_view info) {
  Key32 out{};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  size_t len = out.size();
  const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
                  EVP_PKEY_CTX_set1_hkdf_key(ctx, ikm.data(), static_cast<int>(ikm.size())) > 0 &&
                  EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info.data()),
                                              static_cast<int>(info.size())) > 0 &&
                  EVP_PKEY_derive(ctx, out.data(), &len) > 0 && len == out.size();
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return base::fail("key derivation failed");
  return out;
}

// The stored database key: none when the user has none; an error when the store fails or
// holds something that is not a key.
base::Result<std::optional<Key32>> read_db_key(platform::CredentialStore& store, std::string_view user_id) {
  auto entry = VTRY(vault::credential_set_secret(store, vault::db_key_entry_name(user_id)));
  auto secret = VTRY(entry.get_secret());
  if (!secret) return std::optional<Key32>{};
  if (secret->size() != 32) {
    return base::fail(fmt::format("db-key credential has wrong length: expected 32, got {}", secret->size()));
  }
  Key32 key{};
  std::copy_n(secret->begin(), 32, key.begin());
  return std::optional<Key32>(key);
}

base::Status in_context(base::Status s, std::string_view context) {
  if (!s) return base::fail(base::Error::wrap(std::string(context), s.error()));
  return {};
}

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS screen_frames ("
    "id TEXT PRIMARY KEY, captured_at TEXT NOT NULL, app_name TEXT, window_title TEXT, monitor TEXT, "
    "width INTEGER NOT NULL, height INTEGER NOT NULL, rel_path TEXT NOT NULL, bytes INTEGER NOT NULL, "
    "thumb BLOB, text_captured_at TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_screen_frames_captured_at ON screen_frames(captured_at);";

base::Status migrate(storage::Connection& conn) {
  VTRY(in_context(conn.exec(kSchema), "frames.db: create screen_frames failed"));
  auto version = storage::query_int64(conn, "PRAGMA user_version");
  if (!version) return base::fail(base::Error::wrap("read frames.db user_version", version.error()));
  if (version->value_or(0) > 1) return {};
  auto has_column = storage::query_int64(
      conn, "SELECT COUNT(*) FROM pragma_table_info('screen_frames') WHERE name = 'text_captured_at'");
  if (!has_column) return base::fail(base::Error::wrap("probe text_captured_at column", has_column.error()));
  if (has_column->value_or(0) == 0) {
    VTRY(in_context(conn.exec("ALTER TABLE screen_frames ADD COLUMN text_captured_at TEXT;"),
                    "frames.db: add text_captured_at failed"));
  }
  return in_context(conn.exec("CREATE INDEX IF NOT EXISTS idx_screen_frames_text_captured_at "
                              "ON screen_frames(text_captured_at);PRAGMA user_version = 2;"),
                    "frames.db: v2 index/version failed");
}

}  // namespace

base::Result<Key32> frames_db_key(const Key32& db_key) { return hkdf_sha256(db_key, kFramesDbLabel); }
base::Result<Key32> frame_file_key_from(const Key32& db_key) { return hkdf_sha256(db_key, kFrameFileLabel); }

base::Result<std::optional<Key32>> frame_file_key(platform::CredentialStore& store, std::string_view user_id) {
  auto key = read_db_key(store, user_id);
  if (!key) return base::fail(base::Error::wrap("read db key for frame-key derivation", key.error()));
  if (!*key) return std::optional<Key32>{};
  return std::optional<Key32>(VTRY(frame_file_key_from(**key)));
}

base::Result<std::shared_ptr<FramesDb>> frames_db_open(platform::CredentialStore& store, std::string_view user_id) {
  auto paths = VTRY(vault::vault_paths(user_id));
  VTRY(vault::vault_ensure_dir(paths.dir));
  auto db_key = read_db_key(store, user_id);
  if (!db_key) return base::fail(base::Error::wrap("read db key for frame-db-key derivation", db_key.error()));
  if (!*db_key) return base::fail("no frames.db key derivable (vault not provisioned)");
  const Key32 key = VTRY(frames_db_key(**db_key));
  auto conn = VTRY(storage::storage_open_encrypted(paths.frames_db, key));
  VTRY(migrate(conn));
  return std::make_shared<FramesDb>(std::move(conn));
}

}  // namespace vantlecor::screenshots
