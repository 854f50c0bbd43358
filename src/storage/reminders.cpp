#include "storage/reminders.h"

#include <fmt/format.h>

#include "base/error_kinds.h"
#include "base/local_time.h"
#include "base/uuid.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

// The two insert statements differ only in their kind; both are whole literals.
#define VANTLECOR_INSERT_REMINDER                                                                                     \
  "INSERT INTO schedules (id, name, description, instructions, cron_expression, start_at_unix, end_at_unix, paused, " \
  "last_run_at_unix, next_run_at_unix, created_at_unix, delivery_channel, delivery_business_hours_only, "             \
  "delivery_window_start, delivery_window_end, kind) "                                                                \
  "VALUES (?1, 'Reminder', NULL, ?2, ?3, ?4, NULL, 0, NULL, ?5, ?4, ?6, 0, NULL, NULL, "
constexpr std::string_view kInsertRecurringReminderSql = VANTLECOR_INSERT_REMINDER "'reminder-recurring')";
constexpr std::string_view kInsertOneTimeReminderSql = VANTLECOR_INSERT_REMINDER "'reminder')";
#undef VANTLECOR_INSERT_REMINDER

}  // namespace

base::Result<std::string> one_time_reminder_cron(std::int64_t fire_at_unix) {
  auto local = base::local_date_time(fire_at_unix);
  if (!local) {
    if (local.error().is(base::kInvalidInput))
      return base::fail(fmt::format("reminder time {} is out of range", fire_at_unix), base::kInvalidInput);
    return base::fail(std::move(local).error());
  }
  return fmt::format("{} {} {} {} *", local->minute, local->hour, local->day, local->month);
}

base::Status insert_schedule(Storage& storage, const ReminderSpec& spec, const CronCheck& check,
                             const base::Clock& clock) {
  const std::string id = base::uuid_v4();
  const bool recurring = spec.cron_expression.has_value();
  std::string cron;
  if (recurring) {
    if (auto valid = check(*spec.cron_expression); !valid) return base::fail(std::move(valid).error());
    cron = *spec.cron_expression;
  } else {
    cron = VTRY(one_time_reminder_cron(spec.next_run_at_unix));
  }

  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  const std::int64_t now = std::chrono::floor<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  const std::string_view context = recurring ? "insert recurring reminder" : "insert reminder";
  auto stmt = Statement::prepare(*conn, recurring ? kInsertRecurringReminderSql : kInsertOneTimeReminderSql);
  if (!stmt) return base::fail(base::Error::wrap(std::string(context), std::move(stmt).error()));
  stmt->bind(1, id).bind(2, spec.body).bind(3, cron).bind(4, now).bind(5, spec.next_run_at_unix).bind_null(6);
  if (auto done = stmt->step(); !done)
    return base::fail(base::Error::wrap(std::string(context), std::move(done).error()));
  return {};
}

base::Result<std::vector<PendingReminder>> list_pending_reminders(Storage& storage) {
  return read_all<PendingReminder>(
      storage,
      "SELECT instructions, next_run_at_unix FROM schedules "
      "WHERE kind IN ('reminder', 'reminder-recurring') AND paused = 0 ORDER BY next_run_at_unix ASC",
      {.prepare = "prepare list_pending_reminders", .collect = "collect list_pending_reminders"}, [](Statement&) {},
      [](const Statement& row) -> base::Result<PendingReminder> {
        return PendingReminder{VTRY(text_column(row, 0)), VTRY(int64_column(row, 1))};
      });
}

base::Result<std::vector<DueReminder>> list_reminders_for_brief(Storage& storage, std::int64_t until_unix,
                                                                std::int64_t limit) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(prepare_query(*conn,
                                 "SELECT id, instructions, next_run_at_unix FROM schedules "
                                 "WHERE kind IN ('reminder', 'reminder-recurring') AND paused = 0 "
                                 "AND next_run_at_unix <= ?1 ORDER BY next_run_at_unix ASC LIMIT ?2",
                                 {.prepare = "prepare list_reminders_for_brief", .collect = {}}));
  stmt.bind(1, until_unix).bind(2, limit);
  std::vector<DueReminder> due;
  for (bool first = true;; first = false) {
    auto row = read_text_text_int_row(stmt);
    if (!row) {
      // The first step failing is the query failing to start: its error goes up as it is.
      if (first && !stmt.has_row()) return base::fail(std::move(row).error());
      return base::fail(base::Error::wrap("collect list_reminders_for_brief", std::move(row).error()));
    }
    if (!*row) return due;
    auto& [id, instructions, next_run] = **row;
    due.push_back({std::move(id), std::move(instructions), next_run});
  }
}

}  // namespace vantlecor::storage
