#include "screenshots/db.h"

#include <algorithm>

#include <fmt/format.h>

#include "crypto/cipher.h"
#include "storage/database.h"

namespace vantlecor::screenshots {

namespace {

// Fixed labels, the same in every build: changing one makes existing files unreadable.
constexpr std::string_view kFramesDbLabel = "vantlecor frames.db v1";       // 22 bytes
constexpr std::string_view kFrameFileLabel = "vantlecor frame file key 1";  // 26 bytes
static_assert(kFramesDbLabel.size() == 22 && kFrameFileLabel.size() == 26);

base::Result<Key32> derive(const Key32& db_key, std::string_view label) {
  auto bytes = VTRY(crypto::hkdf_sha256(db_key, {}, {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()},
                                        sizeof(Key32)));
  Key32 out{};
  std::copy_n(bytes.begin(), out.size(), out.begin());
  return out;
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

base::Result<Key32> frames_db_key(const Key32& db_key) { return derive(db_key, kFramesDbLabel); }
base::Result<Key32> frame_file_key_from(const Key32& db_key) { return derive(db_key, kFrameFileLabel); }

base::Result<std::shared_ptr<FramesDb>> frames_db_open(const std::filesystem::path& path, const Key32& db_key) {
  const Key32 key = VTRY(frames_db_key(db_key));
  auto conn = VTRY(storage::storage_open_encrypted(path, key));
  VTRY(migrate(conn));
  return std::make_shared<FramesDb>(std::move(conn));
}

}  // namespace vantlecor::screenshots
