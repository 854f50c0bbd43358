#include "screenshots/frames_delete.h"

#include <system_error>

#include "base/log.h"
#include "base/poison_lock.h"
#include "storage/connection.h"
#include "storage/transaction.h"

namespace vantlecor::screenshots {

namespace {

constexpr std::string_view kFramesInRangeSql =
    "SELECT id, rel_path FROM screen_frames WHERE captured_at >= ?1 AND captured_at <= ?2";
constexpr std::string_view kCountFramesInRangeSql =
    "SELECT COUNT(*) FROM screen_frames WHERE captured_at >= ?1 AND captured_at <= ?2";
constexpr std::string_view kFramesFolder = "frames";

base::Error frames_lock_error() { return base::poisoned_error("frames.db lock poisoned: "); }

// "frames/<name>" with one plain file name: the only shape the store writes.
bool is_frames_file_path(std::string_view rel_path) {
  if (!rel_path.starts_with(kFramesFolder) || rel_path.size() <= kFramesFolder.size() + 1 ||
      rel_path[kFramesFolder.size()] != '/')
    return false;
  const std::string_view name = rel_path.substr(kFramesFolder.size() + 1);
  if (name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

base::Result<std::vector<FrameRef>> frames_in_range(FramesDb& db, std::string_view start, std::string_view end) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_lock_error());
  auto stmt = storage::Statement::prepare(*guard, kFramesInRangeSql);
  if (!stmt) return base::fail(base::Error::wrap("prepare frames_in_range", stmt.error()));
  stmt->bind(1, start).bind(2, end);
  std::vector<FrameRef> rows;
  for (bool first = true;; first = false) {
    auto more = stmt->step();
    if (!more)
      return base::fail(base::Error::wrap(first ? "query frames_in_range" : "collect frames_in_range", more.error()));
    if (!*more) break;
    rows.push_back({stmt->column_text(0), stmt->column_text(1)});
  }
  return rows;
}

base::Result<std::uint64_t> count_frames_in_range(FramesDb& db, const std::optional<std::string>& since,
                                                  const std::optional<std::string>& until) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_lock_error());
  auto stmt = storage::Statement::prepare(*guard, kCountFramesInRangeSql);
  if (!stmt) return base::fail(base::Error::wrap("count frames_in_range", stmt.error()));
  stmt->bind(1, since ? std::string_view(*since) : kFramesRangeStart)
      .bind(2, until ? std::string_view(*until) : kFramesRangeEnd);
  auto row = stmt->step();
  if (!row) return base::fail(base::Error::wrap("count frames_in_range", row.error()));
  return *row ? static_cast<std::uint64_t>(stmt->column_int64(0)) : 0;
}

base::Result<std::uint64_t> delete_rows(FramesDb& db, std::span<const std::string> ids) {
  if (ids.empty()) return 0;
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_lock_error());
  const storage::Connection& conn = *guard;
  auto tx = storage::Transaction::begin(conn);
  if (!tx) return base::fail(base::Error::wrap("begin delete_rows", tx.error()));
  auto stmt = storage::Statement::prepare(conn, "DELETE FROM screen_frames WHERE id = ?1");
  if (!stmt) return base::fail(base::Error::wrap("prepare delete row", stmt.error()));
  std::uint64_t deleted = 0;
  for (const std::string& id : ids) {
    VTRY(stmt->reset());
    if (auto done = stmt->bind(1, id).step(); !done)
      return base::fail(base::Error::wrap("delete frame row", done.error()));
    deleted += static_cast<std::uint64_t>(conn.changes());
  }
  if (auto committed = tx->commit(); !committed)
    return base::fail(base::Error::wrap("commit delete_rows", committed.error()));
  return deleted;
}

void remove_frame_file(const std::filesystem::path& vault_dir, std::string_view rel_path) {
  if (!is_frames_file_path(rel_path)) {
    log::warn(kFrameStoreTarget, "frame path outside the frames folder — not followed",
              {log::text("rel_path", std::string(rel_path))});
    return;
  }
  const std::filesystem::path path = vault_dir / std::filesystem::path(std::string(rel_path));
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a missing file is not an error
  if (ec) {
    log::warn(kFrameStoreTarget, "failed to remove frame file",
              {log::text("path", path.string()), log::text("error", ec.message())});
  }
}

base::Result<std::uint64_t> delete_frames_in_range(const std::filesystem::path& vault_dir, FramesDb& db,
                                                   const std::optional<std::string>& since,
                                                   const std::optional<std::string>& until) {
  const std::vector<FrameRef> frames = VTRY(frames_in_range(db, since ? std::string_view(*since) : kFramesRangeStart,
                                                            until ? std::string_view(*until) : kFramesRangeEnd));
  if (frames.empty()) return 0;
  std::vector<std::string> ids;
  ids.reserve(frames.size());
  for (const FrameRef& frame : frames) {
    remove_frame_file(vault_dir, frame.rel_path);
    ids.push_back(frame.id);
  }
  return delete_rows(db, ids);
}

}  // namespace vantlecor::screenshots
