#include "storage/screen_audit.h"

#include <sqlite3.h>

#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"

namespace vantlecor::storage {

namespace {

constexpr std::string_view kListAuditLogSinceSql =
    "SELECT id, timestamp, app_name, window_title, category, snippet, detectors_evaluated_json, "
    "detectors_fired_json, action_taken_json, created_at FROM screen_audit_log "
    "WHERE (?1 IS NULL OR timestamp >= ?1) ORDER BY id DESC LIMIT ?2 OFFSET ?3";

ScreenAuditRow read_audit_row(const Statement& s) {
  ScreenAuditRow row;
  row.id = s.column_int64(0);
  row.timestamp = s.column_text(1);
  row.app_name = s.column_text(2);
  row.window_title = s.column_text(3);
  row.category = s.column_text(4);
  row.snippet = s.column_text(5);
  row.detectors_evaluated_json = s.column_text(6);
  row.detectors_fired_json = s.column_text(7);
  if (!s.column_is_null(8)) row.action_taken_json = s.column_text(8);
  row.created_at = s.column_text(9);
  return row;
}

}  // namespace

base::Result<std::vector<ScreenAuditRow>> list_audit_log_since(Storage& storage,
                                                               const std::optional<std::string>& since,
                                                               std::int64_t limit, std::int64_t offset) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
  auto stmt = Statement::prepare(*writer, kListAuditLogSinceSql);
  if (!stmt) return base::fail(base::Error::wrap("failed to prepare list_audit_log_since", stmt.error()));
  if (since) {
    stmt->bind(1, *since);
  } else {
    stmt->bind_null(1);
  }
  stmt->bind(2, limit).bind(3, offset);
  std::vector<ScreenAuditRow> rows;
  for (bool first = true;; first = false) {
    auto more = stmt->step();
    if (!more) {
      return base::fail(base::Error::wrap(first ? "failed to query screen_audit_log with since filter"
                                                : "failed to materialize screen_audit_log rows (with since)",
                                          more.error()));
    }
    if (!*more) break;
    rows.push_back(read_audit_row(*stmt));
  }
  return rows;
}

base::Result<std::int64_t> insert_screen_audit_row(Storage& storage, const ScreenAuditRow& row) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
  auto stmt = Statement::prepare(*writer,
                                 "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
                                 "detectors_evaluated_json, detectors_fired_json, action_taken_json, created_at) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8)");
  if (!stmt) return base::fail(base::Error::wrap("failed to insert screen_audit_log row", stmt.error()));
  stmt->bind(1, row.timestamp)
      .bind(2, row.app_name)
      .bind(3, row.window_title)
      .bind(4, row.category)
      .bind(5, row.snippet)
      .bind(6, row.detectors_evaluated_json)
      .bind(7, row.detectors_fired_json)
      .bind(8, row.created_at);
  if (auto done = stmt->step(); !done)
    return base::fail(base::Error::wrap("failed to insert screen_audit_log row", done.error()));
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(writer->raw()));
}

base::Status delete_audit_log_row(Storage& storage, std::int64_t id) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
  auto stmt = Statement::prepare(*writer, "DELETE FROM screen_audit_log WHERE id = ?1");
  if (!stmt) return base::fail(base::Error::wrap("failed to delete screen_audit_log row", stmt.error()));
  if (auto done = stmt->bind(1, id).step(); !done)
    return base::fail(base::Error::wrap("failed to delete screen_audit_log row", done.error()));
  return {};
}

}  // namespace vantlecor::storage
