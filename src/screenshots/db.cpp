#include "screenshots/db.h"

#include <algorithm>

#include <fmt/format.h>

#include <sqlite3.h>

#include "base/poison_lock.h"
#include "base/text.h"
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

// unicode_lower(x): NULL for NULL, else the text fully lower-cased.
void unicode_lower_sql(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int len = sqlite3_value_bytes(argv[0]);
  const std::string lowered = base::to_lower(std::string_view(text == nullptr ? "" : text, static_cast<size_t>(len)));
  sqlite3_result_text(ctx, lowered.data(), static_cast<int>(lowered.size()), SQLITE_TRANSIENT);
}

base::Status register_functions(const storage::Connection& conn) {
  const int rc =
      sqlite3_create_function_v2(conn.raw(), "unicode_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                 nullptr, unicode_lower_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return base::fail(fmt::format("register unicode_lower: {}", sqlite3_errstr(rc)));
  return {};
}

}  // namespace

base::Error frames_db_lock_poisoned() { return base::poisoned_error("frames.db lock poisoned: "); }

base::Result<Key32> frames_db_key(const Key32& db_key) { return derive(db_key, kFramesDbLabel); }
base::Result<Key32> frame_file_key_from(const Key32& db_key) { return derive(db_key, kFrameFileLabel); }

base::Result<std::shared_ptr<FramesDb>> frames_db_open(const std::filesystem::path& path, const Key32& db_key) {
  const Key32 key = VTRY(frames_db_key(db_key));
  auto conn = VTRY(storage::storage_open_encrypted(path, key));
  VTRY(migrate(conn));
  VTRY(register_functions(conn));
  return std::make_shared<FramesDb>(std::move(conn));
}

}  // namespace vantlecor::screenshots
