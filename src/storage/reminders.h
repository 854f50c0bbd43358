// Reminders, kept as rows of the scheduler's `schedules` table (named "Reminder", kind
// "reminder" or "reminder-recurring"): storing a new one and listing those due by a time.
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

namespace vantlecor::storage {

struct Storage;

// A reminder as the reminder parser or the create-reminder tool describes it.
struct ReminderSpec {
  std::string body;                            // what to remind the user of
  std::string when_human;                      // the timing in words, for the caller's answer
  std::optional<std::string> cron_expression;  // five fields on the local clock, when it repeats
  std::int64_t next_run_at_unix = 0;           // the first (or only) firing, Unix seconds
};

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

// Reminders not paused whose next firing is at or before `until_unix` (overdue ones
// included), soonest first, at most `limit`.
base::Result<std::vector<DueReminder>> list_reminders_for_brief(Storage& storage, std::int64_t until_unix,
                                                                std::int64_t limit);

}  // namespace vantlecor::storage
