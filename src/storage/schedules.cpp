#include "storage/schedules.h"

#include <fmt/format.h>

#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"
#include "storage/transaction.h"
#include "storage/write_steps.h"

namespace vantlecor::storage {

namespace {

// Runs one statement on the writer, holding its lock for that statement only; a failure
// carries `label`.
template <class Bind>
base::Status write_one(Storage& storage, std::string_view sql, std::string_view label, Bind&& bind) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  auto stmt = Statement::prepare(*conn, sql);
  if (!stmt) return base::fail(base::Error::wrap(std::string(label), std::move(stmt).error()));
  bind(*stmt);
  if (auto done = stmt->step(); !done) return base::fail(base::Error::wrap(std::string(label), std::move(done).error()));
  return {};
}

base::Status step_labelled(Statement& stmt, std::string_view label) {
  if (auto done = stmt.step(); !done) return base::fail(base::Error::wrap(std::string(label), std::move(done).error()));
  return {};
}

// Reads the rows of a schedule query. `whole` fails the query at the first unreadable row (the
// commands' listing); otherwise such a row is set aside with its id.
base::Result<ScheduleScan> scan(Storage& storage, std::string_view sql, std::string_view label,
                                std::optional<std::int64_t> now, bool whole) {
  auto conn = VTRY(storage_read_conn(storage));
  const std::string prepare = fmt::format("prepare {}", label);
  const std::string collect = fmt::format("collect {}", label);
  auto stmt = VTRY(prepare_query(*conn, sql, {.prepare = prepare, .collect = collect}));
  if (now) stmt.bind(1, *now);
  ScheduleScan out;
  VTRY(collect_rows(stmt, {.prepare = prepare, .collect = collect}, [&](const Statement& row) -> base::Status {
    auto schedule = read_schedule_row(row);
    if (schedule) {
      out.schedules.push_back(std::move(*schedule));
      return {};
    }
    if (whole) return base::fail(std::move(schedule).error());
    auto id = text_column(row, 0);
    out.unreadable.push_back({id ? *id : std::string("?"), std::move(schedule).error()});
    return {};
  }));
  return out;
}

// At most one row of a read query, every failure but the read connection's carrying `label`.
template <class Row, class Bind, class ReadRow>
base::Result<std::optional<Row>> read_one(Storage& storage, std::string_view sql, std::string_view label, Bind&& bind,
                                          ReadRow&& read_row) {
  auto rows = VTRY(read_all<Row>(storage, sql, {.prepare = label, .collect = label}, std::forward<Bind>(bind),
                                 std::forward<ReadRow>(read_row)));
  if (rows.empty()) return std::optional<Row>{};
  return std::optional<Row>(std::move(rows.front()));
}

const std::string kListSql = fmt::format("SELECT {} FROM schedules ORDER BY created_at_unix DESC", kScheduleColumns);
const std::string kDueSql = fmt::format(
    "SELECT {} FROM schedules WHERE paused = 0 AND next_run_at_unix <= ?1 AND start_at_unix <= ?1 AND "
    "(end_at_unix IS NULL OR end_at_unix > ?1) ORDER BY next_run_at_unix ASC",
    kScheduleColumns);

}  // namespace

base::Result<Schedule> read_schedule_row(const Statement& row) {
  Schedule s;
  s.id = VTRY(text_column(row, 0));
  s.name = VTRY(text_column(row, 1));
  s.description = VTRY(optional_text_column(row, 2));
  s.instructions = VTRY(text_column(row, 3));
  s.cron_expression = VTRY(text_column(row, 4));
  s.start_at_unix = VTRY(int64_column(row, 5));
  s.end_at_unix = VTRY(optional_int64_column(row, 6));
  s.paused = VTRY(int64_column(row, 7)) != 0;
  s.last_run_at_unix = VTRY(optional_int64_column(row, 8));
  s.next_run_at_unix = VTRY(int64_column(row, 9));
  s.created_at_unix = VTRY(int64_column(row, 10));
  s.delivery_channel = VTRY(optional_text_column(row, 11));
  s.delivery_business_hours_only = VTRY(int64_column(row, 12)) != 0;
  s.delivery_window_start = VTRY(optional_text_column(row, 13));
  s.delivery_window_end = VTRY(optional_text_column(row, 14));
  s.kind = VTRY(text_column(row, 15));
  s.delivery_fallback = VTRY(optional_text_column(row, 16));
  return s;
}

base::Result<ScheduleRun> read_schedule_run_row(const Statement& row) {
  ScheduleRun r;
  r.id = VTRY(text_column(row, 0));
  r.schedule_id = VTRY(text_column(row, 1));
  r.started_at_unix = VTRY(int64_column(row, 2));
  r.finished_at_unix = VTRY(optional_int64_column(row, 3));
  r.status = VTRY(text_column(row, 4));
  r.result_markdown = VTRY(optional_text_column(row, 5));
  r.error_message = VTRY(optional_text_column(row, 6));
  r.used_backend = VTRY(optional_text_column(row, 7));
  r.delivery_note = VTRY(optional_text_column(row, 8));
  return r;
}

base::Status insert_schedule_row(Storage& storage, const Schedule& s) {
  static const std::string sql = fmt::format(
      "INSERT INTO schedules ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
      kScheduleColumns);
  return write_one(storage, sql, "insert schedule", [&](Statement& st) {
    st.bind(1, s.id).bind(2, s.name).bind(4, s.instructions).bind(5, s.cron_expression).bind(6, s.start_at_unix);
    bind_optional(st, 3, s.description);
    bind_optional(st, 7, s.end_at_unix);
    st.bind(8, std::int64_t{s.paused}).bind(9, s.next_run_at_unix).bind(10, s.created_at_unix);
    bind_optional(st, 11, s.delivery_channel);
    st.bind(12, std::int64_t{s.delivery_business_hours_only});
    bind_optional(st, 13, s.delivery_window_start);
    bind_optional(st, 14, s.delivery_window_end);
    st.bind(15, s.kind);
    bind_optional(st, 16, s.delivery_fallback);
  });
}

base::Result<std::optional<Schedule>> get_schedule(Storage& storage, std::string_view id) {
  static const std::string sql = fmt::format("SELECT {} FROM schedules WHERE id = ?1", kScheduleColumns);
  return read_one<Schedule>(
      storage, sql, "query get_schedule", [&](Statement& st) { st.bind(1, id); }, read_schedule_row);
}

base::Result<std::optional<ScheduleRun>> latest_schedule_run(Storage& storage, std::string_view schedule_id) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM schedule_runs WHERE schedule_id = ?1 ORDER BY started_at_unix DESC LIMIT 1", kScheduleRunColumns);
  return read_one<ScheduleRun>(
      storage, sql, "query latest_schedule_run", [&](Statement& st) { st.bind(1, schedule_id); },
      read_schedule_run_row);
}

base::Status update_schedule_row(Storage& storage, const Schedule& s) {
  return write_one(storage,
                   "UPDATE schedules SET name = ?2, description = ?3, instructions = ?4, cron_expression = ?5, "
                   "start_at_unix = ?6, end_at_unix = ?7, next_run_at_unix = ?8, delivery_channel = ?9, "
                   "delivery_business_hours_only = ?10, delivery_window_start = ?11, delivery_window_end = ?12, "
                   "kind = ?13, delivery_fallback = ?14 WHERE id = ?1",
                   "update schedule", [&](Statement& st) {
                     st.bind(1, s.id).bind(2, s.name).bind(4, s.instructions).bind(5, s.cron_expression);
                     bind_optional(st, 3, s.description);
                     st.bind(6, s.start_at_unix);
                     bind_optional(st, 7, s.end_at_unix);
                     st.bind(8, s.next_run_at_unix);
                     bind_optional(st, 9, s.delivery_channel);
                     st.bind(10, std::int64_t{s.delivery_business_hours_only});
                     bind_optional(st, 11, s.delivery_window_start);
                     bind_optional(st, 12, s.delivery_window_end);
                     st.bind(13, s.kind);
                     bind_optional(st, 14, s.delivery_fallback);
                   });
}

base::Status delete_schedule(Storage& storage, std::string_view id) {
  return write_one(storage, "DELETE FROM schedules WHERE id = ?1", "delete schedule",
                   [&](Statement& st) { st.bind(1, id); });
}

base::Result<std::vector<ScheduleRun>> list_schedule_runs(Storage& storage, std::string_view schedule_id,
                                                          std::int64_t limit) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM schedule_runs WHERE schedule_id = ?1 ORDER BY started_at_unix DESC LIMIT ?2",
      kScheduleRunColumns);
  return read_all<ScheduleRun>(
      storage, sql, {.prepare = "prepare list_schedule_runs", .collect = "collect list_schedule_runs"},
      [&](Statement& st) { st.bind(1, schedule_id).bind(2, limit); }, read_schedule_run_row);
}

base::Result<std::vector<Schedule>> list_schedules(Storage& storage) {
  auto listing = VTRY(scan(storage, kListSql, "list_schedules", std::nullopt, true));
  return std::move(listing.schedules);
}

base::Result<ScheduleScan> scan_schedules(Storage& storage) {
  return scan(storage, kListSql, "list_schedules", std::nullopt, false);
}

base::Result<ScheduleScan> scan_due_schedules(Storage& storage, std::int64_t now) {
  return scan(storage, kDueSql, "list_due_schedules", now, false);
}

base::Status set_schedule_next_run(Storage& storage, std::string_view id, std::int64_t next_run) {
  return write_one(storage, "UPDATE schedules SET next_run_at_unix = ?2 WHERE id = ?1", "set_schedule_next_run",
                   [&](Statement& s) { s.bind(1, id).bind(2, next_run); });
}

base::Status set_schedule_paused(Storage& storage, std::string_view id, bool paused) {
  return write_one(storage, "UPDATE schedules SET paused = ?2 WHERE id = ?1", "set_schedule_paused",
                   [&](Statement& s) { s.bind(1, id).bind(2, std::int64_t{paused ? 1 : 0}); });
}

base::Status insert_schedule_run_running(Storage& storage, std::string_view run_id, std::string_view schedule_id,
                                         std::int64_t started_at) {
  return write_one(storage,
                   "INSERT INTO schedule_runs ( id, schedule_id, started_at_unix, finished_at_unix, status, "
                   "result_markdown, error_message, used_backend ) VALUES (?1, ?2, ?3, NULL, ?4, NULL, NULL, NULL)",
                   "insert_schedule_run_running", [&](Statement& s) {
                     s.bind(1, run_id).bind(2, schedule_id).bind(3, started_at).bind(4, std::string_view("running"));
                   });
}

base::Status close_run_and_move_schedule(Storage& storage, const RunClose& run, const ScheduleAfterRun& after) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  auto tx = Transaction::begin(*conn);
  if (!tx) return base::fail(base::Error::wrap("begin close_run_and_move_schedule", std::move(tx).error()));

  auto complete = Statement::prepare(*conn,
                                     "UPDATE schedule_runs SET finished_at_unix = ?2, status = ?3, result_markdown = ?4, "
                                     "error_message = ?5, used_backend = ?6, delivery_note = ?7 WHERE id = ?1");
  if (!complete) return base::fail(base::Error::wrap("complete_schedule_run", std::move(complete).error()));
  complete->bind(1, run.run_id).bind(2, run.finished_at).bind(3, run.status);
  bind_optional_text(*complete, 4, run.result_markdown);
  bind_optional_text(*complete, 5, run.error_message);
  bind_optional_text(*complete, 6, run.used_backend);
  bind_optional_text(*complete, 7, run.delivery_note);
  VTRY(step_labelled(*complete, "complete_schedule_run"));

  if (after.pause) {
    auto pause = Statement::prepare(*conn, "UPDATE schedules SET paused = ?2 WHERE id = ?1");
    if (!pause) return base::fail(base::Error::wrap("set_schedule_paused", std::move(pause).error()));
    pause->bind(1, after.schedule_id).bind(2, std::int64_t{1});
    VTRY(step_labelled(*pause, "set_schedule_paused"));
  }
  if (after.advance) {
    auto advance =
        Statement::prepare(*conn, "UPDATE schedules SET last_run_at_unix = ?2, next_run_at_unix = ?3 WHERE id = ?1");
    if (!advance) return base::fail(base::Error::wrap("advance_schedule_after_run", std::move(advance).error()));
    advance->bind(1, after.schedule_id).bind(2, after.advance->first).bind(3, after.advance->second);
    VTRY(step_labelled(*advance, "advance_schedule_after_run"));
  }
  if (auto committed = tx->commit(); !committed)
    return base::fail(base::Error::wrap("commit close_run_and_move_schedule", std::move(committed).error()));
  return {};
}

base::Result<std::int64_t> sweep_orphaned_schedule_runs(Storage& storage, std::int64_t now,
                                                        std::int64_t started_before) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  auto stmt = Statement::prepare(*conn,
                                 "UPDATE schedule_runs SET status = ?2, finished_at_unix = ?3, error_message = 'Run "
                                 "abandoned (app restart while running).' WHERE status = ?1 AND started_at_unix < ?4");
  if (!stmt) return base::fail(base::Error::wrap("sweep_orphaned_schedule_runs", std::move(stmt).error()));
  stmt->bind(1, std::string_view("running")).bind(2, std::string_view("failed")).bind(3, now).bind(4, started_before);
  VTRY(step_labelled(*stmt, "sweep_orphaned_schedule_runs"));
  return conn->changes();
}

}  // namespace vantlecor::storage
