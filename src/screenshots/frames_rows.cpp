#include "screenshots/frames_rows.h"

#include <sqlite3.h>

#include "base/poison_lock.h"
#include "storage/connection.h"

namespace vantlecor::screenshots {

namespace {

constexpr std::string_view kInsertFrameSql =
    "INSERT INTO screen_frames (id, captured_at, app_name, window_title, monitor, width, height, rel_path, bytes, "
    "thumb, text_captured_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)";

void bind_optional(storage::Statement& s, int index, const std::optional<std::string>& text) {
  if (text) {
    s.bind(index, std::string_view(*text));
  } else {
    s.bind_null(index);
  }
}

// The single integer of a single-row query, every failure under `context`.
base::Result<std::int64_t> frames_single_int(FramesDb& db, std::string_view sql, std::string_view context) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  auto stmt = storage::Statement::prepare(*guard, sql);
  if (!stmt) return base::fail(base::Error::wrap(std::string(context), stmt.error()));
  auto row = stmt->step();
  if (!row) return base::fail(base::Error::wrap(std::string(context), row.error()));
  if (!*row || stmt->column_type(0) != SQLITE_INTEGER)
    return base::fail(base::Error::wrap(std::string(context), base::Error("no integer row")));
  return stmt->column_int64(0);
}

// A list query: prepared, bound by `bind`, every row read by `read`. A row that does not read
// fails the whole list with the collect context.
template <class Row, class Bind, class Read>
base::Result<std::vector<Row>> frames_list(FramesDb& db, std::string_view name, std::string_view sql, Bind bind,
                                           Read read) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  auto stmt = storage::Statement::prepare(*guard, sql);
  if (!stmt) return base::fail(base::Error::wrap("prepare " + std::string(name), stmt.error()));
  bind(*stmt);
  std::vector<Row> rows;
  for (bool first = true;; first = false) {
    auto more = stmt->step();
    if (!more) return base::fail(base::Error::wrap((first ? "query " : "collect ") + std::string(name), more.error()));
    if (!*more) break;
    auto row = read(*stmt);
    if (!row) return base::fail(base::Error::wrap("collect " + std::string(name), row.error()));
    rows.push_back(std::move(*row));
  }
  return rows;
}

base::Status frames_text_columns(const storage::Statement& s, std::initializer_list<int> cols) {
  for (int col : cols) {
    if (s.column_type(col) != SQLITE_TEXT) return base::fail("column " + std::to_string(col) + " is not text");
  }
  return {};
}

base::Result<FrameRef> read_frame_ref(const storage::Statement& s) {
  VTRY(frames_text_columns(s, {0, 1}));
  return FrameRef{s.column_text(0), s.column_text(1)};
}

base::Result<SizedFrameRef> read_sized_frame_ref(const storage::Statement& s) {
  VTRY(frames_text_columns(s, {0, 1}));
  if (s.column_type(2) != SQLITE_INTEGER) return base::fail("column 2 is not an integer");
  return SizedFrameRef{s.column_text(0), s.column_text(1), s.column_int64(2)};
}

}  // namespace

base::Status insert_screen_frame(FramesDb& db, const NewScreenFrame& f) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  auto stmt = storage::Statement::prepare(*guard, kInsertFrameSql);
  if (!stmt) return base::fail(base::Error::wrap("insert screen_frame", stmt.error()));
  storage::Statement& s = *stmt;
  s.bind(1, std::string_view(f.id)).bind(2, std::string_view(f.captured_at));
  bind_optional(s, 3, f.app_name);
  bind_optional(s, 4, f.window_title);
  bind_optional(s, 5, f.monitor);
  s.bind(6, f.width).bind(7, f.height).bind(8, std::string_view(f.rel_path)).bind(9, f.bytes);
  if (f.thumb) {
    s.bind_blob(10, f.thumb->data(), f.thumb->size());
  } else {
    s.bind_null(10);
  }
  bind_optional(s, 11, f.text_captured_at);
  if (auto done = s.step(); !done) return base::fail(base::Error::wrap("insert screen_frame", done.error()));
  return {};
}

base::Result<std::int64_t> sum_frame_bytes(FramesDb& db) {
  return frames_single_int(db, "SELECT COALESCE(SUM(bytes), 0) FROM screen_frames", "sum frame bytes");
}

base::Result<std::int64_t> count_frames(FramesDb& db) {
  return frames_single_int(db, "SELECT COUNT(*) FROM screen_frames", "count frames");
}

base::Result<std::vector<FrameRef>> frames_in_range(FramesDb& db, std::string_view start, std::string_view end) {
  return frames_list<FrameRef>(
      db, "frames_in_range", "SELECT id, rel_path FROM screen_frames WHERE captured_at >= ?1 AND captured_at <= ?2",
      [&](storage::Statement& s) { s.bind(1, start).bind(2, end); }, read_frame_ref);
}

base::Result<std::vector<FrameRef>> frames_older_than(FramesDb& db, std::string_view cutoff) {
  return frames_list<FrameRef>(
      db, "frames_older_than", "SELECT id, rel_path FROM screen_frames WHERE captured_at < ?1",
      [&](storage::Statement& s) { s.bind(1, cutoff); }, read_frame_ref);
}

base::Result<std::vector<SizedFrameRef>> frames_oldest_first(FramesDb& db) {
  return frames_list<SizedFrameRef>(
      db, "frames_oldest_first", "SELECT id, rel_path, bytes FROM screen_frames ORDER BY captured_at ASC",
      [](storage::Statement&) {}, read_sized_frame_ref);
}

}  // namespace vantlecor::screenshots
