// The scheduler's statements on `schedules` and `schedule_runs`: the schedule record and its
// row reader, the listings, the next-run and pause writes, opening a run, closing it together
// with moving its schedule on, and the sweep of runs an earlier process left open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;
class Statement;

// One `schedules` row, fields in column order.
struct Schedule {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string instructions;
  std::string cron_expression;
  std::int64_t start_at_unix = 0;
  std::optional<std::int64_t> end_at_unix;
  bool paused = false;
  std::optional<std::int64_t> last_run_at_unix;
  std::int64_t next_run_at_unix = 0;  // 0: not set
  std::int64_t created_at_unix = 0;
  std::optional<std::string> delivery_channel;
  bool delivery_business_hours_only = true;
  std::optional<std::string> delivery_window_start;
  std::optional<std::string> delivery_window_end;
  std::string kind = "agent";
  std::optional<std::string> delivery_fallback;
  bool operator==(const Schedule&) const = default;
};

// The seventeen columns, in the record's order.
inline constexpr std::string_view kScheduleColumns =
    "id, name, description, instructions, cron_expression, start_at_unix, end_at_unix, paused, last_run_at_unix, "
    "next_run_at_unix, created_at_unix, delivery_channel, delivery_business_hours_only, delivery_window_start, "
    "delivery_window_end, kind, delivery_fallback";

// One `schedule_runs` row, fields in column order.
struct ScheduleRun {
  std::string id;
  std::string schedule_id;
  std::int64_t started_at_unix = 0;
  std::optional<std::int64_t> finished_at_unix;
  std::string status;
  std::optional<std::string> result_markdown;
  std::optional<std::string> error_message;
  std::optional<std::string> used_backend;
  std::optional<std::string> delivery_note;
  bool operator==(const ScheduleRun&) const = default;
};

// The nine run columns, in the record's order.
inline constexpr std::string_view kScheduleRunColumns =
    "id, schedule_id, started_at_unix, finished_at_unix, status, result_markdown, error_message, used_backend, "
    "delivery_note";

// The current row of a statement selecting kScheduleColumns; a NULL or a value of another type
// in a required column fails with the column error.
base::Result<Schedule> read_schedule_row(const Statement& row);
// The same for kScheduleRunColumns.
base::Result<ScheduleRun> read_schedule_run_row(const Statement& row);

// A new row with every field of `schedule` but `last_run_at_unix`, which starts NULL (error
// "insert schedule", a duplicate id included).
base::Status insert_schedule_row(Storage& storage, const Schedule& schedule);
// The schedule with exactly this id, or none (error "query get_schedule").
base::Result<std::optional<Schedule>> get_schedule(Storage& storage, std::string_view id);
// The run of the schedule with the greatest start, or none (error "query latest_schedule_run").
base::Result<std::optional<ScheduleRun>> latest_schedule_run(Storage& storage, std::string_view schedule_id);
// Replaces the editable columns of the row `schedule.id` names: every field but `paused`,
// `last_run_at_unix` and `created_at_unix`; an unknown id changes nothing (error "update schedule").
base::Status update_schedule_row(Storage& storage, const Schedule& schedule);
// Deletes the schedule; the vault's foreign keys delete its runs and empty a promoted task's
// link. An unknown id changes nothing (error "delete schedule").
base::Status delete_schedule(Storage& storage, std::string_view id);
// The schedule's runs, newest start first, at most `limit` (negative: all) ("prepare
// list_schedule_runs" / "collect list_schedule_runs").
base::Result<std::vector<ScheduleRun>> list_schedule_runs(Storage& storage, std::string_view schedule_id,
                                                          std::int64_t limit);

// Every schedule, newest first ("prepare list_schedules" / "collect list_schedules"; the first
// unreadable row fails the whole list).
base::Result<std::vector<Schedule>> list_schedules(Storage& storage);

// The tick's reading: rows that read, and those that did not with their id and error, so one
// bad row costs only its own schedule. A query that fails as a whole is still an error.
struct UnreadableSchedule {
  std::string id;  // as stored, "?" when the id itself is unreadable
  base::Error error;
};
struct ScheduleScan {
  std::vector<Schedule> schedules;
  std::vector<UnreadableSchedule> unreadable;
};
base::Result<ScheduleScan> scan_schedules(Storage& storage);
// Schedules due at `now`: not paused, next run and start not after now, end (if any) after
// now; earliest due first ("prepare list_due_schedules" / "collect list_due_schedules").
base::Result<ScheduleScan> scan_due_schedules(Storage& storage, std::int64_t now);

// "UPDATE schedules SET next_run_at_unix = ?2 WHERE id = ?1" (error "set_schedule_next_run").
base::Status set_schedule_next_run(Storage& storage, std::string_view id, std::int64_t next_run);
// "UPDATE schedules SET paused = ?2 WHERE id = ?1" (error "set_schedule_paused").
base::Status set_schedule_paused(Storage& storage, std::string_view id, bool paused);

// Opens a run: a "running" row started at `started_at` (error "insert_schedule_run_running").
base::Status insert_schedule_run_running(Storage& storage, std::string_view run_id, std::string_view schedule_id,
                                         std::int64_t started_at);

// How a run ends and what it does to its schedule.
struct RunClose {
  std::string run_id;
  std::int64_t finished_at = 0;
  std::string status;
  std::optional<std::string> result_markdown;
  std::optional<std::string> error_message;
  std::optional<std::string> used_backend;
  std::optional<std::string> delivery_note;
};
struct ScheduleAfterRun {
  std::string schedule_id;
  bool pause = false;
  // last_run_at_unix and next_run_at_unix to write; none leaves both as they are.
  std::optional<std::pair<std::int64_t, std::int64_t>> advance;
};
// Closes the run and moves its schedule on in one transaction: either both happen or neither,
// so a failure or a kill between them never leaves a finished run whose schedule is still due.
base::Status close_run_and_move_schedule(Storage& storage, const RunClose& run, const ScheduleAfterRun& after);

// Marks "failed" every "running" run begun before `started_before` ("Run abandoned (app
// restart while running)."), finished at `now`. The number of rows changed.
base::Result<std::int64_t> sweep_orphaned_schedule_runs(Storage& storage, std::int64_t now,
                                                        std::int64_t started_before);

}  // namespace vantlecor::storage
