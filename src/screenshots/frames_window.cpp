#include "screenshots/frames_window.h"

#include <sqlite3.h>

#include "base/poison_lock.h"
#include "storage/connection.h"

namespace vantlecor::screenshots {

namespace {

constexpr std::string_view kFramesInWindowSql =
    "SELECT id, captured_at, app_name, window_title, monitor, width, height, rel_path, bytes, thumb, "
    "text_captured_at\n"
    "FROM screen_frames\n"
    "WHERE captured_at >= ?1 AND captured_at <= ?2\n"
    "ORDER BY captured_at ASC\n"
    "LIMIT ?3";

base::Error frames_window_error(std::string_view context, const base::Error& cause) {
  return base::Error(std::string(context) + ": " + cause.message);
}

std::optional<std::string> frames_optional_text(const storage::Statement& s, int col) {
  if (s.column_is_null(col)) return std::nullopt;
  return s.column_text(col);
}

}  // namespace

base::Result<ScreenFrameListRow> read_screen_frame_row(const storage::Statement& s) {
  auto text_or_null = [&](int col) { return s.column_is_null(col) || s.column_type(col) == SQLITE_TEXT; };
  for (int col : {0, 1, 7}) {
    if (s.column_type(col) != SQLITE_TEXT) return base::fail("column " + std::to_string(col) + " is not text");
  }
  for (int col : {5, 6, 8}) {
    if (s.column_type(col) != SQLITE_INTEGER) return base::fail("column " + std::to_string(col) + " is not an integer");
  }
  for (int col : {2, 3, 4, 10}) {
    if (!text_or_null(col)) return base::fail("column " + std::to_string(col) + " is not text");
  }
  if (!s.column_is_null(9) && s.column_type(9) != SQLITE_BLOB) return base::fail("column 9 is not a blob");
  ScreenFrameListRow row;
  row.id = s.column_text(0);
  row.captured_at = s.column_text(1);
  row.app_name = frames_optional_text(s, 2);
  row.window_title = frames_optional_text(s, 3);
  row.monitor = frames_optional_text(s, 4);
  row.width = s.column_int64(5);
  row.height = s.column_int64(6);
  row.rel_path = s.column_text(7);
  row.bytes = s.column_int64(8);
  if (!s.column_is_null(9)) row.thumb = s.column_blob(9);
  row.text_captured_at = frames_optional_text(s, 10);
  return row;
}

base::Result<std::vector<ScreenFrameListRow>> frames_in_window(FramesDb& db, std::string_view since,
                                                               std::string_view until) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  auto prepared = storage::Statement::prepare(*guard, kFramesInWindowSql);
  if (!prepared) return base::fail(frames_window_error("prepare frames_in_window", prepared.error()));
  storage::Statement& s = *prepared;
  s.bind(1, since).bind(2, until).bind(3, kFramesInWindowLimit);
  std::vector<ScreenFrameListRow> rows;
  for (;;) {
    auto more = s.step();
    if (!more) return base::fail(frames_window_error("query frames_in_window", more.error()));
    if (!*more) break;
    auto row = read_screen_frame_row(s);
    if (!row) return base::fail(frames_window_error("collect frames_in_window", row.error()));
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace vantlecor::screenshots
