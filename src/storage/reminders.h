// Reminders, kept as rows of the scheduler's `schedules` table (named "Reminder", kind
// "reminder" or "reminder-recurring"): storing a new one, listing the pending ones and those due
// by a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "time_resolution/cron.h"
#include "time_resolution/reminder.h"
#include "time_resolution/reminder_text.h"

namespace vantlecor::storage {

struct Storage;

using time_resolution::PendingReminder;
using time_resolution::ReminderSpec;

struct DueReminder {
  std::string id;
  std::string instructions;
  std::int64_t next_run_at_unix = 0;
  bool operator==(const DueReminder&) const = default;
};

// Checks a recurring reminder's cron text before it is stored; its error is the caller's.
using CronCheck = std::function<base::Status(std::string_view cron)>;

// The cron text of a one-time reminder: "{minute} {hour} {day} {month} *" on the local clock
// at the firing instant. Fails with "reminder time {n} is out of range" when the instant has
// no local calendar date.
base::Result<std::string> one_time_reminder_cron(std::int64_t fire_at_unix);

// Stores the reminder under a new random id. A recurring cron text that `check` refuses fails
// with its error ("Couldn't parse cron expression: {error}" from cron_validate); nothing is
// stored on any failure.
base::Status insert_schedule(Storage& storage, const ReminderSpec& spec,
                             const CronCheck& check = time_resolution::cron_validate,
                             const base::Clock& clock = base::real_clock());

// The reminders not paused, whatever their start and end, soonest first (ties in no set order):
// each one's text and next firing. A NULL or non-text text fails the whole list. Errors:
// "prepare list_pending_reminders", "collect list_pending_reminders", the read pool's own.
base::Result<std::vector<PendingReminder>> list_pending_reminders(Storage& storage);

// Reminders not paused whose next firing is at or before `until_unix` (overdue ones
// included), soonest first, at most `limit`.
base::Result<std::vector<DueReminder>> list_reminders_for_brief(Storage& storage, std::int64_t until_unix,
                                                                std::int64_t limit);

}  // namespace vantlecor::storage
